/*
 * Plays the client's side of the wire protocol over one loopback socket and builds the request
 * blocks that tests send. open() connects, exchanges the greeting and reads the status block,
 * which decides whether later blocks are scrambled. From then on requests and replies pass through
 * sendBlock() and readBlock(), which apply the scrambling one whole block at a time. A request is
 * a 12-byte header block and, if there is data, a second block; call() sends one and reads the
 * next reply. Failures come back as false or an empty optional, leaving the assertions to the
 * test.
 */
#include "tests/host/host_test_client.h"

#include <cerrno>
#include <cstring>

#include "platform/testing/test_sockets.h"
#include "wire/byte_codec.h"
#include "wire/compression.h"
#include "wire/frame.h"

namespace razud::host::testing {

// The word is stored unsigned and read back as signed: 0xFFC4 is -60. A frame too short to hold it
// gives INT16_MIN, which cannot be mistaken for the 0 of success.
int16_t ReplyFrame::condition() const {
  return data.size() >= 2 ? static_cast<int16_t>(loadLe16(data.data())) : INT16_MIN;
}
uint16_t ReplyFrame::lengthWord() const { return data.size() >= 4 ? loadLe16(data.data() + 2) : 0; }
int16_t ReplyFrame::secondary() const {
  return data.size() >= 22 ? static_cast<int16_t>(loadLe16(data.data() + 20)) : 0;
}

TestClient::~TestClient() { close(); }

// Scrambling is switched off for each new connection because the greeting and the status block
// travel plain.
bool TestClient::connect(uint16_t port) {
  close();
  fd_ = razud::testing::connectLoopback(port, /*noDelay=*/true);
  if (fd_ < 0) return false;
  scrambling_ = false;
  return true;
}

// Resetting fd_ makes a second call harmless; otherwise the destructor could close a descriptor
// number that has since been reused.
void TestClient::close() {
  if (fd_ >= 0) razud::testing::closeSocket(fd_);
  fd_ = -1;
}

// Takes the block by value, so scrambling changes the copy and the caller can send the same vector
// again.
bool TestClient::sendBlock(std::vector<uint8_t> block) {
  if (fd_ < 0) return false;
  if (scrambling_) wire::scrambleBlock(block.data(), block.size());
  return razud::testing::sendAll(fd_, block.data(), block.size());
}

// A block may arrive in pieces, so this loops until n bytes are there and unscrambles them only
// once complete. The timeout applies to each receive, not to the whole block.
bool TestClient::readBlock(uint8_t* out, size_t n, int timeoutMs) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < n) {
    long got = razud::testing::receiveWithin(fd_, out + done, n - done, timeoutMs);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  if (scrambling_) wire::unscrambleBlock(out, n);
  return true;
}

// Reads and discards whatever still arrives, so pending replies are lost. Returns false once the
// server stays silent for timeoutMs with the connection open.
bool TestClient::closedByServer(int timeoutMs) {
  if (fd_ < 0) return true;
  uint8_t buffer[4096];
  for (;;) {
    if (!razud::testing::readableWithin(fd_, timeoutMs)) return false;
    if (razud::testing::receiveSome(fd_, buffer, sizeof buffer) <= 0) return true;
  }
}

std::optional<std::array<uint8_t, 12>> TestClient::greet() {
  wire::MessageHeader h;
  h.fixed = 1;
  std::vector<uint8_t> header(12);
  wire::encodeHeader(h, header.data());
  if (!sendBlock(header)) return std::nullopt;
  std::array<uint8_t, 12> answer{};
  if (!readBlock(answer.data(), answer.size())) return std::nullopt;
  return answer;
}

std::optional<std::array<uint8_t, 12>> TestClient::readStatusBlock() {
  std::array<uint8_t, 12> block{};
  if (!readBlock(block.data(), block.size())) return std::nullopt;
  return block;
}

bool TestClient::open(uint16_t port) {
  if (!connect(port)) return false;
  auto answer = greet();
  // A 5 in bytes 4 and 5 of the answer counts as a refusal, and no status block is awaited then.
  if (!answer || loadLe16(answer->data() + 4) == 5) return false;
  auto status = readStatusBlock();
  if (!status) return false;
  // Set only after the status block has been read, as that block is itself plain. Bit value 2
  // decides: 3 turns scrambling on, 1 leaves it off.
  scrambling_ = (loadLe16(status->data() + 10) & 2) != 0;
  return true;
}

