/*
 * Starts child programs with fork and exec, waits for them with a time limit, and finds the
 * folder, port and executable they need. The run functions go through spawn and finish, which
 * kills a child that overruns. HostProcess also uses spawn but keeps the process id, so that its
 * methods can poll, probe and stop the child later. That id is above zero only while a child is
 * held that has not been reaped.
 */
#include "platform/tools/host_process.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cerrno>

namespace razud::cli {

std::optional<std::string> makeTemporaryFolder(const std::string& prefix, std::string* error) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" +
                        prefix + "XXXXXX";
  // mkdtemp writes the chosen characters over the six X's, so it needs a writable copy that ends
  // in a null.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    if (error != nullptr) *error = std::strerror(errno);
    return std::nullopt;
  }
  return std::string(buf.data());
}

int freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose, and getsockname reads the choice back. The port is released
  // again on return, so another process can take it before the host binds it.
  addr.sin_port = 0;
  int port = -1;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string executableDirectory() {
  char buf[PATH_MAX];
  // readlink adds no terminating null; the string is built from the length it returns.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // "/usr/bin/razud" gives "/usr/bin", while "/razud" keeps its slash and gives "/".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string findHostBinary() {
  std::string beside = executableDirectory() + "/razud-host";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return "razud-host";
}

namespace {

// Forks and execs program and returns the child's id, or -1 when fork fails. A failed exec is seen
// only later, as exit status 127. An input file takes precedence over inheritInput.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& logFile, bool inheritInput, const std::string& inputFile = "",
            bool dieWithParent = false) {
  // Everything the child needs is prepared here: between fork and exec it only makes system
  // calls.
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of all, which must not change from here until exec.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int inFd = -1;
  if (!inputFile.empty()) {
    inFd = ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
  } else if (!inheritInput) {
    inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int outFd = -1;
  // When this open fails, outFd stays -1 and the child writes to the inherited output.
  if (!logFile.empty()) outFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  bool search = program.find('/') == std::string::npos;
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
#ifdef __linux__
    if (dieWithParent) {
      // A host left behind by a killed client would keep its port and its folder.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // A parent that died before prctl took effect sends no signal any more; the child then has a
      // different parent and ends itself.
      if (::getppid() != parent) ::_exit(127);
    }
#endif
    // Signals ignored or blocked here would stay so across exec.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP}) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copies made by dup2 do not carry close-on-exec, so they survive exec while the original
    // descriptors close.
    if (inFd >= 0) ::dup2(inFd, STDIN_FILENO);
    if (outFd >= 0) {
      ::dup2(outFd, STDOUT_FILENO);
      ::dup2(outFd, STDERR_FILENO);
    }
    if (search) {
      ::execvp(argv[0], argv.data());
    } else {
      ::execv(argv[0], argv.data());
    }
    ::_exit(127);
  }
  if (inFd >= 0) ::close(inFd);
  if (outFd >= 0) ::close(outFd);
  return pid;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits up to timeoutMilliseconds for pid; returns its decoded status or -2 when still running.
int waitFor(pid_t pid, int timeoutMilliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return decodeStatus(status);
    if (r < 0 && errno != EINTR) return -1;
    // The deadline is checked after waitpid, so even a timeout of 0 polls once.
    if (std::chrono::steady_clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits for a started program up to timeoutSeconds and kills it when it takes longer; its
// decoded status, or -1.
int finish(pid_t pid, int timeoutSeconds) {
  if (pid < 0) return -1;
  int rc = waitFor(pid, timeoutSeconds * 1000);
  if (rc == -2) {
    ::kill(pid, SIGKILL);
    // The killed child still has to be reaped; its status is then normally 137, which is what the
    // caller gets for a timeout.
    rc = waitFor(pid, 5000);
    return rc == -2 ? -1 : rc;
  }
  return rc;
}

}  // namespace

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& logFile, int timeoutSeconds, bool inheritInput) {
  return finish(spawn(program, arguments, logFile, inheritInput), timeoutSeconds);
}

int runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& inputFile, const std::string& outputFile,
                        int timeoutSeconds) {
  return finish(spawn(program, arguments, outputFile, false, inputFile), timeoutSeconds);
}

HostProcess::~HostProcess() { stop(2000); }

// On Linux the child gets SIGTERM when the thread that called start ends, so that thread should
// live as long as the host is needed.
bool HostProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& logFile) {
  // A second start would lose the id of the first child, which could then be neither stopped nor
  // reaped.
  if (pid_ > 0) return false;
  pid_ = spawn(program, arguments, logFile, false, "", true);
  return pid_ > 0;
}

bool HostProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A child that has ended is reaped here and its status dropped, so a later stop() returns -1.
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool HostProcess::waitListening(int port, int timeoutMilliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the port, so that another program listening there is not taken for a host
    // that has already ended.
    if (!running()) return false;
    if (acceptsConnections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Escalates from SIGTERM to SIGKILL, with five more seconds to reap the child after the kill. The
// id is forgotten in either case, so a second call returns -1.
int HostProcess::stop(int timeoutMilliseconds) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int rc = waitFor(pid_, timeoutMilliseconds);
  if (rc == -2) {
    ::kill(pid_, SIGKILL);
    rc = waitFor(pid_, 5000);
  }
  pid_ = -1;
  return rc;
}

}  // namespace razud::cli
