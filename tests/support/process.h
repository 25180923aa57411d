// Runs real programs for end-to-end and two-process tests.
#ifndef ARLIMAT_TESTS_SUPPORT_PROCESS_H_
#define ARLIMAT_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exit_code = -1;  // -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
  // True when the process exited by itself with `code` (death by a signal
  // never counts as any exit code).
  bool ExitedWith(int code) const { return signal == 0 && exit_code == code; }
};

// The exit, the signal and both outputs of a run, for a failed expectation.
inline std::string Describe(const RunResult& r) {
  return "exit " + std::to_string(r.exit_code) + ", signal " +
         std::to_string(r.signal) + "\nstdout:\n" + r.out + "\nstderr:\n" +
         r.err;
}

// The standard streams a child starts with: pipes to the test, or fewer.
enum class Streams {
  kPipes,             // stdin, stdout and stderr piped to and from the test
  kOutputReaderGone,  // stdout a pipe whose reading end is closed already
  kNoOutput,          // no stdout at all
  kNone,              // none of the three
};

struct RunOptions {
  std::string cwd;                // empty: the current directory
  std::vector<std::string> args;  // after argv[0]
  // The whole environment of the child (scrubbed): only these variables, plus
  // the sanitizer and TMPDIR settings of the test process.
  std::map<std::string, std::string> env;
  std::string stdin_data;
  Streams streams = Streams::kPipes;
};

// Runs `binary` to its end and collects its output.
RunResult RunProgram(const std::string& binary, const RunOptions& opts);

// Runs the built arlimat. When ARLIMAT_TEST_WRAPPER is set in the test's
// environment (for instance "valgrind --error-exitcode=99 -q"), the binary
// runs under it.
RunResult RunArlimat(const RunOptions& opts);

// User and system time of the children reaped so far, in seconds; 0 on
// Windows, whose runner keeps no account of it.
double ChildCpuSeconds();

// Sets a variable in this process's own environment, where an in-process
// run reads it; fails the current test on error.
void SetEnv(const std::string& name, const std::string& value);

// Path of a test helper program built beside the tests (lock_holder, ...).
std::string HelperPath(const std::string& name);

// A child process running in the background, with its stdin and stdout as
// pipes. Killed and reaped on destruction if still running.
class Child {
 public:
  Child(const std::string& binary, const std::vector<std::string>& args);
  // Runs in the directory and the scrubbed environment of `opts`, with its
  // args; its stdin_data and streams are not used.
  Child(const std::string& binary, const RunOptions& opts);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads one line from the child's stdout (without the newline); empty on
  // end of file or after `timeout_ms`.
  std::string ReadLine(int timeout_ms = 10000);
  // Writes to the child's stdin.
  void Send(const std::string& text);
  // Closes the child's stdin.
  void CloseInput();
  // Closes the test's end of the child's stdout: its reader goes away.
  void CloseOutput();
  // Ends the child at once, wherever it is (SIGKILL, TerminateProcess).
  void Kill();
  // Waits for the child to end; its exit code, or -1 when a signal or Kill
  // ended it.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
#ifdef _WIN32
  void Begin(const std::string& binary, const std::vector<std::string>& args,
             const std::wstring* env, const std::string& cwd);
  void* process_ = nullptr;
  void* in_ = nullptr;
  void* out_ = nullptr;
  bool killed_ = false;
#else
  int in_fd_ = -1;
  int out_fd_ = -1;
#endif
  std::string pending_;
  bool reaped_ = false;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_PROCESS_H_
