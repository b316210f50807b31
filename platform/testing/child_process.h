// Child processes of the native test suites (razud-host, razud, or a piece of the test run in a
// process of its own): the tests' one place for fork, exec, pipes, pseudo-terminals, signals and
// wait. The Windows suite starts its host outside the test program
// (tests/support/with_native_host.sh) and has none of this.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace razud::testing {

#if defined(RAZUD_BINARY_DIR)
// razud-host of the build tree.
inline std::string hostExecutable() { return std::string(RAZUD_BINARY_DIR) + "/bin/razud-host"; }
#endif

// Starts args[0] with args; returns its process id (-1 when it could not start).
inline pid_t startProgram(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the program; true when it exited with status 0.
inline bool programSucceeded(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Asks the program to stop (SIGTERM) and waits for it.
inline void stopProgram(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Kills the program at once (SIGKILL, as a crash would end it) and waits for it.
inline void killProgram(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The signals tests send.
enum class Signal { kInterrupt, kTerminate, kKill };
inline int signalNumber(Signal s) {
  switch (s) {
    case Signal::kInterrupt: return SIGINT;
    case Signal::kTerminate: return SIGTERM;
    case Signal::kKill: return SIGKILL;
  }
  return SIGKILL;
}

// Sends a signal to any process (a host started by another helper).
inline bool sendSignal(pid_t pid, Signal s) { return pid > 0 && ::kill(pid, signalNumber(s)) == 0; }

// How a child ended.
struct ExitStatus {
  bool ended = false;   // false: it could not be waited for (or is still running)
  bool exited = false;  // ended by exit, with code; else by signal
  int code = -1;
  int signal = 0;
  bool timedOut = false;  // killed by waitAtMost
  bool succeeded() const { return exited && code == 0; }
  // The shell's number: the exit code, or 128 + the signal.
  int shellStatus() const { return !ended ? -1 : exited ? code : 128 + signal; }
};

// A descriptor that closes with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& o) noexcept : fd_(o.release()) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Reads what arrives on fd within timeoutMs (at most one read); empty when nothing came or the
// stream ended (*ended says which).
inline std::string readAvailable(int fd, int timeoutMs, bool* ended = nullptr) {
  if (ended) *ended = false;
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return {};
  char buf[4096];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (ended) *ended = true;
    return {};
  }
  return std::string(buf, static_cast<size_t>(n));
}

// Reads from fd until text has appeared, the stream ends or timeoutMs passes; all that was read.
inline std::string readUntil(int fd, const std::string& text, int timeoutMs) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    bool ended = false;
    got += readAvailable(fd, 100, &ended);
    if (ended) break;
  }
  return got;
}

// Reads fd to its end.
inline std::string readToEnd(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Reads exactly n bytes from fd; false when it ends first.
inline bool readExactly(int fd, void* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::read(fd, static_cast<char*>(into) + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

inline bool writeAll(int fd, const void* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(fd, static_cast<const char*>(data) + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// A pseudo-terminal: the test holds its master side, a child takes the other as its
// controlling terminal (or the test's own standard error is put on it).
class PseudoTerminal {
 public:
  PseudoTerminal() {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) return;
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
      ::close(m);
      return;
    }
    const char* name = ::ptsname(m);
    if (name == nullptr) {
      ::close(m);
      return;
    }
    slave_ = name;
    master_ = Descriptor(m);
  }
  bool ok() const { return master_.get() >= 0; }
  int master() const { return master_.get(); }
  const std::string& slaveName() const { return slave_; }
  bool write(const std::string& text) const { return writeAll(master(), text.data(), text.size()); }
  std::string readUntil(const std::string& text, int timeoutMs) const {
    return testing::readUntil(master(), text, timeoutMs);
  }
  void close() { master_.reset(); }

 private:
  Descriptor master_;
  std::string slave_;
};

// The test process's own standard error on a pseudo-terminal while the object lives.
class StandardErrorOnTerminal {
 public:
  StandardErrorOnTerminal() {
    if (!terminal_.ok()) return;
    int slave = ::open(terminal_.slaveName().c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    saved_ = ::dup(2);
    ::dup2(slave, 2);
    ::close(slave);
  }
  ~StandardErrorOnTerminal() { restore(); }
  StandardErrorOnTerminal(const StandardErrorOnTerminal&) = delete;
  StandardErrorOnTerminal& operator=(const StandardErrorOnTerminal&) = delete;
  bool ok() const { return saved_ >= 0; }
  // Standard error as it was before (what was written stays to be read).
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  // Everything written to the terminal so far (until nothing more comes for 100 ms).
  std::string drain() const {
    std::string got;
    for (;;) {
      std::string more = readAvailable(terminal_.master(), 100);
      if (more.empty()) return got;
      got += more;
    }
  }

 private:
  PseudoTerminal terminal_;
  int saved_ = -1;
};

// Where a child's standard streams go.
enum class Stream {
  kInherit,  // the test's own
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end the test holds
  kFile,     // a file (created or truncated; the path in ChildSetup)
};

struct ChildSetup {
  Stream input = Stream::kInherit;
  Stream output = Stream::kInherit;
  Stream error = Stream::kInherit;
  std::string outputFile, errorFile;
  // A new session: the child has no controlling terminal...
  bool newSession = false;
  // ...or this one as its controlling terminal, with its standard streams on it when
  // streamsOnTerminal is set (the streams above are then not used).
  const PseudoTerminal* terminal = nullptr;
  bool streamsOnTerminal = false;
  // A pipe from a forked child's body back to the test (Child::report, Child::results).
  bool results = false;

  // Streams inherited and the results pipe open: a forked body that reports to the test.
  static ChildSetup reporting() {
    ChildSetup s;
    s.results = true;
    return s;
  }
  static ChildSetup streams(Stream in, Stream out, Stream err) {
    ChildSetup s;
    s.input = in;
    s.output = out;
    s.error = err;
    return s;
  }
};

// A child process: a program, or a piece of the test run in a forked copy of the test process.
// It is killed and waited for when the object goes, if still running.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (pid_ > 0 && !status_.ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Runs args[0] with args. False when it could not be started.
  bool run(const std::vector<std::string>& args, const ChildSetup& setup) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return start(setup, [&] {
      ::execv(argv[0], argv.data());
      return 127;
    });
  }

  // Runs body in a forked copy of this process; its result is the child's exit code.
  bool fork(const std::function<int()>& body, const ChildSetup& setup) { return start(setup, body); }

  pid_t pid() const { return pid_; }
  // The test's ends of the child's pipes (-1 when the stream is not a pipe).
  int input() const { return input_.get(); }
  int output() const { return output_.get(); }
  int error() const { return error_.get(); }
  int results() const { return results_.get(); }

  bool write(const std::string& text) const { return writeAll(input(), text.data(), text.size()); }
  void closeInput() { input_.reset(); }
  void closeOutput() { output_.reset(); }
  void closeError() { error_.reset(); }
  // In the forked child: sends bytes to the test through the results pipe.
  bool report(const void* data, size_t n) const { return writeAll(report_, data, n); }

  bool signal(Signal s) const { return pid_ > 0 && !status_.ended && ::kill(pid_, signalNumber(s)) == 0; }

  // Whether it has ended (without waiting).
  bool ended() {
    if (pid_ <= 0 || status_.ended) return status_.ended;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) record(raw);
    return status_.ended;
  }
  // Waits for the end.
  ExitStatus wait() {
    if (pid_ > 0 && !status_.ended) {
      int raw = 0;
      pid_t r;
      do {
        r = ::waitpid(pid_, &raw, 0);
      } while (r < 0 && errno == EINTR);
      if (r == pid_) record(raw);
    }
    return status_;
  }
  // Waits at most timeoutMs; then kills it (and says so in timedOut).
  ExitStatus waitAtMost(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        wait();
        status_.timedOut = true;
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

 private:
  void record(int raw) {
    status_.ended = true;
    status_.exited = WIFEXITED(raw);
    status_.code = status_.exited ? WEXITSTATUS(raw) : -1;
    status_.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  }

  template <typename Body>
  bool start(const ChildSetup& setup, Body&& body) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, res[2] = {-1, -1};
    auto makePipe = [](bool wanted, int* fds) { return !wanted || ::pipe2(fds, O_CLOEXEC) == 0; };
    const bool onTerminal = setup.terminal != nullptr && setup.streamsOnTerminal;
    if (!makePipe(!onTerminal && setup.input == Stream::kPipe, in) ||
        !makePipe(!onTerminal && setup.output == Stream::kPipe, out) ||
        !makePipe(!onTerminal && setup.error == Stream::kPipe, err) || !makePipe(setup.results, res)) {
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], res[0], res[1]})
        if (fd >= 0) ::close(fd);
      return false;
    }
    const std::string terminalName = setup.terminal != nullptr ? setup.terminal->slaveName() : "";
    const int master = setup.terminal != nullptr ? setup.terminal->master() : -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      if (master >= 0) ::close(master);
      if (setup.newSession || setup.terminal != nullptr) ::setsid();
      if (setup.terminal != nullptr) {
        int tty = ::open(terminalName.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) ::_exit(126);
        // Kept open otherwise: a terminal that nobody holds reads as ended on the test's side.
        if (onTerminal) {
          for (int target : {0, 1, 2}) ::dup2(tty, target);
          if (tty > 2) ::close(tty);
        }
      }
      if (!onTerminal) {
        place(0, setup.input, in[0], "", O_RDONLY);
        place(1, setup.output, out[1], setup.outputFile, O_WRONLY | O_CREAT | O_TRUNC);
        place(2, setup.error, err[1], setup.errorFile, O_WRONLY | O_CREAT | O_TRUNC);
      }
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], res[0]})
        if (fd > 2) ::close(fd);
      report_ = res[1];
      ::_exit(body());
    }
    for (int fd : {in[0], out[1], err[1], res[1]})
      if (fd >= 0) ::close(fd);
    if (pid < 0) {
      for (int fd : {in[1], out[0], err[0], res[0]})
        if (fd >= 0) ::close(fd);
      return false;
    }
    pid_ = pid;
    input_ = Descriptor(in[1]);
    output_ = Descriptor(out[0]);
    error_ = Descriptor(err[0]);
    results_ = Descriptor(res[0]);
    return true;
  }

  // In the child: puts standard stream target where the setup says.
  static void place(int target, Stream how, int pipeEnd, const std::string& file, int flags) {
    int fd = -1;
    switch (how) {
      case Stream::kInherit: return;
      case Stream::kNull: fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY); break;
      case Stream::kPipe: ::dup2(pipeEnd, target); return;
      case Stream::kFile: fd = ::open(file.c_str(), flags, 0600); break;
    }
    if (fd < 0) ::_exit(126);
    ::dup2(fd, target);
    ::close(fd);
  }

  pid_t pid_ = -1;
  ExitStatus status_;
  Descriptor input_, output_, error_, results_;
  int report_ = -1;
};

}  // namespace razud::testing
#endif
