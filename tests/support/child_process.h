// Child programs of the native test suites (razud-host started by the end-to-end tests): the
// tests' one place for fork, exec and wait. The Windows suite starts its host outside the test
// program (tests/support/with_native_host.sh) and has none of this.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace razud::testing {

// razud-host of the build tree.
inline std::string hostExecutable() { return std::string(RAZUD_BINARY_DIR) + "/bin/razud-host"; }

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

}  // namespace razud::testing
#endif
