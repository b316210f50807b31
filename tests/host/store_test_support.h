// Test support for the database service: a fresh data directory with a small schema, sessions
// of the service, and request blocks built the way the kernel builds them (blank-filled fixed
// part, little-endian integers, texts by the name rule, even-length lists).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "host/request_handler.h"
#include "host/common/password_hash.h"
#include "host/store/database.h"
#include "host/store/schema.h"
#include "host/store/pg_engine.h"
#include "host/store/service.h"
#include "platform/testing/postgres_server.h"
#include "platform/testing/test_system.h"

namespace razud::host::store::testing {

using Bytes = std::vector<uint8_t>;

// Tests depend on this text by position: item and set numbers follow the order here, and record
// lengths follow the types. CUSTOMERS is 8 + 20 + 12 = 40 bytes and ORDERS 4 + 8 + 2 + 4 + 4 + 40
// = 62. customer() and order() build records in exactly this order, so a change here must be made
// there too.
inline constexpr const char kShopSchema[] =
    "DATABASE SHOP;\n"
    "PASSWORDS: 1 LOOK, 2 WRITE, 0 PEEK;\n"
    "ITEMS: CUSTNO X8; NAME X20; CITY U12; ORDERNO J2; QTY I; PRICE P8; ODATE J2; NOTE X40;\n"
    "       WEIGHT E4;\n"
    "SETS:\n"
    "  CUSTOMERS MANUAL (CLASS 2) ENTRIES CUSTNO(KEY), NAME, CITY;\n"
    "  DATES AUTOMATIC (CLASS 2) ENTRIES ODATE(KEY);\n"
    "  ORDERS DETAIL (CLASS 2) ENTRIES ORDERNO, CUSTNO(PATH CUSTOMERS), QTY, PRICE,\n"
    "    ODATE(PATH DATES), NOTE;\n"
    "  SMALL MANUAL (CLASS 1) CAPACITY 2 ENTRIES CUSTNO(KEY), WEIGHT;\n"
    "INDEXES: CUSTOMERS NAME, CITY; ORDERS NOTE;\n";

// A request block: a fixed part of blanks, then fields at offsets and appended parts.
class Block {
 public:
  // Setters return the block so that calls can be chained. Write all the fields before the first
  // append(): appended parts go to the current end, and a field written later at a higher offset
  // would land on top of them.
  explicit Block(size_t fixed) : bytes_(fixed, ' ') {}
  // The value keeps its low 16 bits, so a negative number goes out in two's complement: -1 is sent
  // as FF FF.
  Block& i16(size_t at, int v) {
    grow(at + 2);
    storeLe16(bytes_.data() + at, static_cast<uint16_t>(v));
    return *this;
  }
  Block& i32(size_t at, uint32_t v) {
    grow(at + 4);
    storeLe32(bytes_.data() + at, v);
    return *this;
  }
  // A text copied as given (the caller writes the name rule's terminator).
  Block& text(size_t at, const std::string& s) {
    grow(at + s.size());
    std::memcpy(bytes_.data() + at, s.data(), s.size());
    return *this;
  }
  Block& raw(size_t at, const Bytes& b) {
    grow(at + b.size());
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(bytes_.data() + at, b.data(), b.size());
    return *this;
  }
  // The padding depends on the size of this part, not of the block: five bytes with even set add
  // six, the last one a blank.
  Block& append(const Bytes& b, bool even) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    if (even && b.size() % 2) bytes_.push_back(' ');
    return *this;
  }
  Block& append(const std::string& s, bool even) { return append(Bytes(s.begin(), s.end()), even); }
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

 private:
  // Only lengthens the block, filling with blanks, so a field inside the fixed part leaves its
  // size unchanged.
  void grow(size_t n) {
    if (bytes_.size() < n) bytes_.resize(n, ' ');
  }
  Bytes bytes_;
};

