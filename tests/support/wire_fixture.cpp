/*
 * Plays the host's side of the wire protocol on loopback. One accept thread polls the listeners
 * and starts a session thread for each connection; the session answers the greeting, then loops:
 * read a request, record it, pick a reply, send it with its scripted fault. The test's thread and
 * the sessions share the queue, the callbacks, the recorded requests and the open sockets under
 * one mutex, which is released while a callback or a delay runs. The functions at the end make the
 * client's side of such a connection and hand it to the kernel as a link.
 */
#include "tests/support/wire_fixture.h"

#include "platform/testing/test_sockets.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "wire/byte_codec.h"
#include "razud32/netaccess.h"
#include "wire/compression.h"
#include "transport/connection.h"
#include "transport/socket_binding.h"
#include "wire/protocol.h"

namespace razud::testing {
namespace {

// Loops because a stream socket may deliver fewer bytes than asked for. A receive timeout is only
// a reason to call again: where wakeAfterShutdown sets one, the next call then sees the shutdown.
// False means the connection ended or failed, perhaps after part of the block had arrived.
bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    long r = receiveSome(fd, p, n);
    if (r < 0 && (interrupted() || timedOut())) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    long r = sendSome(fd, p, n);
    if (r < 0 && interrupted()) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// The payload starts at offset 42, so a 10-byte payload makes 52 bytes of data; the status area is
// zero after the condition word.
Reply Reply::status(int16_t condition, const std::vector<uint8_t>& payload) {
  Reply r;
  r.data.assign(42, 0);
  storeLe16(r.data.data(), static_cast<uint16_t>(condition));
  r.data.insert(r.data.end(), payload.begin(), payload.end());
  return r;
}

namespace {

// A listening socket on a free loopback port.
int fixtureListener(uint16_t* port) {
  int fd = listenOnLoopback(port, 16, true);
  if (fd < 0) throw std::runtime_error("fixture: cannot listen on a loopback port");
  return fd;
}

}  // namespace

WireFixture::WireFixture(FixtureOptions options) : options_(options) {
  listenFd_ = fixtureListener(&port_);
  if (options_.movePort) movedListenFd_ = fixtureListener(&movedPort_);
  // A port the test put into bytes 8-9 is kept. Otherwise the number is stored in the order that
  // byte 0 declares: port 5000 (0x1388) becomes 88 13 when byte 0 is 1, and 13 88 for any other
  // value.
  if (options_.statusBlock[8] == 0 && options_.statusBlock[9] == 0) {
    bool bigEndian = options_.statusBlock[0] != 1;
    uint16_t named = options_.movePort ? movedPort_ : port_;
    if (bigEndian) {
      storeBe16(options_.statusBlock.data() + 8, named);
    } else {
      storeLe16(options_.statusBlock.data() + 8, named);
    }
  }
  // Started last: the sessions read the options without the lock, so these must be final before a
  // connection can be accepted.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

WireFixture::~WireFixture() {
  stopping_ = true;
  shutdownSocket(listenFd_);
  if (movedListenFd_ >= 0) shutdownSocket(movedListenFd_);
  // The listeners are closed only after this join, so the accept loop cannot poll a descriptor
  // that has been closed and reused. It also means that no connection is added after
  // dropConnections.
  if (acceptThread_.joinable()) acceptThread_.join();
  closeSocket(listenFd_);
  if (movedListenFd_ >= 0) closeSocket(movedListenFd_);
  dropConnections();
  std::vector<std::thread> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are moved out and joined without the lock, because each session takes the same
    // mutex in finish() and would otherwise deadlock with this thread. The joins wait for a
    // running responder or reply delay to end.
    sessions.swap(sessions_);
  }
  for (auto& t : sessions) t.join();
}

void WireFixture::queue(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
}

void WireFixture::setResponder(std::function<Reply(const RecordedRequest&)> responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void WireFixture::setTransferPeer(std::function<bool(TransferIo&)> peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  transferPeer_ = std::move(peer);
}

bool TransferIo::read(uint8_t* buffer, size_t n) {
  if (!readAll(fd_, buffer, n)) return false;
  if (scramble_) wire::unscrambleBlock(buffer, n);
  return true;
}

// Takes the block by value because scrambling changes it in place.
bool TransferIo::write(std::vector<uint8_t> block) {
  if (scramble_) wire::scrambleBlock(block.data(), block.size());
  return writeAll(fd_, block.data(), block.size());
}

std::vector<RecordedRequest> WireFixture::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t WireFixture::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

void WireFixture::dropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only shuts the sockets down, which ends the blocked reads; each session removes and closes its
  // own descriptor.
  for (int fd : openFds_) shutdownSocket(fd);
}

bool WireFixture::scrambling() const { 
  bool bigEndian = options_.statusBlock[0] != 1;
  // The flags word at bytes 10-11 follows the order mark too: with mark 1, bytes 02 00 read as 2
  // and turn scrambling on.
  uint16_t flags = bigEndian ? loadBe16(options_.statusBlock.data() + 10)
                             : loadLe16(options_.statusBlock.data() + 10);
  return (flags & 2) != 0;
}

void WireFixture::acceptLoop() {
  while (!stopping_) {
    const int listeners[2] = {listenFd_, movedListenFd_};
    bool ready[2] = {false, false};
    // The 100 ms limit makes the loop look at stopping_ again even when no client comes.
    if (!readableAmong(listeners, ready, movedListenFd_ >= 0 ? 2 : 1, 100)) continue;
    for (int i = 0; i < 2; ++i) {
      if (listeners[i] < 0 || !ready[i]) continue;
      int fd = acceptSocket(listeners[i]);
      if (fd < 0) continue;
      setNoDelay(fd);
      wakeAfterShutdown(fd);
      bool moved = i == 1;
      ++(moved ? movedAccepted_ : accepted_);
      std::lock_guard<std::mutex> lock(mutex_);
      // Listed before the session starts, so that finish() finds the descriptor and
      // dropConnections can reach it.
      openFds_.push_back(fd);
      sessions_.emplace_back([this, fd, moved] { serve(fd, moved); });
    }
  }
}

void WireFixture::serve(int fd, bool moved) {
  // Every exit from the session goes through here. The descriptor leaves the list and is closed
  // under one lock, so dropConnections cannot shut down a number the system has given to another
  // socket.
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = openFds_.begin(); it != openFds_.end(); ++it) {
      if (*it == fd) {
        openFds_.erase(it);
        break;
      }
    }
    closeSocket(fd);
  };
  uint8_t head[12];
  // Scrambling covers every block after the status block, so a moved connection's greeting too.
  const bool scramble = scrambling();
  const bool refuse = moved ? options_.refuseMoved : options_.refuse;
  if (!readAll(fd, head, sizeof head)) return finish();
  wire::MessageHeader answer;
  answer.fixed = 1;
  answer.messageClass = refuse ? wire::kClassRefused : options_.greetingClass;
  wire::encodeHeader(answer, head);
  // On the first port the answer goes out unscrambled, since the client learns the flag only from
  // the status block that follows.
  if (moved && scramble) wire::scrambleBlock(head, sizeof head);
  if (!writeAll(fd, head, sizeof head) || refuse) return finish();
  if (!moved && options_.sendStatusBlock &&
      !writeAll(fd, options_.statusBlock.data(), options_.statusBlock.size())) {
    return finish();
  }
  std::vector<uint8_t> buffer;
  for (;;) {
    if (!readAll(fd, head, sizeof head)) return finish();
    if (scramble) wire::unscrambleBlock(head, sizeof head);
    RecordedRequest req;
    req.header = wire::decodeHeader(head);
    if (req.header.messageClass == wire::kClassFileTransfer) {
      // The peer is copied under the lock and run without it. It owns the stream until it returns;
      // after true, the next bytes must be a new header. With no peer set the connection closes,
      // but the request is already recorded.
      std::function<bool(TransferIo&)> peer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
        peer = transferPeer_;
      }
      TransferIo io(fd, scramble);
      if (!peer || !peer(io)) return finish();
      continue;
    }
    // Bounds the allocation below; a longer request closes the connection and is not recorded.
    if (req.header.dataLength > 70000) return finish();
    req.wire.resize(req.header.dataLength);
    if (!readAll(fd, req.wire.data(), req.wire.size())) return finish();
    if (scramble) wire::unscrambleBlock(req.wire.data(), req.wire.size());
    if (req.header.flags & wire::kFlagCompressed) {
      req.data.resize(wire::kLinkBufferSize);
      auto n = wire::expand(req.wire.data(), req.wire.size(), req.data.data(), req.data.size());
      // A block that cannot be expanded is still recorded, with empty data and its wire form
      // intact.
      req.data.resize(n ? *n : 0);
    } else {
      req.data = req.wire;
    }
    Reply reply;
    {
      // Recording and taking a queued reply happen under one lock, so with several connections the
      // queue is still used up in the order of requests_.
      std::unique_lock<std::mutex> lock(mutex_);
      requests_.push_back(req);
      if (!queue_.empty()) {
        reply = std::move(queue_.front());
        queue_.pop_front();
      } else if (responder_) {
        // Called on a copy with the lock released, so a responder may itself call queue() or
        // requestCount() without deadlock.
        auto responder = responder_;
        lock.unlock();
        reply = responder(req);
      } else {
        reply = Reply::status(0);
      }
    }
    if (reply.fault == Fault::kCloseInsteadOfReply) return finish();
    if (reply.fault == Fault::kSlowReply) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));

    std::vector<uint8_t> body = reply.data;
    wire::MessageHeader out;
    out.fixed = 1;
    out.wireCode = reply.wireCode >= 0 ? static_cast<uint16_t>(reply.wireCode) : req.header.wireCode;
    out.messageClass = reply.messageClass;
    if (reply.compress && !body.empty()) {
      // Run-length coding can make data longer, hence the spare room: a 42-byte body gets 86
      // bytes.
      std::vector<uint8_t> packed(body.size() * 2 + 2);
      size_t n = wire::compress(body.data(), body.size(), packed.data(), packed.size());
      packed.resize(n);
      body.swap(packed);
      out.flags = wire::kFlagCompressed;
    }
    // Only the header changes with announcedLength; the body sent keeps its real size, after
    // compression if that was asked for.
    out.dataLength = reply.announcedLength >= 0 ? static_cast<uint32_t>(reply.announcedLength)
                                                : static_cast<uint32_t>(body.size());
    wire::encodeHeader(out, head);
    if (scramble) wire::scrambleBlock(head, sizeof head);
    if (scramble) wire::scrambleBlock(body.data(), body.size());
    if (!writeAll(fd, head, sizeof head)) return finish();
    if (reply.fault == Fault::kSlowData) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    // The header still announces the whole body: of 43 bytes, 21 are sent before the close.
    size_t sendLength = reply.fault == Fault::kCloseMidReply ? body.size() / 2 : body.size();
    if (sendLength > 0 && !writeAll(fd, body.data(), sendLength)) return finish();
    if (reply.fault == Fault::kCloseMidReply) return finish();
  }
}

