// A small client of the host protocol for tests: connect, greeting, status block, framed
// requests with optional compression and scrambling, raw bytes for malformed input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace razud::host::testing {

struct ReplyFrame {
  uint32_t dataLength = 0;  // as sent
  uint16_t messageClass = 0;
  uint16_t flags = 0;
  uint16_t wireCode = 0;
  std::vector<uint8_t> wire;  // data as sent (compressed when flags bit 0)
  std::vector<uint8_t> data;  // expanded

  int16_t condition() const;
  uint16_t lengthWord() const;
  int16_t secondary() const;
};

class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connect(uint16_t port);
  void close();
  bool connected() const { return fd_ >= 0; }

  // Sends the greeting (scrambled when scrambling is on) and reads the 12-byte answer.
  std::optional<std::array<uint8_t, 12>> greet();
  std::optional<std::array<uint8_t, 12>> readStatusBlock();
  // connect + greet + status block, then scrambling as the status block says.
  bool open(uint16_t port);

  void setScrambling(bool on) { scrambling_ = on; }

  // Sends a request (compressed when compress is set and it shrinks) and reads the reply.
  std::optional<ReplyFrame> call(uint16_t wireCode, const std::vector<uint8_t>& request,
                                 bool compress = false);
  bool sendRequest(uint16_t wireCode, const std::vector<uint8_t>& request, bool compress = false);
  std::optional<ReplyFrame> readReply();

  // Raw bytes, scrambled as one block when scrambling is on.
  bool sendBlock(std::vector<uint8_t> block);
  bool readBlock(uint8_t* out, size_t n, int timeoutMs = 5000);
  // True when the server closes the connection within timeoutMs (reads and drops any data).
  bool closedByServer(int timeoutMs = 5000);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool scrambling_ = false;
};

// Request blocks of the calls the server answers itself.
std::vector<uint8_t> userCheckRequest(const std::string& user, const std::string& password);
std::vector<uint8_t> hostParmRequest(int16_t parameter, const std::vector<uint8_t>& value);
std::vector<uint8_t> hostParmRequest(int16_t parameter, const std::string& value);
std::vector<uint8_t> userExitValue(const std::string& name, const std::string& text,
                                   const std::string& data);

// A free loopback port (bound and released again).
uint16_t freeLoopbackPort();

}  // namespace razud::host::testing