// A reply seen through the offsets of its 42-byte status area, with any data after it. The named
// readers and data() check nothing and need at least 42 bytes, which Client::call makes sure of
// for a session in process.
struct Answer {
  Bytes bytes;  // the whole reply block
  bool keep = true;
  int16_t condition() const { return static_cast<int16_t>(loadLe16(bytes.data())); }
  uint16_t length() const { return loadLe16(bytes.data() + 2); }
  uint32_t recno() const { return loadLe32(bytes.data() + 4); }
  int32_t count() const { return static_cast<int32_t>(loadLe32(bytes.data() + 8)); }
  uint32_t previous() const { return loadLe32(bytes.data() + 12); }
  uint32_t next() const { return loadLe32(bytes.data() + 16); }
  uint16_t secondary() const { return loadLe16(bytes.data() + 20); }
  int32_t hits() const { return static_cast<int32_t>(loadLe32(bytes.data() + 22)); }
  Bytes data() const { return Bytes(bytes.begin() + 42, bytes.end()); }
  // A range past the end gives "<short>", so a truncated reply shows up as a failed comparison and
  // not as a read outside the block.
  std::string text(size_t offset, size_t n) const {
    if (offset + n > bytes.size()) return "<short>";
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), n);
  }
  // Past the end the answer is a marker value, which a test would hardly expect, where zero could
  // pass for real data.
  uint16_t u16(size_t offset) const {
    return offset + 2 <= bytes.size() ? loadLe16(bytes.data() + offset) : 0xDEAD;
  }
  uint32_t u32(size_t offset) const {
    return offset + 4 <= bytes.size() ? loadLe32(bytes.data() + offset) : 0xDEADBEEF;
  }
};

// Each call makes a new directory, so tests running side by side do not share files. The caller
// has to remove it.
inline std::string makeTempDir(const std::string& tag) {
  std::string dir = razud::testing::makeUniqueFolder(
      (std::filesystem::temp_directory_path() / ("razud-store-" + tag + "-")).string());
  if (dir.empty()) throw std::runtime_error("mkdtemp failed");
  return dir;
}

// Text fields: a name followed by ";" as applications write them, blank padded by the block.
inline std::string field(const std::string& name) { return name + ";"; }

// Integers inside records are big-endian, unlike those in the request's own fields, which Block
// writes little-endian.
inline Bytes be32(uint32_t v) {
  Bytes b(4);
  storeBe32(b.data(), v);
  return b;
}
inline Bytes be16(uint16_t v) {
  Bytes b(2);
  storeBe16(b.data(), v);
  return b;
}
// Fills with blanks on the right and cuts what is too long: "C1" in 8 bytes becomes C1 and six
// blanks.
inline Bytes padded(const std::string& s, size_t n) {
  Bytes b(n, ' ');
  std::memcpy(b.data(), s.data(), std::min(n, s.size()));
  return b;
}
// Joins the parts with nothing between them, so each must already have its full field width.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// P8 (4 bytes) of a small non-negative value: sign nibble 8, then seven digits.
inline Bytes packed8(uint32_t v) {
  Bytes b{0x80, 0, 0, 0};
  // Works back from the last nibble: odd ones are the low half of a byte, even ones the high half.
  // For 125, nibble 7 takes 5, nibble 6 takes 2 and nibble 5 takes 1, which gives 80 00 01 25.
  // Nibble 0 stays the sign, so digits beyond the seventh are dropped.
  for (int nibble = 7; nibble >= 1 && v; --nibble, v /= 10) {
    uint8_t d = static_cast<uint8_t>(v % 10);
    b[static_cast<size_t>(nibble / 2)] |= (nibble % 2) ? d : static_cast<uint8_t>(d << 4);
  }
  return b;
}

// One session of the service with the kernel's request layouts.
class Client {
 public:
  // Carries a request to a host elsewhere and brings back its whole reply block.
  using Transport = std::function<Answer(uint16_t wireCode, const Bytes& request)>;
  // A client made this way has no handler_, so its requests go through the transport alone.
  explicit Client(Transport transport) : transport_(std::move(transport)) {}
  // Opens a session in the service itself, with no network between. The number and address are
  // what the session is told about its connection.
  Client(DatabaseService& service, int number, const std::string& address = "127.0.0.1") {
    info_.connectionNumber = number;
    info_.peerAddress = address;
    handler_ = service.newSession(info_);
  }
  // Ends an in-process session early. Afterwards handler_ is null, so such a client must not call
  // again.
  void finish() { handler_.reset(); }  // the session ends

  Answer call(uint16_t wireCode, const Bytes& request) {
    if (transport_) return transport_(wireCode, request);
    // Filled with EE so that a byte the handler counts but forgets to write does not pass for a
    // zero or a blank.
    std::vector<uint8_t> buffer(65535, 0xEE);
    ByteWriter writer(buffer.data(), buffer.size());
    Answer a;
    a.keep = handler_->handle(wireCode, request.data(), request.size(), writer);
    EXPECT_GE(writer.size(), 42u) << "wire code " << wireCode;
    // At least 42 bytes are copied even when the check above has failed, so the readers of Answer
    // stay inside the block while the test goes on.
    a.bytes.assign(buffer.begin(),
                   buffer.begin() + static_cast<long>(std::max<size_t>(writer.size(), 42)));
    return a;
  }

