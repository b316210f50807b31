// The database service without the network: calculated reads of CUSTOMERS by key, chained reads
// of ORDERS, keyword finds and puts of ORDERS in the sample database, each driven through a
// session's request handler with request blocks as the kernel builds them. Prints calls per
// second (the median of several rounds).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "host/request_handler.h"
#include "host/store/tools.h"

namespace {

using razud::bench::Goal;
using razud::bench::reportFigure;

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Runs each kind of database call through one session in the same process and times it. A lambda
// per call kind builds a request block, and Bench::call hands it to the session's handler and
// returns the reply's first word as the condition, 0 meaning success. The open must come first:
// its reply carries the base number that block() stamps into later requests. Every call overwrites
// the shared reply buffer, so results must be read before the next call.
struct Bench {
  razud::host::SessionInfo info;
  std::unique_ptr<razud::host::RequestHandler> session;
  Bytes reply = Bytes(65535);
  uint16_t base = 0;

  int16_t call(uint16_t code, const Bytes& request) {
    razud::ByteWriter w(reply.data(), reply.size());
    session->handle(code, request.data(), request.size(), w);
    return static_cast<int16_t>(razud::loadLe16(reply.data()));
  }
  Bytes block(size_t fixed) const {
    Bytes b(fixed, ' ');
    razud::storeLe16(b.data(), base);
    std::memcpy(b.data() + 2, "SALES;", 6);
    return b;
  }
};

// Writes in place and grows the block with blanks if the text runs past its end. i16 does not grow
// it, so its offset must lie at least two bytes before the end.
void text(Bytes& b, size_t at, const std::string& s) {
  if (b.size() < at + s.size()) b.resize(at + s.size(), ' ');
  std::memcpy(b.data() + at, s.data(), s.size());
}
void i16(Bytes& b, size_t at, int v) { razud::storeLe16(b.data() + at, static_cast<uint16_t>(v)); }

// Runs five rounds and returns the third fastest, so one disturbed round cannot shift the figure.
// The index keeps counting across rounds: with 1000 calls, round 2 passes 2000 to 2999.
double rate(const std::function<void(int)>& call, int calls) {
  std::vector<double> rounds;
  for (int r = 0; r < 5; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) call(r * calls + i);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rounds.push_back(calls / seconds);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  char pattern[] = "/tmp/razud-store-bench-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable array.
  std::string dir = mkdtemp(pattern);
  std::string error;
  // The lambdas below wrap their keys at these first two counts, 1000 and 200, so changing them
  // means changing the moduli too.
  if (razud::host::store::writeSampleDatabase(dir, 1000, 200, 10000, &error) != 0) {
    std::fprintf(stderr, "sample: %s\n", error.c_str());
    return 1;
  }
  razud::host::HostConfig config;
  config.dataDir = dir;
  auto service = razud::host::makeDatabaseService(config);
  Bench b;
  b.session = service->newSession(b.info);
  Bytes open(138, ' ');
  text(open, 2, "SALES;");
  text(open, 128, "CLERK;");
  i16(open, 136, 4);
  if (b.call(razud::wire::kWireOpenDB, open) != 0) return 1;
  // Offset 42 is just past the status area. Until this assignment base is 0, which is why the open
  // request is built by hand instead of with block().
  b.base = razud::loadLe16(b.reply.data() + 42);

  auto keyed = [&](int i) {
    Bytes r = b.block(202);
    text(r, 128, "CUSTOMERS;");
    i16(r, 192, 7);
    // This and the next length must match what is appended below: 2 bytes of "@;" and an 8-byte
    // key.
    i16(r, 194, 2);
    i16(r, 196, 8);
    i16(r, 198, 1);
    i16(r, 200, 0);
    char key[16];
    // Index 999 gives C0001000 and index 1000 starts again at C0000001.
    std::snprintf(key, sizeof key, "C%07d", 1 + i % 1000);
    r.insert(r.end(), {'@', ';'});
    r.insert(r.end(), key, key + 8);
    b.call(razud::wire::kWireGetDBRec, r);
  };
  auto chained = [&](int i) {
    Bytes f = b.block(198);
    text(f, 128, "ORDERS;");
    i16(f, 160, 1);
    i16(f, 162, 0);
    i16(f, 164, 8);
    text(f, 166, "CUSTNO;");
    char key[16];
    std::snprintf(key, sizeof key, "C%07d", 1 + i % 1000);
    f.insert(f.end(), key, key + 8);
    b.call(razud::wire::kWireFindDBSet, f);
    Bytes g = b.block(202);
    text(g, 128, "ORDERS;");
    i16(g, 192, 5);
    i16(g, 194, 2);
    i16(g, 196, 0);
    i16(g, 198, 1);
    i16(g, 200, 0);
    g.insert(g.end(), {'@', ';'});
    // The first nonzero condition ends the chain, so the timing includes one call more than the
    // rows read.
    while (b.call(razud::wire::kWireGetDBRec, g) == 0) {
    }
  };
  const char* words[] = {"URGENT;", "GIFT AND WRAP;", "EXP@ OR FRAGILE;", "NOT DISCOUNT;"};
  auto keyword = [&](int i) {
    Bytes f = b.block(194);
    text(f, 128, "ORDERS;");
    i16(f, 160, 3);
    text(f, 162, "NOTE;");
    std::string w = words[i % 4];
    f.insert(f.end(), w.begin(), w.end());
    b.call(razud::wire::kWireFindTVNSet, f);
  };
  auto put = [&](int i) {
    Bytes p = b.block(166);
    text(p, 128, "ORDERS;");
    i16(p, 160, 1);
    std::string list = "ORDERNO,CUSTNO,PRODNO,QTY;";
    // Rounds the list length up to even, and the push_back below adds the matching blank. This
    // list has 26 characters, so neither changes anything now.
    i16(p, 162, static_cast<int>((list.size() + 1) & ~size_t{1}));
    i16(p, 164, 22);
    p.insert(p.end(), list.begin(), list.end());
    if (list.size() % 2) p.push_back(' ');
    char keys[20];
    std::snprintf(keys, sizeof keys, "C%07dP%07d", 1 + i % 1000, 1 + i % 200);
    // The 22 bytes are a 4-byte big-endian order number, two 8-character keys and a 2-byte
    // big-endian quantity, in the order of the list.
    uint8_t data[22];
    razud::storeBe32(data, static_cast<uint32_t>(100000 + i));
    std::memcpy(data + 4, keys, 16);
    razud::storeBe16(data + 20, 1);
    p.insert(p.end(), data, data + 22);
    if (int16_t c = b.call(razud::wire::kWirePutDBRec, p)) {
      std::fprintf(stderr, "put: condition %d\n", c);
      std::exit(1);
    }
  };
  size_t pageRows = 0, pageBytes = 0;
  auto page = [&](int) {
    Bytes rewind = b.block(162);
    text(rewind, 128, "ORDERS;");
    i16(rewind, 160, 3);
    // Closing ORDERS with mode 3 before each get makes every call start over, rather than continue
    // after the previous page.
    b.call(razud::wire::kWireCloseDB, rewind);
    Bytes g = b.block(204);
    text(g, 128, "ORDERS;");
    i16(g, 192, 2);
    i16(g, 196, 1000);
    const std::string list = "ORDERNO,CUSTNO,PRODNO,QTY,PRICE,ODATE;";
    i16(g, 198, static_cast<int>(list.size()));
    i16(g, 200, 0);
    i16(g, 202, 1);
    g.insert(g.end(), list.begin(), list.end());
    if (int16_t c = b.call(razud::wire::kWireGetDBSet, g)) {
      std::fprintf(stderr, "get set: condition %d\n", c);
      std::exit(1);
    }
    pageRows = razud::loadLe32(b.reply.data() + 42);
    pageBytes = pageRows * razud::loadLe16(b.reply.data() + 2);
  };
  double pages = rate(page, 200);
  std::printf("GetDBSet page of %zu ORDERS (%zu B)%8.3f ms/page\n", pageRows, pageBytes,
              1000.0 / pages);
  reportFigure("GetDBSet page of " + std::to_string(pageRows) + " rows, ms on the host",
               "the database service alone", 1000.0 / pages, Goal::kAtMost, 1.5, "%.3f");
  std::printf("calculated read (GetDBRec mode 7)  %10.0f calls/s\n", rate(keyed, 20000));
  std::printf("find + chain of ~10 (Find, GetRec) %10.0f chains/s\n", rate(chained, 2000));
  std::printf("keyword expression find (FindTVN)  %10.0f calls/s\n", rate(keyword, 200));
  // Puts are timed last because they enlarge ORDERS: 5000 puts over 1000 customers add five orders
  // to each, which would lengthen the chains timed above.
  std::printf("put with paths and index (PutDBRec)%10.0f calls/s\n", rate(put, 1000));
  b.session.reset();
  service.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
