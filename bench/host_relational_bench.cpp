// The relational layer against the database calls over loopback, on the sample database served
// by razud-host in this process: 10,000 keyed single-row selects (select + fetch on an open
// cursor) next to 10,000 calculated reads (1070 mode 7) of the same CUSTOMERS rows, and a bulk
// fetch of all ORDERS next to a serial get-set read (1080 mode 2) of them. Requests are framed
// as the kernel frames them; replies are expanded when compressed.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback.h"
#include "host/request_handler.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/tools.h"
#include "wire/byte_codec.h"
#include "wire/compression.h"
#include "wire/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace razud;

// One blocking connection that carries one request and its reply at a time. The next call()
// overwrites reply(), so main copies out every identifier it needs later (base, connection,
// cursor) before it sends again.
class Wire {
 public:
  explicit Wire(uint16_t port) : fd_(bench::connectLoopback(port)) {
    uint8_t header[12];
    wire::MessageHeader h;
    h.fixed = 1;
    wire::encodeHeader(h, header);
    uint8_t answer[12], status[12];
    // The greeting is a bare header, and its answer is 24 bytes: a header and a 12-byte status.
    // Both parts must be read here, or the first call() would take the leftover status for its
    // reply header. The && chain stops before any I/O when the connect gave a negative descriptor.
    ok_ = fd_ >= 0 && bench::writeAll(fd_, header, 12) && bench::readAll(fd_, answer, 12) &&
          bench::readAll(fd_, status, 12);
  }
  ~Wire() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // Sends a request and leaves the expanded reply in reply().
  bool call(uint16_t code, const Bytes& request) {
    wire::MessageHeader h;
    h.fixed = 1;
    h.wireCode = code;
    h.dataLength = static_cast<uint32_t>(request.size());
    uint8_t header[12];
    wire::encodeHeader(h, header);
    if (!bench::writeAll(fd_, header, 12) || !bench::writeAll(fd_, request.data(), request.size()) ||
        !bench::readAll(fd_, header, 12))
      return false;
    h = wire::decodeHeader(header);
    // dataLength counts the bytes on the wire, so for a compressed reply it is the packed size.
    raw_.resize(h.dataLength);
    if (!bench::readAll(fd_, raw_.data(), raw_.size())) return false;
    if (h.flags & wire::kFlagCompressed) {
      // expand() needs its output space up front, so an expanded reply may take at most 65535
      // bytes. Shrinking to the returned size afterwards keeps the bounds check in u32() true to
      // the real reply.
      reply_.resize(65535);
      auto n = wire::expand(raw_.data(), raw_.size(), reply_.data(), reply_.size());
      if (!n) return false;
      reply_.resize(*n);
    } else {
      // Swapping passes the data on without a copy; raw_ gets the old reply's buffer and is
      // resized by the next call.
      reply_.swap(raw_);
    }
    return true;
  }
  const Bytes& reply() const { return reply_; }
  // A reply too short to hold the value reads as 0, which the row-count checks in main take as no
  // rows.
  uint32_t u32(size_t at) const { return at + 4 <= reply_.size() ? loadLe32(reply_.data() + at) : 0; }

 private:
  int fd_;
  bool ok_ = false;
  Bytes raw_, reply_;
};

// Builds the prefix words, a 16-bit field count, one 16-bit length per field, zero padding to a
// multiple of 4, then the NUL-terminated fields. Lengths include the NUL, so an empty field still
// has length 1. For {cursor} with "", "ORDERS", "*", "": 4 + 2 + 8 = 14 bytes, padded to 16,
// lengths 1, 7, 2, 1, and 27 bytes in all.
Bytes qe(std::initializer_list<uint32_t> prefix, std::initializer_list<std::string> fields) {
  Bytes b;
  for (uint32_t v : prefix) {
    uint8_t w[4];
    storeLe32(w, v);
    b.insert(b.end(), w, w + 4);
  }
  // Kept as an offset, not a pointer, because the resize may move the buffer.
  size_t slots = b.size();
  b.resize(b.size() + 2 + 2 * fields.size());
  storeLe16(b.data() + slots, static_cast<uint16_t>(fields.size()));
  size_t i = 0;
  for (const std::string& f : fields) storeLe16(b.data() + slots + 2 + 2 * i++, static_cast<uint16_t>(f.size() + 1));
  while (b.size() % 4) b.push_back(0);
  for (const std::string& f : fields) {
    b.insert(b.end(), f.begin(), f.end());
    b.push_back(0);
  }
  return b;
}

