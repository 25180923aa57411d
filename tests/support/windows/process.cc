// Runs real programs on Windows: CreateProcessW with pipes for the standard
// handles and an environment block of only the given variables.
#include "support/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <sstream>
#include <thread>

#include "platform/win32.h"

namespace testing_support {
namespace {

// A path the build names the Unix way is, under Wine, on drive Z:.
std::string NativePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "Z:" + path;
  return path;
}

// Quotes one argument the way the C runtime's parser splits it again.
std::wstring Quoted(const std::wstring& arg) {
  // Text without a blank, tab or quote goes out bare, backslashes included. An empty argument
  // still gets a pair of quotes, or it would vanish from the command line and shift those after
  // it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // The parser takes backslashes literally unless a quote follows them. Before a quote each is
    // doubled and one more escapes the quote, so one backslash and a quote become three
    // backslashes and a quote; before another character the run is written as counted.
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring CommandLine(const std::string& binary,
                         const std::vector<std::string>& args) {
  std::wstring line = Quoted(platform::WideName(binary));
  for (const std::string& a : args)
    line += L" " + Quoted(platform::WideName(a));
  return line;
}

// The block holds only the given variables and what a Windows program needs
// to start at all, sorted without regard to case as the system expects.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& given) {
  std::map<std::wstring, std::wstring> env;
  for (const auto& [k, v] : given)
    env[platform::WideName(k)] = platform::WideName(v);
  for (const wchar_t* keep : {L"SystemRoot", L"windir", L"TEMP", L"TMP"}) {
    // A value the caller gave wins over the one in the test's own environment.
    if (env.count(keep) != 0) continue;
    wchar_t value[32768];
    DWORD n = GetEnvironmentVariableW(keep, value, 32768);
    // The call returns 0 for a variable that is not set and the needed size for one that does not
    // fit; in neither case is there a value to copy.
    if (n > 0 && n < 32768) env[keep] = value;
  }
  std::vector<std::wstring> entries;
  for (const auto& [k, v] : env) entries.push_back(k + L"=" + v);
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return _wcsicmp(a.c_str(), b.c_str()) < 0;
            });
  std::wstring block;
  // Each entry ends in a NUL and one more NUL ends the block, as in A=1, NUL, B=2, NUL, NUL.
  for (const std::wstring& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

// Reads until the pipe reports its end, which comes once no write handle is left open. The caller
// must therefore have closed its own copy of the write end, or this waits forever.
std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

// The console is in text mode, as in every Windows program: CR LF on the
// way out. The tests compare what the POSIX build writes.
std::string WithoutCr(std::string text) {
  std::string out;
  // A CR goes only when an LF follows it directly; a lone CR is output of the program and stays,
  // also as the last character.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      out += text[i];
  return out;
}

// A pipe whose `child_end` is inherited and whose other end is not.
bool MakePipe(HANDLE* read_end, HANDLE* write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(read_end, write_end, &sa, 0)) return false;
  // CreatePipe makes both ends inheritable here. If the child inherited the parent's end of its
  // own stdin, closing that end in the parent would not give it an end of input.
  SetHandleInformation(child_reads ? *write_end : *read_end,
                       HANDLE_FLAG_INHERIT, 0);
  return true;
}

struct Started {
  PROCESS_INFORMATION pi{};
  bool ok = false;
};

Started Start(const std::string& binary, const std::vector<std::string>& args,
              const std::wstring* env, const std::string& cwd, HANDLE in,
              HANDLE out, HANDLE err) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  std::wstring line = CommandLine(NativePath(binary), args);
  std::wstring dir = platform::WideName(cwd);
  std::wstring app = platform::WideName(NativePath(binary));
  Started s;
  // Wine now and then refuses a start with an internal error when the
  // machine is busy; the program is not to blame, and another try starts it.
  for (int tries = 0; tries < 3; ++tries) {
    s.ok = CreateProcessW(
        app.c_str(), line.data(), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT,
        env != nullptr ? const_cast<wchar_t*>(env->c_str()) : nullptr,
        cwd.empty() ? nullptr : dir.c_str(), &si, &s.pi);
    if (s.ok || GetLastError() != ERROR_INTERNAL_ERROR) break;
    Sleep(100);
  }
  if (!s.ok)
    ADD_FAILURE() << "CreateProcessW " << binary << ": " << GetLastError();
  return s;
}

// The exit code Kill gives, which no run of the tool does: 128 + SIGKILL,
// as a POSIX shell reports a killed process.
constexpr UINT kKilledCode = 137;

}  // namespace

