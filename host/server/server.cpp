#include "host/server/server.h"

#include <chrono>
#include <filesystem>

#include "host/common/password_hash.h"
#include "platform/host/connection_io.h"
#include "platform/host/process.h"
#include "platform/host/sockets.h"
#include "host/server/session.h"

namespace razud::host {

namespace {

constexpr int kRefusalTimeoutMs = 5000;
// Refusals answered at once; a flood beyond this is closed without an answer.
constexpr int kMaxRefusing = 64;
constexpr int kSendTimeoutSeconds = 60;
// A session thread's stack: a thousand sessions must cost little. The sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSessionStack = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kSessionStack = 4u << 20;
#else
constexpr size_t kSessionStack = 256u << 10;
#endif
#else
constexpr size_t kSessionStack = 256u << 10;
#endif

}  // namespace

Server::Server(const HostConfig& config, DatabaseService* service, Logger& logger)
    : config_(config), context_(config_, logger), service_(service) {
  context_.hostInfo = defaultHostInfo();
  setConcurrentHashes(config_.concurrentHashes);
  // A thousand sessions that come and go must leave the process as small as before.
  os::keepHeapReturnable();
}

Server::~Server() {
  stop();
  reapFinished(true);
  for (int fd : {listenFd_, moveFd_, stopPipe_[0], stopPipe_[1]}) os::closeDescriptor(fd);
}

std::string Server::start() {
  std::string error;
  if (config_.tls) {
    tls_ = TlsServer::create(config_.tlsCertificate, config_.tlsKey, &error);
    if (tls_ == nullptr) return error;
    context_.tls = tls_.get();
    std::error_code ec;
    auto mode = std::filesystem::status(config_.tlsKey, ec).permissions();
    using std::filesystem::perms;
    if (!ec && (mode & (perms::group_all | perms::others_all)) != perms::none) {
      context_.logger.logf("warning: TlsKey %s can be read by other users than its owner (chmod 600 it)",
                           config_.tlsKey.c_str());
    }
  }
  if (!os::makeStopPipe(stopPipe_, &error)) return error;
  listenFd_ = os::listenTcp(config_.address, config_.port, &port_, &error);
  if (listenFd_ < 0) return error;
  if (config_.movePort != 0) {
    moveFd_ = os::listenTcp(config_.address, config_.movePort, &movePort_, &error);
    if (moveFd_ < 0) return error;
  }
  context_.logger.logf("listening on %s:%u", config_.address.c_str(), port_);
  if (config_.tls) {
    context_.logger.logf("TLS on every connection: certificate %s; plain clients are refused",
                         config_.tlsCertificate.c_str());
  }
  if (moveFd_ >= 0) {
    context_.logger.logf("moved connections on %s:%u", config_.address.c_str(), movePort_);
  }
  return {};
}

void Server::stop() { os::signalStop(stopPipe_[1]); }

void Server::wakeSessions() {
  // A session reads the flag before it waits, so one that starts waiting after this still
  // sees its socket shut.
  std::lock_guard<std::mutex> guard(sessionsMutex_);
  context_.stopping.store(true, std::memory_order_release);
  for (const auto& w : workers_) shutdownReading(w->fd);
}

void Server::reapFinished(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || (*it)->done.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
      reaped_ = true;
    } else {
      ++it;
    }
  }
}