bool TestClient::sendRequest(uint16_t wireCode, const std::vector<uint8_t>& request,
                             bool compress) {
  std::vector<uint8_t> data = request;
  wire::MessageHeader h;
  h.fixed = 1;
  h.wireCode = wireCode;
  if (compress && !request.empty()) {
    std::vector<uint8_t> packed(request.size());
    // The output limit is one byte less than the input, so 100 bytes must pack into 99 or fewer.
    // Otherwise the request goes out plain, with the flag unset.
    size_t n = wire::compress(request.data(), request.size(), packed.data(),
                                   request.size() - 1);
    if (n != wire::kDoesNotFit && n < request.size()) {
      packed.resize(n);
      data = packed;
      h.flags = 1;
    }
  }
  // Counts the bytes as sent, after any packing, so it has to follow the compression.
  h.dataLength = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> header(12);
  wire::encodeHeader(h, header.data());
  return sendBlock(header) && (data.empty() || sendBlock(data));
}

std::optional<ReplyFrame> TestClient::readReply() {
  uint8_t header[12];
  if (!readBlock(header, sizeof header)) return std::nullopt;
  wire::MessageHeader h = wire::decodeHeader(header);
  ReplyFrame frame;
  frame.dataLength = h.dataLength;
  frame.messageClass = h.messageClass;
  frame.flags = h.flags;
  frame.wireCode = h.wireCode;
  // Gives up before reading the data, which stays in the stream; the connection is then no use for
  // further replies.
  if (h.dataLength > 65535) return std::nullopt;
  frame.wire.resize(h.dataLength);
  if (h.dataLength > 0 && !readBlock(frame.wire.data(), h.dataLength)) return std::nullopt;
  if (h.flags & 1) {
    // The expanded size is not known beforehand, so the buffer starts at the largest size accepted
    // and is cut to the real one. frame.wire keeps the bytes as they came.
    frame.data.resize(65535);
    auto n = wire::expand(frame.wire.data(), frame.wire.size(), frame.data.data(),
                               frame.data.size());
    if (!n) return std::nullopt;
    frame.data.resize(*n);
  } else {
    frame.data = frame.wire;
  }
  return frame;
}

std::optional<ReplyFrame> TestClient::call(uint16_t wireCode, const std::vector<uint8_t>& request,
                                           bool compress) {
  if (!sendRequest(wireCode, request, compress)) return std::nullopt;
  return readReply();
}

// Two length words, then two blank-padded fields of 16 bytes. The lengths are not cut to the
// field: a 20-character user is announced as 20 but only 16 characters are copied.
std::vector<uint8_t> userCheckRequest(const std::string& user, const std::string& password) {
  std::vector<uint8_t> block(36, ' ');
  storeLe16(block.data(), static_cast<uint16_t>(user.size()));
  storeLe16(block.data() + 2, static_cast<uint16_t>(password.size()));
  std::memcpy(block.data() + 4, user.data(), std::min<size_t>(user.size(), 16));
  std::memcpy(block.data() + 20, password.data(), std::min<size_t>(password.size(), 16));
  return block;
}

// Parameter number at byte 128, value from 130, then a NUL that overwrites the blank fill. An
// empty value still makes 131 bytes.
std::vector<uint8_t> hostParmRequest(int16_t parameter, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> block(130 + value.size() + 1, ' ');
  storeLe16(block.data() + 128, static_cast<uint16_t>(parameter));
  std::copy(value.begin(), value.end(), block.begin() + 130);
  block.back() = 0;
  return block;
}

std::vector<uint8_t> hostParmRequest(int16_t parameter, const std::string& value) {
  return hostParmRequest(parameter, std::vector<uint8_t>(value.begin(), value.end()));
}

// Name and text each end with a NUL, so neither may contain one. The data is counted by a 16-bit
// length, low byte first, and may hold any bytes up to 65535 of them.
std::vector<uint8_t> userExitValue(const std::string& name, const std::string& text,
                                   const std::string& data) {
  std::vector<uint8_t> v(name.begin(), name.end());
  v.push_back(0);
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
  v.push_back(static_cast<uint8_t>(data.size()));
  v.push_back(static_cast<uint8_t>(data.size() >> 8));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

uint16_t freeLoopbackPort() { return razud::testing::unusedLoopbackPort(); }

}  // namespace razud::host::testing
