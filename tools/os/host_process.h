// A razud-host child process for the demo and for tests: a private temporary folder, a free
// loopback port, starting the host, waiting until it listens, stopping it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace razud::cli {

// A fresh folder under the system's temporary directory, removed with its contents on
// destruction unless keep() was called.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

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
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace razud::cli
