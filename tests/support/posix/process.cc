#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace testing_support {
namespace {

// Variables in `given` win over those of this process: a TMPDIR named there is kept. One that is
// unset here is left out, not passed on as empty.
std::vector<std::string> EnvFor(
    const std::map<std::string, std::string>& given) {
  std::map<std::string, std::string> env = given;
  for (const char* keep :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
    const char* v = std::getenv(keep);
    if (v != nullptr && env.find(keep) == env.end()) env[keep] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::vector<std::string> SplitWords(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The pointers lead into the strings of `v`, so `v` must stay alive and unchanged until the exec.
// The closing nullptr marks the end of the array for exec.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Sets one field and leaves the other at its default: exit 3 gives exit_code 3 and signal 0, death
// by SIGKILL gives signal 9 and exit_code -1.
void DecodeStatus(int status, RunResult* r) {
  if (WIFEXITED(status)) {
    r->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r->signal = WTERMSIG(status);
  }
}

// In the child before its exec: closes every descriptor above the standard
// three that the test process inherited (from ctest, a shell or a lock
// holder around it), so that the program starts with only what the test
// gives it and a descriptor limit means the same in every test run.
void CloseInheritedDescriptors() {
#if defined(__linux__)
  if (close_range(3, ~0u, 0) == 0) return;
#endif
  const long most = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (most > 0 && most < 65536 ? most : 65536); ++fd)
    close(static_cast<int>(fd));
}

// Starts `binary` with its stdin and stdout as pipes to the test, in `cwd`
// unless empty, with `env` or else this process's environment.
pid_t StartChild(const std::string& binary,
                 const std::vector<std::string>& args,
                 std::vector<std::string>* env, const std::string& cwd,
                 int* in_fd, int* out_fd) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  std::vector<std::string> argv_s = {binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp;
  if (env != nullptr) envp = CStrings(*env);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    CloseInheritedDescriptors();
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (env != nullptr)
      execve(argv[0], argv.data(), envp.data());
    else
      execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  *in_fd = in_pipe[1];
  *out_fd = out_pipe[0];
  return pid;
}

// In the child before its exec: gives it the standard streams `streams`
// names in place of the test's pipes.
void ApplyStreams(Streams streams) {
  switch (streams) {
    case Streams::kPipes:
      break;
    case Streams::kOutputReaderGone: {
      int p[2];
      if (pipe(p) != 0) _exit(125);
      close(p[0]);
      dup2(p[1], 1);
      close(p[1]);
      break;
    }
    // The pipe's other descriptors close at the exec, so RunProgram reads an empty stdout.
    case Streams::kNoOutput:
      close(1);
      break;
    case Streams::kNone:
      close(0);
      close(1);
      close(2);
      break;
  }
}

// Writes `data` to the child's standard input. A child that ends before it
// reads (a run that refuses its squish.cfg) closes the pipe: the write then
// fails with EPIPE, and the SIGPIPE it raises, blocked for this thread alone
// and taken back here, must not end the test.
void WriteUnlessGone(int fd, const std::string& data) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  ssize_t n = write(fd, data.data(), data.size());
  if (n < 0 && errno == EPIPE) {
    const timespec now = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

RunResult RunProgram(const std::string& binary, const RunOptions& opts) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> argv_s = {binary};
  argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());
  std::vector<std::string> env_s = EnvFor(opts.env);
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp = CStrings(env_s);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    CloseInheritedDescriptors();
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    ApplyStreams(opts.streams);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!opts.stdin_data.empty()) WriteUnlessGone(in_pipe[1], opts.stdin_data);
  close(in_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  DecodeStatus(status, &result);
  return result;
}

// With the wrapper "valgrind -q" and the argument "x", this runs valgrind with -q, ARLIMAT_BINARY
// and x. Words split at white space only; quotes do not group them.
RunResult RunArlimat(const RunOptions& opts) {
  const char* wrapper = std::getenv("ARLIMAT_TEST_WRAPPER");
  if (wrapper == nullptr || *wrapper == '\0')
    return RunProgram(ARLIMAT_BINARY, opts);
  std::vector<std::string> words = SplitWords(wrapper);
  RunOptions wrapped = opts;
  wrapped.args.clear();
  wrapped.args.insert(wrapped.args.end(), words.begin() + 1, words.end());
  wrapped.args.push_back(ARLIMAT_BINARY);
  wrapped.args.insert(wrapped.args.end(), opts.args.begin(), opts.args.end());
  std::string tool = words[0];
  // execve does not search PATH, so a bare name is tried in these directories and the first
  // executable match wins. Without a match the name stays as it is.
  if (tool.find('/') == std::string::npos) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
      if (access((dir + tool).c_str(), X_OK) == 0) {
        tool = dir + tool;
        break;
      }
    }
  }
  return RunProgram(tool, wrapped);
}

// The total only grows, so the cost of one run is the difference between two calls. User time of
// 1.5 s and system time of 0.25 s give 1.75.
double ChildCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
  };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

std::string HelperPath(const std::string& name) {
  return std::string(ARLIMAT_HELPER_DIR) + "/" + name;
}

Child::Child(const std::string& binary, const std::vector<std::string>& args) {
  pid_ = StartChild(binary, args, nullptr, "", &in_fd_, &out_fd_);
}

Child::Child(const std::string& binary, const RunOptions& opts) {
  std::vector<std::string> env = EnvFor(opts.env);
  pid_ = StartChild(binary, opts.args, &env, opts.cwd, &in_fd_, &out_fd_);
}

Child::~Child() {
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  // After a wait the pid may belong to another process, so it must not be signalled again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

// Bytes after the newline stay in pending_: when one read brings "a\nb\nc", this call returns "a",
// the next returns "b" without polling, and "c" waits for its newline. An empty line also comes
// back as an empty string.
std::string Child::ReadLine(int timeout_ms) {
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_fd_, POLLIN, 0};
    int rc = poll(&p, 1, timeout_ms);
    if (rc <= 0) return {};
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void Child::Send(const std::string& text) {
  if (in_fd_ < 0) return;
  ssize_t ignored = write(in_fd_, text.data(), text.size());
  (void)ignored;
}

void Child::CloseInput() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void Child::CloseOutput() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

// Leaves the reaping to Wait or the destructor.
void Child::Kill() {
  if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
}

// A second call returns -1 at once, as does one on a child that never started. Nothing is read
// here, so a child blocked on a full stdout must be drained first.
int Child::Wait() {
  if (reaped_ || pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SetEnv(const std::string& name, const std::string& value) {
  EXPECT_TRUE(setenv(name.c_str(), value.c_str(), 1) == 0) << name;
}

}  // namespace testing_support