void Server::acceptOn(int listenFd, bool moved) {
  os::Accepted accepted = os::acceptConnection(listenFd);
  if (accepted.status == os::AcceptStatus::kFailed) {
    context_.logger.logf("accept failed: %s", accepted.error.c_str());
    // Out of descriptors or memory: give the sessions a moment to free some instead of
    // spinning on a listener that stays readable.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (accepted.status != os::AcceptStatus::kAccepted) return;
  int fd = accepted.fd;
  os::setConnectionOptions(fd, kSendTimeoutSeconds);
  uint16_t localPort = moved ? movePort_ : port_;
  int number = nextConnection_.fetch_add(1);
  const std::string& from = accepted.peer;
  std::string address = accepted.address;

  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  // Sessions that have not logged on or opened a database never take the reserved slots, so
  // connections that only greet (or trickle bytes) cannot lock the others out.
  int newLimit = config_.maxConnections - reservedConnections(config_);
  bool full = active_.load() >= config_.maxConnections;
  if (full || context_.newSessions.load() >= newLimit) {
    if (full) {
      context_.logger.logf("connection %d from %s refused: %d connections already", number,
                           from.c_str(), config_.maxConnections);
    } else {
      context_.logger.logf(
          "connection %d from %s refused: %d sessions have not logged on or opened a database",
          number, from.c_str(), newLimit);
    }
    if (refusing_.load() >= kMaxRefusing) {
      os::closeDescriptor(fd);
      return;
    }
    refusing_.fetch_add(1);
    w->thread = os::Thread(kSessionStack, [this, fd, w] {
      refuseConnection(fd, kRefusalTimeoutMs, context_.tls);
      os::closeDescriptor(fd);
      refusing_.fetch_sub(1);
      w->done.store(true);
    });
    if (!w->thread.joinable()) {
      os::closeDescriptor(fd);
      refusing_.fetch_sub(1);
      return;
    }
    workers_.push_back(std::move(worker));
    return;
  }
  active_.fetch_add(1);
  context_.newSessions.fetch_add(1);  // the session's NewSessionMark takes it over
  context_.logger.logf("connection %d from %s on port %u%s", number, from.c_str(), localPort,
                       moved ? " (moved)" : "");
  {
    std::lock_guard<std::mutex> guard(sessionsMutex_);
    w->fd = fd;
  }
  w->thread = os::Thread(kSessionStack, [this, fd, w, moved, localPort, number,
                                          peer = std::string(address)] {
    SessionStats stats = runSession(context_, service_, fd, stopPipe_[0],
                                    moved ? Arrival::kMovePort : Arrival::kMainPort, localPort,
                                    number, peer);
    {
      std::lock_guard<std::mutex> guard(sessionsMutex_);
      w->fd = -1;
    }
    os::closeDescriptor(fd);
    context_.logger.logf("connection %d ended: %s, %llu requests (%llu sends, %llu receives)",
                         number, stats.endReason, static_cast<unsigned long long>(stats.requests),
                         static_cast<unsigned long long>(stats.sends),
                         static_cast<unsigned long long>(stats.receives));
    active_.fetch_sub(1);
    w->done.store(true);
  });
  if (!w->thread.joinable()) {
    context_.logger.logf("connection %d ended: no thread for its session", number);
    {
      std::lock_guard<std::mutex> guard(sessionsMutex_);
      w->fd = -1;
    }
    os::closeDescriptor(fd);
    context_.newSessions.fetch_sub(1);
    active_.fetch_sub(1);
    return;
  }
  workers_.push_back(std::move(worker));
}

void Server::run() {
  for (;;) {
    reapFinished(false);
    // Memory the ended sessions freed goes back to the system, at most once a second.
    auto now = std::chrono::steady_clock::now();
    if (reaped_ && now - lastTrim_ >= std::chrono::seconds(1)) {
      os::returnFreeMemory();
      reaped_ = false;
      lastTrim_ = now;
    }
    const int fds[3] = {stopPipe_[0], listenFd_, moveFd_};
    bool ready[3];
    std::string error;
    if (os::waitReadable(fds, ready, 3, 1000, &error) < 0) {
      context_.logger.logf("poll failed: %s", error.c_str());
      break;
    }
    if (ready[0]) break;
    if (ready[1]) acceptOn(listenFd_, false);
    if (ready[2]) acceptOn(moveFd_, true);
  }
  context_.logger.log("stopping: no new connections, waiting for running sessions");
  wakeSessions();
  for (int* fd : {&listenFd_, &moveFd_}) {
    os::closeDescriptor(*fd);
    *fd = -1;
  }
  reapFinished(true);
  context_.logger.log("stopped");
}

void blockStopSignals() { os::blockStopSignals(); }

int serveUntilSignal(Server& server, Logger& logger) {
  // Blocked before the session threads start, so they inherit the mask and only the waiter
  // below takes the signals.
  blockStopSignals();
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    for (;;) {
      int sig = os::waitStopSignal(200);
      if (sig != 0) {
        logger.logf("signal %d received", sig);
        server.stop();
        return;
      }
      if (finished.load()) return;
    }
  });
  server.run();
  finished.store(true);
  waiter.join();
  return 0;
}

}  // namespace razud::host
