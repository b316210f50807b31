/*
 * Runs one client connection on the calling thread, from its first byte to its end. runSession
 * sets up the socket wrapper and the buffers and calls serve, which keeps a fixed order: TLS
 * handshake if configured, greeting and answer, status block on the main port, database session,
 * then the request loop. Each ordinary turn of that loop waits, reads a header and its data,
 * expands the data if compressed, dispatches it and sends the reply. A step that fails stores its
 * reason in the stats and ends the session. refuseConnection is the separate short path for
 * connections that only get a refusal.
 */
#include "host/server/session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "platform/host/connection_io.h"
#include "host/server/dispatcher.h"
#include "host/server/file_transfer.h"
#include "host/server/session_buffers.h"
#include "wire/compression.h"
#include "wire/frame.h"
#include "wire/protocol.h"
#include "wire/conditions.h"
#include "host/request_handler.h"

namespace razud::host {

namespace {

// Bounds the wait for the first byte under TLS and, separately, the read of the greeting header.
constexpr int kGreetingTimeoutMs = 30000;

// Returns string literals only, so the pointer kept in SessionStats::endReason is still valid when
// the server logs it after the session is over.
const char* ioReason(IoResult r) {
  switch (r) {
    case IoResult::kOk: return "ok";
    case IoResult::kClosed: return "closed by client";
    case IoResult::kStopped: return "server stopping";
    case IoResult::kTimedOut: return "timed out";
    case IoResult::kError: return "socket error";
  }
  return "?";
}

// Reads the greeting. On the port that moved clients connect to, a client that already
// scrambles (it holds the status block of its first connection) sends it scrambled; both
// forms are accepted and the answer goes back in the same form.
bool readGreeting(ConnectionIo& io, Arrival arrival, bool scramble, const char** reason) {
  uint8_t header[wire::kHeaderSize];
  IoResult r = io.readRaw(header, sizeof header, kGreetingTimeoutMs);
  if (r != IoResult::kOk) {
    *reason = ioReason(r);
    return false;
  }
  // The plain form is tried first because the unscrambling below overwrites header in place.
  if (isGreeting(header) && wire::decodeHeader(header).fixed == wire::kFixedApi) {
    io.setScrambling(false);
    return true;
  }
  if (arrival == Arrival::kMovePort && scramble) {
    wire::unscrambleBlock(header, sizeof header);
    if (isGreeting(header)) {
      io.setScrambling(true);
      return true;
    }
  }
  if (isGreeting(header)) return true;  // a greeting with an unusual fixed word is still one
  *reason = "bad greeting";
  return false;
}

// Keeps ServerContext::newSessions: the acceptor counted the session as new; it stops counting
// once the session has logged on or opened a database (and counts again when it no longer has).
class NewSessionMark {
 public:
  explicit NewSessionMark(std::atomic<int>& count) : count_(count) {}
  // Gives the count back on every return from serve, also when the greeting or the handshake
  // failed.
  ~NewSessionMark() { update(false); }
  NewSessionMark(const NewSessionMark&) = delete;
  NewSessionMark& operator=(const NewSessionMark&) = delete;
  bool isNew() const { return counted_; }
  void update(bool isNew) {
    // Makes repeated calls with the same state harmless, so the request loop can call this on
    // every turn.
    if (isNew == counted_) return;
    counted_ = isNew;
    if (isNew) {
      count_.fetch_add(1);
    } else {
      count_.fetch_sub(1);
    }
  }