// Empty options still send the closing semicolon: {cursor, 1} with "" gives 9 bytes.
Bytes raw(std::initializer_list<uint32_t> prefix, const std::string& options) {
  Bytes b;
  for (uint32_t v : prefix) {
    uint8_t w[4];
    storeLe32(w, v);
    b.insert(b.end(), w, w + 4);
  }
  b.insert(b.end(), options.begin(), options.end());
  b.push_back(';');
  return b;
}

// Text areas rely on the blank fill, while each binary field must be set afterwards with i16().
// The fixed size must be at least 8 to hold the base identifier and the name.
Bytes dbBlock(uint16_t base, size_t fixed) {
  Bytes b(fixed, ' ');
  storeLe16(b.data(), base);
  std::memcpy(b.data() + 2, "SALES;", 6);
  return b;
}
// Overwrites in place and never grows the block, so at + s.size() must lie within it.
void text(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }
void i16(Bytes& b, size_t at, int v) { storeLe16(b.data() + at, static_cast<uint16_t>(v)); }

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// std::exit does not unwind main, so the destructor of the still joinable serving thread, which
// would call std::terminate, does not run.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "host_relational_bench: %s failed\n", what);
  std::exit(1);
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name into its argument, which is why this is a writable array.
  char pattern[] = "/tmp/razud-relational-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  if (host::store::writeSampleDatabase(dir, 1000, 200, 10000, &error) != 0) {
    std::fprintf(stderr, "sample: %s\n", error.c_str());
    return 1;
  }
  host::HostConfig config;
  config.dataDir = dir;
  // Port 0 lets the system pick a free port, so server.port() is asked only after start().
  config.port = 0;
  auto service = host::makeDatabaseService(config);
  host::Logger logger([](std::string_view) {});
  host::Server server(config, service.get(), logger);
  if (!server.start().empty()) fail("start");
  std::thread serving([&] { server.run(); });
  {
    // The inner block closes this connection before the server is stopped and joined.
    Wire w(server.port());
    if (!w.ok()) fail("connect");
    // Database side: open SALES.
    Bytes open(138, ' ');
    text(open, 2, "SALES;");
    text(open, 128, "READER;");
    i16(open, 136, 5);
    if (!w.call(1170, open) || loadLe16(w.reply().data()) != 0) fail("open");
    // The data follows the 42-byte status area.
    uint16_t base = loadLe16(w.reply().data() + 42);
    // Relational side: connect, cursor.
    if (!w.call(4010, qe({}, {"SALES", "READ", "", "READER"})) || w.u32(0) != 0) fail("qeconnect");
    uint32_t connection = w.u32(92);
    if (!w.call(4100, raw({connection}, "")) || w.u32(0) != 0) fail("qeopencursor");
    uint32_t cursor = w.u32(92);

    constexpr int kKeyed = 10000;
    // Cycles through the 1000 customers written above: i = 0 gives C0000001, i = 999 gives
    // C0001000, and i = 1000 starts over. Both keyed loops use it, so they read the same rows in
    // the same order.
    auto key = [](int i) {
      char k[16];
      std::snprintf(k, sizeof k, "C%07d", 1 + i % 1000);
      return std::string(k);
    };
    auto start = Clock::now();
    for (int i = 0; i < kKeyed; ++i) {
      if (!w.call(4120, qe({cursor}, {"", "CUSTOMERS", "*", "CUSTNO = '" + key(i) + "'"})) ||
          w.u32(12) != 1)
        fail("select");
      // Each relational row costs two round trips, the select and this fetch, against one for the
      // calculated read below.
      if (!w.call(4060, raw({cursor, 1}, "")) || w.u32(12) != 1) fail("fetch");
    }
    double relationalKeyed = seconds(start);
    start = Clock::now();
    for (int i = 0; i < kKeyed; ++i) {
      // Built anew inside the timed loop, as the select's request is, so both sides pay for
      // building theirs.
      Bytes r = dbBlock(base, 202);
      text(r, 128, "CUSTOMERS;");
      i16(r, 192, 7);
      i16(r, 194, 2);
      i16(r, 196, 8);
      i16(r, 198, 1);
      i16(r, 200, 0);
      std::string k = key(i);
      // The list and the key follow the fixed part directly: 202 + 2 + 8 = 212 bytes, with no
      // terminator after the key.
      r.insert(r.end(), {'@', ';'});
      r.insert(r.end(), k.begin(), k.end());
      if (!w.call(1070, r) || loadLe16(w.reply().data()) != 0) fail("get");
    }
    double databaseKeyed = seconds(start);

    // Bulk: every ORDERS row through select + fetch, and through serial get-set reads.
    size_t relationalRows = 0, databaseRows = 0;
    start = Clock::now();
    // The expected count is the 10000 passed to writeSampleDatabase, so the two must change
    // together.
    if (!w.call(4120, qe({cursor}, {"", "ORDERS", "*", ""})) || w.u32(12) != 10000) fail("bulk select");
    for (;;) {
      if (!w.call(4060, raw({cursor, 10000}, ""))) fail("bulk fetch");
      // A fetch may bring fewer rows than asked for, so only an empty one ends the loop; that last
      // round trip is timed too.
      if (w.u32(12) == 0) break;
      relationalRows += w.u32(12);
    }
    double relationalBulk = seconds(start);
    start = Clock::now();
    Bytes rewind = dbBlock(base, 162);
    text(rewind, 128, "ORDERS;");
    i16(rewind, 160, 3);
    if (!w.call(1020, rewind)) fail("rewind");
    for (;;) {
      Bytes g = dbBlock(base, 204);
      text(g, 128, "ORDERS;");
      i16(g, 192, 2);
      i16(g, 194, 0);
      i16(g, 196, 10000);
      i16(g, 198, 2);
      i16(g, 200, 0);
      i16(g, 202, 1);
      g.insert(g.end(), {'@', ';'});
      if (!w.call(1080, g)) fail("get set");
      int16_t condition = static_cast<int16_t>(loadLe16(w.reply().data()));
      uint16_t count = loadLe16(w.reply().data() + 42);
      // Added before the condition is tested, so entries that arrive together with a nonzero
      // condition still count.
      databaseRows += count;
      if (condition != 0 || count == 0) break;
    }
    double databaseBulk = seconds(start);
    std::printf("keyed select + fetch (4120, 4060)   %8.0f rows/s  %6.1f us per row\n",
                kKeyed / relationalKeyed, 1e6 * relationalKeyed / kKeyed);
    std::printf("keyed calculated read (1070 mode 7) %8.0f rows/s  %6.1f us per row\n",
                kKeyed / databaseKeyed, 1e6 * databaseKeyed / kKeyed);
    // A ratio of times: 50 us against 25 us per row prints 2.00, and higher means the relational
    // side is slower.
    std::printf("  keyed ratio (goal at most 2.5)    %8.2f\n", relationalKeyed / databaseKeyed);
    std::printf("bulk fetch of ORDERS (4060)         %8.0f rows/s  (%zu rows)\n",
                relationalRows / relationalBulk, relationalRows);
    std::printf("serial get set of ORDERS (1080)     %8.0f rows/s  (%zu rows)\n",
                databaseRows / databaseBulk, databaseRows);
    // Divides rates rather than times, so the figure stays per row even if the two sides read
    // different numbers of rows.
    std::printf("  bulk ratio (goal at most 1.5)     %8.2f\n",
                (databaseRows / databaseBulk) / (relationalRows / relationalBulk));
  }
  // stop() has to come before join(), which waits for run() to return; the directory is removed
  // only once that thread has ended.
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  return 0;
}