  // 1170: answers the base id (or the negative condition).
  Answer openAnswer(const std::string& name, const std::string& password, int mode) {
    Block b(138);
    // The password field runs from 128 to 135, just before the mode, so the text is cut to eight
    // bytes. A password of eight characters therefore goes out without its ";".
    b.text(2, field(name)).text(128, field(password).substr(0, 8)).i16(136, mode);
    return call(1170, b.bytes());
  }
  // Returns the base id, or the condition if the open failed; base_ changes only on success.
  // Callers therefore test for a result above zero.
  int open(const std::string& name, const std::string& password, int mode) {
    Answer a = openAnswer(name, password, mode);
    if (a.condition() != 0) return a.condition();
    base_ = a.u16(42);
    return base_;
  }
  void useBase(int id) { base_ = id; }
  int base() const { return base_; }

  // The name is SHOP whichever database is open. The sample test works on SALES with it, so the
  // base id is what selects the database.
  Block withBase(size_t fixed) const {
    Block b(fixed);
    b.i16(0, base_).text(2, "SHOP;");
    return b;
  }

  Answer close(const std::string& set, int mode) {
    Block b = withBase(162);
    b.text(128, field(set)).i16(160, mode);
    return call(1020, b.bytes());
  }
  // With ascii the argument gets a zero byte at its end, which counts in the length at 164: "C1"
  // is declared as 3.
  Answer find(const std::string& set, const std::string& item, int mode, const Bytes& arg,
              bool ascii = false) {
    Block b = withBase(198);
    b.text(128, field(set)).i16(160, mode).i16(162, ascii ? 1 : 0).text(166, field(item));
    Bytes a = arg;
    if (ascii) a.push_back(0);
    b.i16(164, static_cast<int>(a.size())).append(a, false);
    return call(1040, b.bytes());
  }
  // The list length at 194 is rounded up to even because append() pads the list in the same way:
  // "CITY;" is declared as 6, "@;" as 2. The two must agree, or the argument would be looked for
  // one byte off. The argument itself is neither padded nor rounded.
  Answer get(const std::string& set, int mode, const std::string& list, const Bytes& arg = {},
             int conversion = 1, bool ascii = false) {
    Block b = withBase(202);
    Bytes a = arg;
    if (ascii) a.push_back(0);
    b.text(128, field(set))
        .i16(192, mode)
        .i16(194, static_cast<int>((list.size() + 1) & ~size_t{1}));
    b.i16(196, static_cast<int>(a.size())).i16(198, conversion).i16(200, ascii ? 1 : 0);
    b.append(list, true).append(a, false);
    return call(1070, b.bytes());
  }
  // Both arguments are padded to even length, but only the first one's length is sent, at 200; the
  // second begins where the first ends.
  Answer getSet(const std::string& set, int mode, int count, const std::string& list,
                const Bytes& arg = {}, const Bytes& arg2 = {}, int conversion = 1) {
    Block b = withBase(204);
    size_t even = (arg.size() + 1) & ~size_t{1};
    b.text(128, field(set)).i16(192, mode).i16(194, 0).i16(196, count);
    b.i16(198, static_cast<int>((list.size() + 1) & ~size_t{1})).i16(200, static_cast<int>(even));
    b.i16(202, conversion).append(list, true).append(arg, true).append(arg2, true);
    return call(1080, b.bytes());
  }
  // Put and update share one layout and differ only in the wire code, so both come through here.
  // The list is rounded up to even, while the data length is exact.
  Answer change(uint16_t wireCode, const std::string& set, const std::string& list,
                const Bytes& data, int mode = 1) {
    Block b = withBase(166);
    b.text(128, field(set))
        .i16(160, mode)
        .i16(162, static_cast<int>((list.size() + 1) & ~size_t{1}));
    b.i16(164, static_cast<int>(data.size())).append(list, true).append(data, false);
    return call(wireCode, b.bytes());
  }
  Answer put(const std::string& set, const std::string& list, const Bytes& data) {
    return change(1190, set, list, data);
  }
  Answer update(const std::string& set, const std::string& list, const Bytes& data) {
    return change(1220, set, list, data);
  }
  // The request names the set but no key or record number, so it depends on what the session read
  // or stored before.
  Answer remove(const std::string& set) {
    Block b = withBase(162);
    b.text(128, field(set)).i16(160, 1);
    return call(1030, b.bytes());
  }
  Answer lock(int mode, const std::string& qualifier) {
    Block b = withBase(130);
    b.i16(128, mode).append(qualifier, false);
    return call(1140, b.bytes());
  }
  // Unlike the other calls, the set name is blank-filled to 16 bytes with no ";". The number of
  // records follows at 146, in 32 bits, and then each record number in four bytes.
  Answer lockRecords(int mode, const std::string& set, const std::vector<uint32_t>& recnos) {
    Block b = withBase(150);
    b.i16(128, mode).raw(130, padded(set, 16)).i32(146, static_cast<uint32_t>(recnos.size()));
    for (uint32_t r : recnos) {
      Bytes v(4);
      storeLe32(v.data(), r);
      b.append(v, false);
    }
    return call(1140, b.bytes());
  }
  Answer unlock() {
    Block b = withBase(162);
    b.i16(160, 1);
    return call(1210, b.bytes());
  }
  // With baseField the caller's bytes take the place of the base id and name, so the block starts
  // out blank instead of from withBase(). The length of the text is sent at 128, and zero means
  // there is none.
  Answer transaction(uint16_t wireCode, int mode, const Bytes* baseField = nullptr,
                     const std::string& text = "") {
    Block b = baseField ? Block(134) : withBase(134);
    if (baseField) b.raw(0, *baseField);
    b.i16(128, static_cast<int>(text.size())).i16(130, mode).i16(132, 0).append(text, false);
    return call(wireCode, b.bytes());
  }
  Answer begin(int mode = 1) { return transaction(1005, mode); }
  Answer end(int mode = 1) { return transaction(1035, mode); }
  Answer info(int mode, const std::string& qualifier) {
    Block b = withBase(130);
    b.i16(128, mode).append(qualifier, false);
    return call(1060, b.bytes());
  }
  // An empty item leaves its field blank; field() would write a lone ";". The argument has no
  // length field and simply runs to the end of the block.
  Answer tvnFind(const std::string& set, const std::string& item, int mode,
                 const std::string& arg) {
    Block b = withBase(194);
    b.text(128, field(set)).i16(160, mode).text(162, item.empty() ? std::string() : field(item));
    b.append(arg, false);
    return call(1050, b.bytes());
  }
  // The ";" after the list is added here, so callers pass the list without it.
  Answer tvnFetch(uint32_t offset, int reset, int count, const std::string& list, int conversion = 1,
                  const std::string& set = "", const std::string& sortedFile = "") {
    Block b = withBase(298);
    if (!set.empty()) b.text(128, field(set));
    b.i32(160, offset).i16(164, reset).i16(166, count).i16(168, conversion);
    // The file name field is 128 bytes, from 170 to 297. A zero in its first byte makes the name
    // empty, where the block's blanks would look like a name.
    b.bytes()[170] = 0;
    if (!sortedFile.empty()) {
      Bytes name(128, 0);
      std::memcpy(name.data(), sortedFile.data(), std::min<size_t>(sortedFile.size(), 128));
      b.raw(170, name);
    }
    b.append(list, false).append(";", false);
    return call(1090, b.bytes());
  }
  Answer tvnKeys(int mode, int n) {
    Block b = withBase(132);
    b.i16(128, mode).i16(130, n);
    return call(1100, b.bytes());
  }
  Answer tvnWords(int count) {
    Block b = withBase(130);
    b.i16(128, count);
    return call(1120, b.bytes());
  }
  // The name is cut to 127 bytes so that its zero byte falls at 255 at the latest, before the
  // field at 256.
  Answer outputKeys(const std::string& fileName, int mode, const std::string& block = "") {
    Block b = withBase(290);
    std::string name = fileName.substr(0, 127);
    b.text(128, name).raw(128 + name.size(), Bytes{0}).text(256, block).i16(288, mode);
    return call(1180, b.bytes());
  }
  Answer calc(const std::string& set, const std::string& expression) {
    Block b = withBase(162);
    b.text(128, field(set)).i16(160, 1).append(expression, false);
    return call(1010, b.bytes());
  }
  // The command is ended by a zero byte and has no length field. The reply's layout is checked in
  // CommandsAndMessages.
  Answer command(const std::string& text) {
    Block b = withBase(164);
    b.i16(128, 1).i16(130, 0).append(text, false).append(Bytes{0}, false);
    return call(1990, b.bytes());
  }

