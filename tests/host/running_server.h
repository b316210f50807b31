// A razud-host server running in the test process on a free loopback port, over a stub
// database service, with its log kept for inspection.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/request_handler.h"
#include "host/common/logger.h"
#include "host/server/server.h"

namespace razud::host::testing {

// Wire codes the stub service answers.
inline constexpr uint16_t kStubEcho = 1130;      // status area, then the request bytes
inline constexpr uint16_t kStubSlow = 1990;      // waits stubSlowMs, then answers condition 0
inline constexpr uint16_t kStubRuns = 1070;      // status area, then 1,000 bytes 'A'
inline constexpr uint16_t kStubOverflow = 1080;  // writes past its reply buffer
inline constexpr uint16_t kStubBroken = 1060;    // asks the server to end the session
inline constexpr uint16_t kStubThrows = 1140;    // throws out of the handler

class StubService : public DatabaseService {
 public:
  std::unique_ptr<RequestHandler> newSession(SessionInfo& session) override;
  std::atomic<int> sessions{0};
  std::atomic<int> openHandlers{0};
  std::atomic<int> slowMs{300};
  std::atomic<int> slowStarted{0};
};

class RunningServer {
 public:
  explicit RunningServer(HostConfig config, bool withService = true);
  ~RunningServer();

  uint16_t port() const { return server_->port(); }
  uint16_t movePort() const { return server_->movePort(); }
  Server& server() { return *server_; }
  StubService& service() { return service_; }
  const HostConfig& config() const { return config_; }
  std::vector<std::string> log();
  bool logContains(const std::string& text);
  // Waits until the server counts n connections (for tests of the connection limit).
  bool waitForActive(int n, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  HostConfig config_;
  StubService service_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  Logger logger_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

// A config for tests: loopback, port 0, a fresh FilesDir under the test's temp directory.
HostConfig testConfig();
std::string makeTempDir(const std::string& tag);

}  // namespace razud::host::testing
