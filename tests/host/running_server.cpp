/*
 * Runs a Server on its own thread inside the test process and answers its requests from a stub
 * that picks the reply by wire code. Each session gets its own handler, and all handlers share the
 * counters of one StubService with the test. Log lines are collected under a mutex, because the
 * server can write them while the test reads. The constructor throws if the server does not start,
 * and the destructor stops it before joining its thread.
 */
#include "tests/host/running_server.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/server/host_codec.h"
#include "platform/testing/test_system.h"

namespace razud::host::testing {

namespace {

class StubHandler : public RequestHandler {
 public:
  // The destructor undoes this count, so openHandlers is the number of handlers alive now, while
  // sessions keeps growing.
  explicit StubHandler(StubService& service) : service_(service) { ++service_.openHandlers; }
  ~StubHandler() override { --service_.openHandlers; }

  bool handle(uint16_t wireCode, const uint8_t* request, size_t length,
              ByteWriter& reply) override {
    switch (wireCode) {
      case kStubEcho:
        writeStatusArea(reply, 0, static_cast<uint16_t>(length));
        reply.putBytes(42, request, length);
        return true;
      case kStubSlow:
        // Counted before the sleep, so a test can see that a slow request is under way.
        ++service_.slowStarted;
        std::this_thread::sleep_for(std::chrono::milliseconds(service_.slowMs.load()));
        writeStatusArea(reply, 0);
        return true;
      case kStubRuns: {
        writeStatusArea(reply, 0, 1000);
        reply.fill(42, 1000, 'A');
        return true;
      }
      case kStubOverflow:
        writeStatusArea(reply, 0);
        // Starting at 42, a fill as long as the whole capacity needs 42 bytes too many.
        reply.fill(42, reply.capacity(), 'X');
        return true;
      case kStubBroken:
        return false;
      case kStubThrows:
        reply.fill(0, 10, 'x');
        throw std::runtime_error("stub failure");
      default:
        writeStatusArea(reply, -2);
        return true;
    }
  }

 private:
  StubService& service_;
};

}  // namespace

std::unique_ptr<RequestHandler> StubService::newSession(SessionInfo&) {
  ++sessions;
  return std::make_unique<StubHandler>(*this);
}

namespace {
// Every scratch directory of this test process, removed when it exits normally.
struct ScratchDirs {
  std::mutex mutex;
  std::vector<std::string> paths;
  ~ScratchDirs() {
    std::error_code ignored;
    for (const std::string& p : paths) std::filesystem::remove_all(p, ignored);
  }
};
ScratchDirs& scratchDirs() {
  static ScratchDirs dirs;
  return dirs;
}
}  // namespace

std::string makeTempDir(const std::string& tag) {
  // An empty TMPDIR is treated like an unset one: both fall back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string dir = razud::testing::makeUniqueFolder(std::string(base && *base ? base : "/tmp") +
                                                     "/razud_host_" + tag + "_");
  if (dir.empty()) throw std::runtime_error("mkdtemp failed");
  std::lock_guard<std::mutex> lock(scratchDirs().mutex);
  scratchDirs().paths.emplace_back(dir);
  return dir;
}

HostConfig testConfig() {
  HostConfig config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.dataDir = makeTempDir("data");
  config.filesDir = makeTempDir("files");
  config.logDir = config.dataDir;
  return config;
}

RunningServer::RunningServer(HostConfig config, bool withService)
    : config_(std::move(config)),
      logger_([this](std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.emplace_back(line);
      }) {
  server_ = std::make_unique<Server>(config_, withService ? &service_ : nullptr, logger_);
  // Started on the caller's thread, so a failure can throw before the server thread exists, and
  // the port can be asked for once the constructor returns.
  std::string error = server_->start();
  if (!error.empty()) throw std::runtime_error(error);
  thread_ = std::thread([this] { server_->run(); });
}

RunningServer::~RunningServer() {
  // Without the stop, join would wait for a run that does not end; a thread still joinable when
  // destroyed would terminate the process.
  server_->stop();
  thread_.join();
  server_.reset();
}

std::vector<std::string> RunningServer::log() {
  // The copy is made under the lock, so callers can walk it while the server goes on logging.
  std::lock_guard<std::mutex> lock(logMutex_);
  return log_;
}

bool RunningServer::logContains(const std::string& text) {
  for (const auto& line : log()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

bool RunningServer::waitForActive(int n, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  // A limit of zero returns false without looking at the count even once.
  while (std::chrono::steady_clock::now() < end) {
    if (server_->activeConnections() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace razud::host::testing
