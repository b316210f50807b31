// A razud-host child process for the demo and for tests: a private temporary folder, a free
// loopback port, starting the host, waiting until it listens, stopping it. Failures are
// returned, never thrown.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace razud::cli {

// Makes a fresh folder, private to the user, under the system's temporary directory ($TMPDIR,
// else /tmp), its name prefix followed by six characters the system picks. Returns its path, or
// nothing with the reason in *error.
std::optional<std::string> makeTemporaryFolder(const std::string& prefix, std::string* error);

// A TCP port on 127.0.0.1 that nothing listened on a moment ago (the system picks it).
int freeLoopbackPort();

// True when something accepts connections on 127.0.0.1:port.
bool acceptsConnections(int port);

// The directory of the running executable.
std::string executableDirectory();

// The razud-host executable: beside the running program, else "razud-host" on PATH.
std::string findHostBinary();

// Runs program with arguments, standard output and error appended to logFile (or inherited when
// empty), standard input inherited or empty, and waits for it (killing it after timeoutSeconds).
// Returns its exit status (128 + signal when a signal ended it), or -1 when it could not run.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& logFile, int timeoutSeconds, bool inheritInput = false);

// As runProgram, with standard input read from inputFile.
int runProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& inputFile, const std::string& outputFile,
                        int timeoutSeconds);

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts program with arguments, its output going to logFile. Returns false when it could not
  // be started.
  bool start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& logFile);
  // Waits until the host accepts connections on port, or it has ended, or the time is up.
  bool waitListening(int port, int timeoutMilliseconds);
  // Asks the host to stop (SIGTERM), waits for it, and kills it when it takes too long. Returns
  // its exit status (128 + signal when it was killed), or -1 when none was running.
  int stop(int timeoutMilliseconds = 5000);
  bool running();
  long pid() const { return static_cast<long>(pid_); }

 private:
  pid_t pid_ = -1;
};

}  // namespace razud::cli
