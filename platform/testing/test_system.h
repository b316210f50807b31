// Facts about the test process that only the system can tell, and files in states that only
// the system can make: the tests' one place for these calls.
#pragma once

#if defined(_WIN32)
// Windows Sockets 2 first, as the tests' socket helpers include it (windows.h alone brings the
// older header, which clashes with it).
#include <winsock2.h>
#include <windows.h>
#include <io.h>
#include <process.h>

// The kernel's loader notification (platform/win32/loader_notifications.cpp).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <string>

namespace razud::testing {

inline bool standardErrorIsTerminal() {
#if defined(_WIN32)
  return ::_isatty(2) != 0;
#else
  return ::isatty(2) == 1;
#endif
}

inline long currentProcessId() {
#if defined(_WIN32)
  return static_cast<long>(::_getpid());
#else
  return static_cast<long>(::getpid());
#endif
}

#if defined(_WIN32)
// Whether a library of that name is loaded in this process.
inline bool libraryLoaded(const char* name) { return ::GetModuleHandleA(name) != nullptr; }

// Tells the kernel's code in this process what the loader tells its DLL when the process ends
// (a process detach with a non-null reserved argument).
inline void announceProcessEnd() {
  int reserved = 0;
  DllMain(nullptr, DLL_PROCESS_DETACH, &reserved);
}
#endif

#if !defined(_WIN32)
// The superuser reads and writes every file whatever its mode.
inline bool runningAsSuperuser() { return ::geteuid() == 0; }

// Swaps two names in one step (each names what the other named before); true when it worked.
inline bool exchangePaths(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// CPU time the calling thread has used, in microseconds.
inline double threadCpuMicroseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Lets another thread interrupt a blocking system call of the thread that made this object: a
// signal with a handler that does nothing and asks for no restart, so the call fails with
// EINTR. The signal's previous handling comes back with the object's end.
class ThreadInterrupter {
 public:
  ThreadInterrupter() : thread_(::pthread_self()) {
    struct sigaction action {};
    action.sa_handler = &ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart
    installed_ = ::sigaction(SIGUSR1, &action, &previous_) == 0;
  }
  ~ThreadInterrupter() {
    if (installed_) ::sigaction(SIGUSR1, &previous_, nullptr);
  }
  ThreadInterrupter(const ThreadInterrupter&) = delete;
  ThreadInterrupter& operator=(const ThreadInterrupter&) = delete;
  bool ok() const { return installed_; }
  void interrupt() const { ::pthread_kill(thread_, SIGUSR1); }

 private:
  static void ignore(int) {}
  pthread_t thread_;
  struct sigaction previous_ {};
  bool installed_ = false;
};

// Lowers the size that a file written by this process may reach (its soft limit), with SIGXFSZ
// ignored, so that a write past it fails with EFBIG rather than ending the process. Both come
// back with the object's end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes) {
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    ignored_ = ::sigaction(SIGXFSZ, &ignoring, &previousAction_) == 0;
    if (!ignored_ || ::getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    struct rlimit lowered = previous_;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    installed_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    if (installed_) ::setrlimit(RLIMIT_FSIZE, &previous_);
    if (ignored_) ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return installed_; }

 private:
  struct rlimit previous_ {};
  struct sigaction previousAction_ {};
  bool ignored_ = false;
  bool installed_ = false;
};

// A fresh folder, private to the user, named pathPrefix followed by six characters the system
// picks (pathPrefix holds the folder it goes in); its path, or empty when it cannot be made.
inline std::string makeUniqueFolder(const std::string& pathPrefix) {
  std::string pattern = pathPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Sets a file's permission bits (0 takes every access away); true when it worked.
inline bool setFileMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}
#endif

}  // namespace razud::testing
