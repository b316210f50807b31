// The listener: accepts connections on Port (and MovePort when set), runs one session thread
// per connection up to MaxConnections, refuses the rest, and stops cleanly.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/memory.h"
#include "host/request_handler.h"
#include "host/server/server_context.h"

namespace razud::host {

class Server {
 public:
  // service may be null (every database request is then refused).
  Server(const HostConfig& config, DatabaseService* service, Logger& logger);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. Port 0 picks a free port. Returns an empty text or the error.
  std::string start();
  uint16_t port() const { return port_; }
  uint16_t movePort() const { return movePort_; }

  // Accepts until stop(); then waits for the running sessions to finish their requests and
  // end. Returns when every session thread has ended.
  void run();
  // Safe from any thread and from a signal handler.
  void stop();

  int activeConnections() const { return active_.load(); }

 private:
  struct Worker {
    os::Thread thread;
    std::atomic<bool> done{false};
    // The session's socket while the session may still receive on it (-1 for a refusal and
    // once the session is over); guarded by sessionsMutex_.
    int fd = -1;
  };
  void acceptOn(int listenFd, bool moved);
  void reapFinished(bool all);
  // Sets the stop flag and wakes every session that waits for a request.
  void wakeSessions();

  HostConfig config_;
  ServerContext context_;
  DatabaseService* service_;
  int listenFd_ = -1;
  int moveFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  uint16_t movePort_ = 0;
  std::atomic<int> active_{0};
  std::atomic<int> refusing_{0};
  std::atomic<int> nextConnection_{1};
  std::list<std::unique_ptr<Worker>> workers_;
  // Guards Worker::fd: a socket is shut down only while its session still holds it open.
  std::mutex sessionsMutex_;
  bool reaped_ = false;  // sessions ended since freed memory was last given back
  std::chrono::steady_clock::time_point lastTrim_{};
  std::unique_ptr<TlsServer> tls_;
};

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts later). Call it
// before the server starts listening so that a signal never finds the default action.
void blockStopSignals();

// Runs the server until SIGINT or SIGTERM: blocks both signals in every thread, waits for one
// on a thread of its own and stops the server. Returns the exit code (0 after a clean stop).
int serveUntilSignal(Server& server, Logger& logger);

}  // namespace razud::host
