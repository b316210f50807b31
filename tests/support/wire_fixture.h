// A scripted host on a loopback port for byte-exact tests of requests and for faults.
//
// The fixture answers the greeting (or refuses it), sends the server status block it is given,
// then records every request (header fields and the data as the host sees it: unscrambled and
// expanded) and answers with scripted replies. Faults: refusal, closing before or in the middle
// of a reply, a header announcing another length than it sends, a slow reply.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "razud32/common.h"
#include "wire/frame.h"

namespace razud::testing {

struct RecordedRequest {
  wire::MessageHeader header;
  std::vector<uint8_t> wire;  // data block as sent (compressed form when flag bit 0 is set)
  std::vector<uint8_t> data;  // the request block, expanded
};

enum class Fault {
  kNone,
  kCloseInsteadOfReply,  // close the connection without answering
  kCloseMidReply,        // send the header and half of the data, then close
  kSlowReply,            // wait delayMs before answering
  kSlowData,             // send the header, then the data delayMs later
};

struct Reply {
  std::vector<uint8_t> data;
  bool compress = false;                  // send the data run-length compressed (flag bit 0)
  int64_t announcedLength = -1;           // header data length when not the real one
  Fault fault = Fault::kNone;
  uint32_t delayMs = 0;
  uint16_t messageClass = 0;              // header class of the reply
  int32_t wireCode = -1;                  // header wire code when not the request's

  // A database reply: 42-byte status area with the condition word, then payload.
  static Reply status(int16_t condition, const std::vector<uint8_t>& payload = {});
};

// The host's end of a file transfer (a header of message class 2) in a scripted test: blocks
// as the host sees them, unscrambled.
class TransferIo {
 public:
  TransferIo(int fd, bool scramble) : fd_(fd), scramble_(scramble) {}
  bool read(uint8_t* buffer, size_t n);
  bool write(std::vector<uint8_t> block);

 private:
  int fd_;
  bool scramble_;
};

struct FixtureOptions {
  bool refuse = false;                    // answer the greeting with message class 5
  uint16_t greetingClass = 0;             // class of an accepting greeting answer
  bool sendStatusBlock = true;
  // Server status block; bytes 8-9 (port) are filled with the fixture's port when left 0
  // (with the second port when movePort is set).
  // Default: order mark 1, status 0, version 30312, host type 1 (UNIX), flags 0.
  std::array<uint8_t, 12> statusBlock{1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  // Listen on a second port as well and name it in the status block: a client that moves there
  // sends the greeting, gets its answer (refused when refuseMoved) and no status block.
  bool movePort = false;
  bool refuseMoved = false;
};

class WireFixture {
 public:
  explicit WireFixture(FixtureOptions options = {});
  ~WireFixture();
  WireFixture(const WireFixture&) = delete;
  WireFixture& operator=(const WireFixture&) = delete;

  uint16_t port() const { return port_; }
  // The second port (0 without movePort) and the connections accepted there.
  uint16_t movedPort() const { return movedPort_; }
  int movedConnectionsAccepted() const { return movedAccepted_.load(); }
  const std::array<uint8_t, 12>& statusBlock() const { return options_.statusBlock; }

  // Replies are taken in order; with none queued, the responder answers (default: a status
  // area with condition 0).
  void queue(Reply reply);
  void setResponder(std::function<Reply(const RecordedRequest&)> responder);
  // Runs a file transfer's dialogue after its header (recorded as a request without data);
  // returning false closes the connection.
  void setTransferPeer(std::function<bool(TransferIo&)> peer);

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  int connectionsAccepted() const { return accepted_.load(); }
  // Closes every open connection from the host's side.
  void dropConnections();

 private:
  void acceptLoop();
  void serve(int fd, bool moved);
  bool scrambling() const;

  FixtureOptions options_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int movedListenFd_ = -1;
  uint16_t movedPort_ = 0;
  std::atomic<int> movedAccepted_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> sessions_;
  std::vector<int> openFds_;
  std::deque<Reply> queue_;
  std::function<Reply(const RecordedRequest&)> responder_;
  std::function<bool(TransferIo&)> transferPeer_;
  std::vector<RecordedRequest> requests_;
};

// A loopback port that nothing listens on at the moment of the call (the system picked it).
uint16_t freeLoopbackPort();

// Opens a connection to the fixture as na_OpenServer would (greeting, status block) and puts it
// into link entry index. Returns the link handle.
RzLink attachLink(WireFixture& fixture, int index = 0);
// Closes a link attached with attachLink (na_CloseServer).
void detachLink(RzLink link);

}  // namespace razud::testing
