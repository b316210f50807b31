#include "host/server/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "host/common/password_hash.h"
#include "host/server/session.h"

namespace razud::host {

namespace {

constexpr int kRefusalTimeoutMs = 5000;
// Refusals answered at once; a flood beyond this is closed without an answer.
constexpr int kMaxRefusing = 64;
constexpr int kSendTimeoutSeconds = 60;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int listenOn(const std::string& address, uint16_t port, uint16_t* bound, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errnoText("socket");
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = errnoText(("bind " + address + ":" + std::to_string(port)).c_str());
    ::close(fd);
    return -1;
  }
  if (::listen(fd, 64) != 0) {
    *error = errnoText("listen");
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

std::string peerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

Server::Server(const HostConfig& config, DatabaseService* service, Logger& logger)
    : config_(config), context_(config_, logger), service_(service) {
  context_.hostInfo = defaultHostInfo();
  setConcurrentHashes(config_.concurrentHashes);
}

Server::~Server() {
  stop();
  reapFinished(true);
  for (int fd : {listenFd_, moveFd_, stopPipe_[0], stopPipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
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
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) return errnoText("pipe");
  listenFd_ = listenOn(config_.address, config_.port, &port_, &error);
  if (listenFd_ < 0) return error;
  if (config_.movePort != 0) {
    moveFd_ = listenOn(config_.address, config_.movePort, &movePort_, &error);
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

void Server::stop() {
  if (stopPipe_[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
    (void)ignored;
  }
}

void Server::reapFinished(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || (*it)->done.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::acceptOn(int listenFd, bool moved) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      context_.logger.logf("accept failed: %s", std::strerror(errno));
      // Out of descriptors or memory: give the sessions a moment to free some instead of
      // spinning on a listener that stays readable.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval sendTimeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  uint16_t localPort = moved ? movePort_ : port_;
  int number = nextConnection_.fetch_add(1);
  std::string from = peerText(peer);
  char address[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);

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
      ::close(fd);
      return;
    }
    refusing_.fetch_add(1);
    w->thread = std::thread([this, fd, w] {
      refuseConnection(fd, kRefusalTimeoutMs, context_.tls);
      ::close(fd);
      refusing_.fetch_sub(1);
      w->done.store(true);
    });
    workers_.push_back(std::move(worker));
    return;
  }
  active_.fetch_add(1);
  context_.newSessions.fetch_add(1);  // the session's NewSessionMark takes it over
  context_.logger.logf("connection %d from %s on port %u%s", number, from.c_str(), localPort,
                       moved ? " (moved)" : "");
  w->thread = std::thread([this, fd, w, moved, localPort, number, peer = std::string(address)] {
    SessionStats stats = runSession(context_, service_, fd, stopPipe_[0],
                                    moved ? Arrival::kMovePort : Arrival::kMainPort, localPort,
                                    number, peer);
    ::close(fd);
    context_.logger.logf("connection %d ended: %s, %llu requests", number, stats.endReason,
                         static_cast<unsigned long long>(stats.requests));
    active_.fetch_sub(1);
    w->done.store(true);
  });
  workers_.push_back(std::move(worker));
}

void Server::run() {
  for (;;) {
    reapFinished(false);
    pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}, {moveFd_, POLLIN, 0}};
    int count = moveFd_ >= 0 ? 3 : 2;
    int ready = ::poll(fds, count, 1000);
    if (ready < 0) {
      if (errno == EINTR) continue;
      context_.logger.logf("poll failed: %s", std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) acceptOn(listenFd_, false);
    if (count == 3 && (fds[2].revents & POLLIN)) acceptOn(moveFd_, true);
  }
  context_.logger.log("stopping: no new connections, waiting for running sessions");
  for (int* fd : {&listenFd_, &moveFd_}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
  reapFinished(true);
  context_.logger.log("stopped");
}

namespace {
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void blockStopSignals() {
  sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int serveUntilSignal(Server& server, Logger& logger) {
  // Blocked before the session threads start, so they inherit the mask and only the waiter
  // below takes the signals.
  blockStopSignals();
  sigset_t signals = stopSignals();
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    for (;;) {
      timespec tick{0, 200 * 1000 * 1000};
      int sig = sigtimedwait(&signals, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) {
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