uint16_t freeLoopbackPort() { return unusedLoopbackPort(); }

// The connection is made through the kernel's own sockets binding, so the link holds a socket
// of the library the kernel bound.
RzLink attachLink(WireFixture& fixture, int index) {
  if (!transport::socketsBound() && WSOCK_Initialize() != 0) throw std::runtime_error("sockets");
  const transport::SocketFunctions& f = transport::sockets();
  RzWsaData data{};
  f.WSAStartup(0x0101, &data);
  RzSocket s = f.socket(2, 1, 6);
  uint8_t address[16] = {2, 0};
  storeBe16(address + 2, fixture.port());
  address[4] = 127;
  address[7] = 1;
  if (s == RZ_INVALID_SOCKET || f.connect(s, address, 16) != 0) throw std::runtime_error("connect");
  uint8_t head[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  f.send(s, reinterpret_cast<char*>(head), 12, 0);
  uint8_t status[12];
  auto readFromKernelSocket = [&](uint8_t* p, int n) {
    while (n > 0) {
      int r = f.recv(s, reinterpret_cast<char*>(p), n, 0);
      if (r <= 0) return false;
      p += r;
      n -= r;
    }
    return true;
  };
  // Needs 24 bytes, the greeting answer and the status block. A refusing fixture closes after the
  // first 12, so the second read fails and this throws. A port named in the status block is not
  // followed.
  if (!readFromKernelSocket(head, 12) || !readFromKernelSocket(status, 12)) {
    throw std::runtime_error("greeting");
  }
  f.WSACleanup();
  if (transport::testing::attachConnectedSocket(index, s, status) != 0) {
    throw std::runtime_error("attach");
  }
  RzLink link{static_cast<int16_t>(index), 0};
  return link;
}

void detachLink(RzLink link) {
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
}

}  // namespace razud::testing