RunResult RunProgram(const std::string& binary, const RunOptions& opts) {
  RunResult result;
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  if (!MakePipe(&in_r, &in_w, true) || !MakePipe(&out_r, &out_w, false) ||
      !MakePipe(&err_r, &err_w, false)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return result;
  }
  // A standard handle the child starts without is null, as for a program
  // started from no console.
  HANDLE child_in = in_r, child_out = out_w, child_err = err_w;
  HANDLE gone_r = nullptr, gone_w = nullptr;
  switch (opts.streams) {
    case Streams::kPipes:
      break;
    case Streams::kOutputReaderGone:
      if (!MakePipe(&gone_r, &gone_w, false)) {
        ADD_FAILURE() << "CreatePipe: " << GetLastError();
        return result;
      }
      // With the read end closed before the child starts, its writes to stdout fail. The ordinary
      // stdout pipe stays in place, so the reading below needs no special case.
      CloseHandle(gone_r);
      child_out = gone_w;
      break;
    case Streams::kNoOutput:
      child_out = nullptr;
      break;
    case Streams::kNone:
      child_in = child_out = child_err = nullptr;
      break;
  }
  std::wstring env = EnvironmentBlock(opts.env);
  Started s =
      Start(binary, opts.args, &env, opts.cwd, child_in, child_out, child_err);
  // The child has its own copies by now. Were the write ends kept open here, ReadAll would never
  // see the end of the output.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (gone_w != nullptr) CloseHandle(gone_w);
  if (s.ok) {
    // Both output pipes are drained at once: a child that fills one while the parent waits on the
    // other would block, and so would the parent.
    std::thread err_reader([&] { result.err = ReadAll(err_r); });
    if (!opts.stdin_data.empty()) {
      DWORD n = 0;
      WriteFile(in_w, opts.stdin_data.data(),
                static_cast<DWORD>(opts.stdin_data.size()), &n, nullptr);
    }
    // This is the end of input for the child, and a program that reads stdin to its end would
    // otherwise not finish. The null keeps the close further down from repeating it.
    CloseHandle(in_w);
    in_w = nullptr;
    result.out = ReadAll(out_r);
    err_reader.join();
    // Until the process has ended, GetExitCodeProcess gives STILL_ACTIVE instead of an exit code.
    WaitForSingleObject(s.pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(s.pi.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(s.pi.hProcess);
    CloseHandle(s.pi.hThread);
  }
  // Still open only when the start failed.
  if (in_w != nullptr) CloseHandle(in_w);
  CloseHandle(out_r);
  CloseHandle(err_r);
  result.out = WithoutCr(result.out);
  result.err = WithoutCr(result.err);
  return result;
}

RunResult RunArlimat(const RunOptions& opts) {
  return RunProgram(ARLIMAT_BINARY, opts);
}

double ChildCpuSeconds() { return 0; }

std::string HelperPath(const std::string& name) {
  return NativePath(std::string(ARLIMAT_HELPER_DIR) + "/" + name + ".exe");
}

Child::Child(const std::string& binary, const std::vector<std::string>& args) {
  Begin(binary, args, nullptr, "");
}

Child::Child(const std::string& binary, const RunOptions& opts) {
  std::wstring env = EnvironmentBlock(opts.env);
  Begin(binary, opts.args, &env, opts.cwd);
}

// Pipes stdin and stdout; stderr goes where the test's own goes, so there is no second stream to
// drain.
void Child::Begin(const std::string& binary,
                  const std::vector<std::string>& args, const std::wstring* env,
                  const std::string& cwd) {
  HANDLE in_r, in_w, out_r, out_w;
  if (!MakePipe(&in_r, &in_w, true) || !MakePipe(&out_r, &out_w, false)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return;
  }
  Started s = Start(binary, args, env, cwd, in_r, out_w,
                    GetStdHandle(STD_ERROR_HANDLE));
  CloseHandle(in_r);
  CloseHandle(out_w);
  // Stored before the start is checked, so that the destructor closes both ends after a failed
  // start too.
  in_ = in_w;
  out_ = out_r;
  if (!s.ok) return;
  process_ = s.pi.hProcess;
  CloseHandle(s.pi.hThread);
  pid_ = static_cast<pid_t>(s.pi.dwProcessId);
}

// A process nobody waited for is ended and waited for here, so that none outlives its Child.
Child::~Child() {
  if (in_ != nullptr) CloseHandle(in_);
  if (out_ != nullptr) CloseHandle(out_);
  if (process_ != nullptr) {
    if (!reaped_) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
}

// Returns the next line without its line ending. Bytes read past it stay in `pending_` for the
// next call. An empty result means an empty line, a timeout or the end of the pipe.
std::string Child::ReadLine(int timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD avail = 0;
    // Peeking does not block, whereas ReadFile on an empty pipe would wait past the timeout.
    if (!PeekNamedPipe(out_, nullptr, 0, nullptr, &avail, nullptr)) return {};
    if (avail == 0) {
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
      // 32 ms.
      if (GetTickCount() - start > static_cast<DWORD>(timeout_ms)) return {};
      Sleep(10);
      continue;
    }
    char buf[4096];
    DWORD n = 0;
    if (!ReadFile(out_, buf, sizeof buf, &n, nullptr) || n == 0) return {};
    pending_.append(buf, n);
  }
}

void Child::Send(const std::string& text) {
  if (in_ == nullptr) return;
  DWORD n = 0;
  WriteFile(in_, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void Child::CloseInput() {
  if (in_ != nullptr) CloseHandle(in_);
  in_ = nullptr;
}

void Child::CloseOutput() {
  if (out_ != nullptr) CloseHandle(out_);
  out_ = nullptr;
}

// A process that has ended keeps its own exit code: TerminateProcess then
// fails, or changes nothing.
void Child::Kill() {
  if (process_ != nullptr && !reaped_ &&
      TerminateProcess(process_, kKilledCode))
    killed_ = true;
}

// Gives -1 for a process ended by Kill, for one that never started and for a second call.
// `reaped_` then keeps Kill and the destructor from terminating it; the handle stays open until
// the destructor.
int Child::Wait() {
  if (reaped_ || process_ == nullptr) return -1;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  reaped_ = true;
  if (killed_ && code == kKilledCode) return -1;
  return static_cast<int>(code);
}

// Changes the environment of the test process itself; an empty value removes the variable.
void SetEnv(const std::string& name, const std::string& value) {
  EXPECT_TRUE(_putenv_s(name.c_str(), value.c_str()) == 0) << name;
}

}  // namespace testing_support