 private:
  std::atomic<int>& count_;
  // Starts true because the acceptor has already added this session to the count; adding it here
  // again would count it twice.
  bool counted_ = true;
};

// Waits for the first byte of the next request, up to idleSeconds (0: no limit), running the
// handler's idle check when it asks for one. kTimedOut with *reason set: the check ended the
// session.
IoResult waitForRequest(ConnectionIo& io, RequestHandler* handler, uint32_t idleSeconds,
                        const char** reason) {
  int check = handler ? handler->idleCheckMs() : -1;
  // Computed in 64 bits: 5,000,000 seconds are 5,000,000,000 ms, more than 32 bits hold. The plain
  // wait below then caps the value at INT32_MAX.
  int64_t idleMs = int64_t{idleSeconds} * 1000;
  // The usual wait: one receive for the whole idle limit, no clock.
  if (check < 0 || (idleSeconds != 0 && idleMs <= check))
    return io.waitReadable(idleSeconds == 0 ? -1
                                            : static_cast<int>(std::min<int64_t>(idleMs, INT32_MAX)));
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  for (;;) {
    int wait = -1;
    if (idleSeconds != 0) {
      // Measured from the start of the whole wait, so the idle checks in between do not extend the
      // idle limit.
      auto left = std::chrono::milliseconds(int64_t{idleSeconds} * 1000) -
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      if (left.count() <= 0) return IoResult::kTimedOut;
      wait = static_cast<int>(left.count());
    }
    check = handler ? handler->idleCheckMs() : -1;
    // True when this wait ends for the check and not for the idle limit. With a limit of 10 s and
    // a check every 4000 ms, the waits are 4000, 4000 and then about 2000 ms, and only the last
    // one ends as an idle timeout.
    bool checking = check >= 0 && (wait < 0 || check < wait);
    if (checking) wait = check;
    IoResult r = io.waitReadable(wait);
    // Data, a stop or an error goes straight back to the caller, and so does a timeout that was
    // the idle limit itself; *reason stays unset then.
    if (r != IoResult::kTimedOut || !checking) return r;
    if (!handler->idleCheck()) {
      *reason = "transaction held the write lock too long while others waited";
      return IoResult::kTimedOut;
    }
  }
}

}  // namespace

// The limit applies to the peek, the handshake and the header read one by one, so 5000 ms can add
// up to about 15 seconds. The header's content is not examined: whatever arrives gets the refusal.
// The caller closes fd.
void refuseConnection(int fd, int timeoutMs, TlsServer* tls) {
  ConnectionIo io(fd, -1);
  std::unique_ptr<TlsSession> session;
  uint8_t first = 0;
  if (tls != nullptr && io.peekByte(&first, timeoutMs) == IoResult::kOk &&
      startsTlsHandshake(first)) {
    std::string error;
    session = tls->accept(fd, -1, timeoutMs, &error);
    if (session == nullptr) return;
    io.useTls(session.get());
  }
  uint8_t header[wire::kHeaderSize];
  if (io.readRaw(header, sizeof header, timeoutMs) != IoResult::kOk) return;
  auto answer = greetingAnswer(true);
  io.writeBlock(answer.data(), answer.size());
}

namespace {

void serve(ServerContext& context, DatabaseService* service, int fd, int stopFd, Arrival arrival,
           uint16_t localPort, int connectionNumber, const std::string& peerAddress,
           ConnectionIo& io, SessionBuffers& buffers, SessionStats& stats) {
  // Comes first so that its destructor covers all the returns below.
  NewSessionMark mark(context.newSessions);
  const HostConfig& config = context.config;
  const int requestTimeoutMs = static_cast<int>(config.requestTimeoutMs);
  // Every read inside a block (and of a file transfer) is bounded.
  io.setReadTimeout(requestTimeoutMs);

  // With Tls=1 the connection starts with the client's handshake, within the request time
  // limit. A client of the plain protocol gets the refusal greeting, so that it reports a
  // refused connection rather than a broken one.
  std::unique_ptr<TlsSession> tlsSession;
  if (context.tls != nullptr) {
    // Only peeked, so the byte is still there for the TLS handshake or for reading the plain
    // header.
    uint8_t first = 0;
    IoResult r = io.peekByte(&first, kGreetingTimeoutMs);
    if (r != IoResult::kOk) {
      stats.endReason = ioReason(r);
      return;
    }
    if (!startsTlsHandshake(first)) {
      context.logger.logf("connection %d from %s refused: the client does not speak TLS (the server has Tls=1)",
                          connectionNumber, peerAddress.c_str());
      uint8_t header[wire::kHeaderSize];
      // The client's header is taken in first, and only a real greeting is answered; anything else
      // is closed without a reply.
      if (io.readRaw(header, sizeof header, requestTimeoutMs) == IoResult::kOk && isGreeting(header)) {
        auto refusal = greetingAnswer(true);
        io.writeBlock(refusal.data(), refusal.size());
      }
      stats.endReason = "refused: no TLS";
      return;
    }
    std::string error;
    tlsSession = context.tls->accept(fd, stopFd, requestTimeoutMs, &error);
    if (tlsSession == nullptr) {
      context.logger.logf("connection %d from %s: TLS handshake failed: %s", connectionNumber,
                          peerAddress.c_str(), error.c_str());
      stats.endReason = "TLS handshake failed";
      return;
    }
    // tlsSession is destroyed when serve returns, so io must not read or write after that;
    // runSession then takes only its counters.
    io.useTls(tlsSession.get());
  }

  if (!readGreeting(io, arrival, config.scramble, &stats.endReason)) return;
  auto answer = greetingAnswer(false);
  if (io.writeBlock(answer.data(), answer.size()) != IoResult::kOk) {
    stats.endReason = "socket error";
    return;
  }
  // A client on the move port gets no status block, as it already holds the one from its first
  // connection.
  if (arrival == Arrival::kMainPort) {
    ServerStatus status;
    status.version = config.version;
    status.hostType = config.hostType;
    // With a move port configured the client is told that port; with movePort 0 it is told the
    // port it came in on.
    status.port = config.movePort != 0 ? config.movePort : localPort;
    status.requireLogon = config.requireLogon;
    status.scramble = config.scramble;
    status.showMessage53 = config.showMessage53;
    auto block = encodeServerStatus(status);
    if (io.writeBlock(block.data(), block.size()) != IoResult::kOk) {
      stats.endReason = "socket error";
      return;
    }
  }
  // Every block after the status block is scrambled when the server says so.
  io.setScrambling(config.scramble);

  SessionInfo session;
  session.connectionNumber = connectionNumber;
  session.peerAddress = peerAddress;
  std::unique_ptr<RequestHandler> handler;
  if (service) {
    // An exception from the database service ends this session only and is not passed on to the
    // thread.
    try {
      handler = service->newSession(session);
    } catch (const std::exception& e) {
      context.logger.logf("connection %d: no database session: %s", connectionNumber, e.what());
      stats.endReason = "database service failed";
      return;
    } catch (...) {
      stats.endReason = "database service failed";
      return;
    }
  }
  // Declared after session and handler, which it uses, so it is destroyed before them.
  Dispatcher dispatcher(context, session, handler.get());

  // Request data as sent, the expanded request, the reply and its compressed form.
  uint8_t* const wire = buffers.received();
  uint8_t* const request = buffers.expanded();
  uint8_t* const replyFrame = buffers.replyFrame();
  uint8_t* const packedFrame = buffers.packedFrame();
  // Reply data starts kHeaderSize bytes into its buffer, so the header can be put in front later
  // without moving the data.
  uint8_t* const reply = replyFrame + wire::kHeaderSize;
  uint8_t* const packed = packedFrame + wire::kHeaderSize;

  for (;;) {
    // Worked out again before every wait, since the last request may have logged on or off, or
    // opened or closed a database.
    mark.update(!dispatcher.loggedOn() && session.openDatabases == 0);
    uint32_t idleSeconds = mark.isNew() ? config.newSessionIdleSeconds : config.idleSeconds;
    // A new session gets the shorter limit: 60 s for new sessions and 30 s in general give 30. An
    // idleSeconds of 0 means no general limit, so it must not win as the smaller number.
    if (mark.isNew() && config.idleSeconds != 0 && config.idleSeconds < idleSeconds)
      idleSeconds = config.idleSeconds;
    const char* checkReason = nullptr;
    IoResult r = waitForRequest(io, handler.get(), idleSeconds, &checkReason);
    if (r == IoResult::kTimedOut) {
      stats.endReason = checkReason ? checkReason
                        : mark.isNew() ? "idle before logging on or opening a database"
                                       : "idle too long";
      break;
    }
    if (r != IoResult::kOk) {
      stats.endReason = ioReason(r);
      break;
    }
    // From its first byte on, the request (header and data) must arrive within the limit. A
    // request that arrived whole with its first byte needs no clock.
    using Clock = std::chrono::steady_clock;
    Clock::time_point first{};
    bool timed = io.buffered() < wire::kHeaderSize;
    if (timed) first = Clock::now();
    uint8_t header[wire::kHeaderSize];
    r = io.readBlock(header, sizeof header, requestTimeoutMs);
    if (r == IoResult::kTimedOut) {
      stats.endReason = "request not complete in time";
      break;
    }
    if (r != IoResult::kOk) {
      stats.endReason = ioReason(r);
      break;
    }
    wire::MessageHeader h = wire::decodeHeader(header);
    // File transfers read and write through io themselves and skip the dispatcher and the reply
    // code below; false means the connection cannot go on.
    if (h.messageClass == wire::kClassFileTransfer) {
      if (!runFileTransfer(context, session, io, h)) {
        stats.endReason = "file transfer ended the connection";
        break;
      }
      ++stats.requests;
      continue;
    }
    // The length comes from the client, so it is checked before that many bytes are read into the
    // buffer. The connection is closed because the place of the next header is no longer certain.
    if (h.messageClass != wire::kClassApi || h.dataLength > wire::kMaxRequestLength) {
      context.logger.logf("connection %d: malformed header (class %u, length %u), closing",
                          connectionNumber, h.messageClass, h.dataLength);
      stats.endReason = "malformed framing";
      break;
    }
    int left = requestTimeoutMs;
    if (io.buffered() < h.dataLength) {
      Clock::time_point now = Clock::now();
      if (!timed) first = now;
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - first).count();
      // The data gets what the header left over: with a limit of 10000 ms and 3000 spent, 7000
      // remain. Once the limit is used up the read still gets 1 ms, never zero or a negative time.
      left = spent < requestTimeoutMs ? static_cast<int>(requestTimeoutMs - spent) : 1;
    }
    r = io.readBlock(wire, h.dataLength, left);
    if (r == IoResult::kTimedOut) {
      stats.endReason = "request not complete in time";
      break;
    }
    if (r != IoResult::kOk) {
      stats.endReason = ioReason(r);
      break;
    }
    ++stats.requests;

    const uint8_t* block = wire;
    size_t length = h.dataLength;
    // Collects the largest byte count this request put into one of the buffers, for finished()
    // below: 200 bytes sent, 5000 expanded and a reply of 300 give 5000.
    size_t used = length;
    bool expandable = true;
    if ((h.flags & wire::kFlagCompressed) != 0) {
      // An empty request marked as compressed counts as one that does not expand.
      auto expanded = length == 0 ? std::optional<size_t>()
                                  : wire::expand(wire, length, request, wire::kMaxRequestLength);
      expandable = expanded.has_value();
      block = request;
      length = expanded.value_or(0);
      // A failed expansion may have written all of the buffer.
      used = expandable ? std::max(used, length) : wire::kMaxRequestLength;
    }

    DispatchResult result;
    if (!expandable) {
      // The frame was read whole, so the next header is still found in its place. The client gets
      // a bad request status through the normal reply path.
      ByteWriter w(reply, wire::kMaxReplyLength);
      writeStatusArea(w, wire::cond::kBadRequest);
      result.replyLength = w.size();
      context.logger.logf("connection %d: request %u: compressed data do not expand",
                          connectionNumber, h.wireCode);
    } else {
      result = dispatcher.dispatch(h.wireCode, block, length, reply, wire::kMaxReplyLength);
    }

    if (result.replyLength > 0) {
      used = std::max(used, result.replyLength);
      wire::MessageHeader out;
      out.messageClass = wire::kClassApi;
      out.fixed = wire::kFixedApi;
      out.wireCode = h.wireCode;
      uint8_t* frame = replyFrame;
      size_t dataLength = result.replyLength;
      // The output limit is one byte less than the reply, so a result that fits is a real saving:
      // a 500-byte reply must pack into 499. Replies are packed whether or not the request was
      // compressed.
      size_t packedLength =
          wire::compress(reply, result.replyLength, packed, result.replyLength - 1);
      if (result.replyLength > 1 && packedLength != wire::kDoesNotFit &&
          packedLength < result.replyLength) {
        frame = packedFrame;
        dataLength = packedLength;
        out.flags = wire::kFlagCompressed;
      }
      out.dataLength = static_cast<uint32_t>(dataLength);
      wire::encodeHeader(out, frame);
      // Header and data in one send.
      if (io.writeFrame(frame, wire::kHeaderSize, frame + wire::kHeaderSize, dataLength) !=
          IoResult::kOk) {
        stats.endReason = "socket error";
        break;
      }
    }
    // Comes after the send because frame points into these buffers.
    buffers.finished(used);
    // Tested after the reply has gone out, so the client still gets the answer to its last
    // request.
    if (result.close) {
      stats.endReason = "closed by server";
      break;
    }
  }
  return;
}

}  // namespace

// Leaves fd open on every path; the caller closes it after marking the worker's socket as gone.
SessionStats runSession(ServerContext& context, DatabaseService* service, int fd, int stopFd,
                        Arrival arrival, uint16_t localPort, int connectionNumber,
                        const std::string& peerAddress) {
  SessionStats stats;
  ConnectionIo io(fd, stopFd);
  // Set before the first read: the server raises this flag and then shuts the sockets for reading
  // to wake waiting sessions.
  io.watchStop(&context.stopping);
  std::unique_ptr<SessionBuffers> buffers;
  try {
    buffers = std::make_unique<SessionBuffers>();
  } catch (const std::bad_alloc&) {
    stats.endReason = "no memory for the session's buffers";
    return stats;
  }
  serve(context, service, fd, stopFd, arrival, localPort, connectionNumber, peerAddress, io,
        *buffers, stats);
  // Copied here and not in serve, so sessions that end early report their counts too.
  stats.sends = io.counts().sends;
  stats.receives = io.counts().receives;
  stats.polls = io.counts().polls;
  stats.bufferShrinks = buffers->shrinks();
  return stats;
}

}  // namespace razud::host