 private:
  SessionInfo info_;
  // Made by the service, so the client has to be destroyed, or finish() called, before the service
  // goes.
  std::unique_ptr<RequestHandler> handler_;
  Transport transport_;
  int base_ = 0;
};

using StoreKind = HostConfig::StoreKind;

// A data directory holding SHOP built from kShopSchema, and the service over it; SHOP is a
// file in the directory, or (kind() kPostgres) a schema of a fresh database of the tests'
// PostgreSQL server.
class StoreTest : public ::testing::Test {
 protected:
  virtual StoreKind kind() const { return StoreKind::kSqlite; }
  // Where a database of the test's store lives.
  StoreLocation where(const std::string& name) const {
    // Goes by config_ and dir_, which SetUp fills in, so it gives a usable place only after that
    // point.
    if (config_.store == StoreKind::kPostgres)
      return StoreLocation::postgres(config_.pgConnInfo, name);
    return dir_ + "/" + name + ".db";
  }

  void SetUp() override {
    if (kind() == StoreKind::kPostgres) {
      // GTEST_SKIP leaves only this function. A derived SetUp has to check IsSkipped() itself, as
      // service_ is still null then.
      if (!postgresAvailable()) GTEST_SKIP() << "razud-host was built without libpq (libpq-dev)";
      razud::testing::PostgresServer* pg = razud::testing::PostgresServer::shared();
      if (!pg) GTEST_SKIP() << "no PostgreSQL server for the tests: "
                            << razud::testing::PostgresServer::whyNot();
      config_.store = StoreKind::kPostgres;
      // Each test gets a database of its own, so nothing is left over from the one before.
      config_.pgConnInfo = pg->freshDatabase("store");
      ASSERT_FALSE(config_.pgConnInfo.empty()) << "CREATE DATABASE failed";
    }
    dir_ = makeTempDir("data");
    config_.dataDir = dir_;
    config_.filesDir = dir_ + "/files";
    config_.logDir = dir_;
    config_.lockTimeoutMs = 150;
    std::filesystem::create_directory(config_.filesDir);
    std::string error;
    std::optional<Schema> schema = parseSchema(kShopSchema, &error);
    ASSERT_TRUE(schema) << error;
    // Hashing is slow on purpose: hash the test passwords once per test program.
    static std::vector<std::string> hashes;
    // The hashes are matched to passwords by position, which works because each test parses the
    // same schema text.
    if (hashes.empty())
      for (const PasswordEntry& p : schema->passwords)
        hashes.push_back(makePasswordHash(p.password, kMinPasswordIterations));
    for (size_t i = 0; i < schema->passwords.size(); ++i) schema->passwords[i].hash = hashes[i];
    // The database has to exist before a session opens it, and where() needs the directory and
    // store settings made above.
    Database::create(where("SHOP"), *schema);
    service_ = makeDatabaseService(config_);
  }
  // Also runs after a skip, when service_ is null and dir_ may be empty. The service is released
  // before its files are removed, and with the error code a failed removal does not throw out of
  // the tear-down.
  void TearDown() override {
    service_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::unique_ptr<Client> client(int number = 1) {
    return std::make_unique<Client>(*service_, number);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // open the client still comes back, with base id 0.
  std::unique_ptr<Client> writer(int mode = 4, int number = 1) {
    auto c = client(number);
    EXPECT_GT(c->open("SHOP", "WRITE", mode), 0);
    return c;
  }

  static Bytes customer(const std::string& no, const std::string& name, const std::string& city) {
    return cat({padded(no, 8), padded(name, 20), padded(city, 12)});
  }
  // The parts follow kOrderList, and together they make the 62 bytes of an ORDERS record. Change
  // one only with the other.
  static Bytes order(uint32_t no, const std::string& cust, int qty, uint32_t price, uint32_t date,
                     const std::string& note) {
    return cat({be32(no), padded(cust, 8), be16(static_cast<uint16_t>(qty)), packed8(price),
                be32(date), padded(note, 40)});
  }
  static constexpr const char* kOrderList = "ORDERNO,CUSTNO,QTY,PRICE,ODATE,NOTE;";

  std::string dir_;
  HostConfig config_;
  std::unique_ptr<DatabaseService> service_;
};

// The store's suite: every test runs on each store.
class StoreSuiteTest : public StoreTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  // Picks the store from the test's parameter, so StoreTest::SetUp needs no code of its own for
  // each suite.
  StoreKind kind() const override { return GetParam(); }
};

// GoogleTest puts this into the test's name, so it must be unique for each store and made only of
// letters, digits and underscores.
inline std::string storeName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kPostgres ? "PostgreSQL" : "SQLite";
}

// A TEST_P body runs only for suites instantiated like this, so each class derived from
// StoreSuiteTest needs the macro once. The names are written out in full so that it works from
// another namespace too.
#define RAZUD_STORE_SUITE(Suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite,                                                     \
                           ::testing::Values(::razud::host::store::testing::StoreKind::kSqlite, \
                                             ::razud::host::store::testing::StoreKind::kPostgres), \
                           ::razud::host::store::testing::storeName)

}  // namespace razud::host::store::testing
