// Test support for the relational layer of razud-host: a server on a free loopback port over the
// SHOP database, and relational request blocks built field by field as the kernel lays them out
// (prefix, field count, length slots, filler to a multiple of four, fields; raw option texts).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire/byte_codec.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host_test_client.h"
#include "store_test_support.h"

namespace razud::host::store::testing {

// One field of a relational request: a text (sent with its NUL) or counted bytes.
struct QeField {
  std::string bytes;
  // The NUL counts towards the field length, so text("SHOP") is 5 bytes and an empty text is still
  // a field of length 1.
  static QeField text(const std::string& t) { return {t + std::string(1, '\0')}; }
  static QeField counted(const std::string& b) { return {b}; }
  static QeField counted(const Bytes& b) { return {std::string(b.begin(), b.end())}; }
};

// Filler depends on the prefix and slots together. Four fields without a prefix take 2 + 8 = 10
// bytes, so two filler bytes put the first field at offset 12; with a one-word prefix the fields
// start at 16.
inline Bytes qeRequest(std::initializer_list<uint32_t> prefix, const std::vector<QeField>& fields) {
  Bytes b;
  for (uint32_t v : prefix) {
    Bytes w(4);
    storeLe32(w.data(), v);
    b.insert(b.end(), w.begin(), w.end());
  }
  // One 16-bit count and one 16-bit length per field, so a field must stay below 65536 bytes for
  // its slot to hold the true length.
  Bytes slots(2 + 2 * fields.size());
  storeLe16(slots.data(), static_cast<uint16_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i)
    storeLe16(slots.data() + 2 + 2 * i, static_cast<uint16_t>(fields[i].bytes.size()));
  b.insert(b.end(), slots.begin(), slots.end());
  while (b.size() % 4) b.push_back(0xCC);  // the filler's content is undefined
  for (const QeField& f : fields) b.insert(b.end(), f.bytes.begin(), f.bytes.end());
  return b;
}

// The five calls that send a raw option text after their prefix.
inline Bytes qeRaw(std::initializer_list<uint32_t> prefix, const std::string& options) {
  Bytes b;
  for (uint32_t v : prefix) {
    Bytes w(4);
    storeLe32(w.data(), v);
    b.insert(b.end(), w.begin(), w.end());
  }
  b.insert(b.end(), options.begin(), options.end());
  // The closing semicolon is added here, so callers pass options without it; empty options are
  // sent as a lone ";".
  b.push_back(';');
  return b;
}

// Reads a reply as a 92-byte head followed by data. The accessors check bounds, so a short or
// empty reply gives a marker value instead of an overread, and its status() is then nonzero.
struct QeReply {
  Bytes bytes;
  int32_t status() const { return static_cast<int32_t>(u32(0)); }
  uint32_t detail() const { return u32(4); }
  uint32_t count() const { return u32(12); }
  uint32_t dataLength() const { return u32(16); }
  uint32_t position() const { return u32(24); }
  uint32_t rowLength() const { return u32(48); }
  uint32_t baseId() const { return u32(52); }
  uint32_t u32(size_t at) const { return at + 4 <= bytes.size() ? loadLe32(bytes.data() + at) : 0xDEADBEEF; }
  uint16_t u16(size_t at) const { return at + 2 <= bytes.size() ? loadLe16(bytes.data() + at) : 0xDEAD; }
  std::string data() const {
    return bytes.size() < 92 ? std::string() : std::string(bytes.begin() + 92, bytes.end());
  }
};

// A relational client over one loopback connection.
class QeClient {
 public:
  explicit QeClient(uint16_t port) { ok_ = wire_.open(port); }
  bool ok() const { return ok_; }
  host::testing::TestClient& wire() { return wire_; }

  // Without a frame the reply stays empty. The size check is non-fatal, so the test is marked
  // failed but the caller still gets a reply it can query.
  QeReply call(uint16_t code, const Bytes& request) {
    QeReply r;
    auto frame = wire_.call(code, request);
    if (frame) r.bytes = frame->data;
    EXPECT_GE(r.bytes.size(), 92u) << "wire code " << code;
    return r;
  }
  QeReply connect(const std::string& db, const std::string& options, const std::string& user,
                  const std::string& password) {
    return call(4010, qeRequest({}, {QeField::text(db), QeField::text(options), QeField::text(user),
                                     QeField::text(password)}));
  }
  // Connects and opens a cursor; returns false when either fails.
  bool start(const std::string& options, const std::string& password) {
    // The connection must come first, because its id is the prefix of the cursor request. Both ids
    // are the first four data bytes of their replies, at offset 92; a failed cursor call leaves
    // connection set and cursor at its old value.
    QeReply c = connect("SHOP", options, "", password);
    if (c.status() != 0) return false;
    connection = c.u32(92);
    QeReply k = call(4100, qeRaw({connection}, "IABASEID"));
    if (k.status() != 0) return false;
    cursor = k.u32(92);
    baseId = k.baseId();
    return true;
  }
  // Does not touch the cursor member: the new id is at u32(92) of the reply, and the caller passes
  // it as cur to select or fetch.
  QeReply openCursor(const std::string& options = "") {
    return call(4100, qeRaw({connection}, options));
  }
  QeReply select(const std::string& tables, const std::string& columns,
                 const std::string& condition, uint32_t cur = 0) {
    // A cur of 0 stands for the cursor that start() opened, so a literal cursor id 0 cannot be
    // requested through this parameter.
    return call(4120, qeRequest({cur ? cur : cursor}, {QeField::text(""), QeField::text(tables),
                                                       QeField::text(columns),
                                                       QeField::text(condition)}));
  }
  QeReply fetch(uint32_t rows, const std::string& options = "", uint32_t cur = 0) {
    return call(4060, qeRaw({cur ? cur : cursor, rows}, options));
  }
  QeReply fetchKeys(const std::string& options, uint32_t number) {
    return call(4070, qeRaw({cursor, number}, options));
  }
  // The statement goes as counted bytes, so its length slot is the plain string size with no NUL,
  // unlike the two empty texts before it.
  QeReply command(const std::string& statement) {
    return call(4005, qeRequest({connection}, {QeField::text(""), QeField::text(""),
                                               QeField::counted(statement)}));
  }
  // Sends the head of the failed reply back, followed by one empty text field. The reply must hold
  // at least 92 bytes, since the head is copied without a check.
  QeReply errorText(const QeReply& failed) {
    Bytes b(failed.bytes.begin(), failed.bytes.begin() + 92);
    // Built apart from the head, yet alignment holds because 92 is a multiple of four: 2 + 2 slot
    // bytes need no filler, and the NUL brings the whole request to 97 bytes.
    Bytes rest = qeRequest({}, {QeField::text("")});
    b.insert(b.end(), rest.begin(), rest.end());
    return call(4040, b);
  }
  QeReply lengths(const std::string& table, const std::string& columns) {
    return call(4280, qeRequest({connection}, {QeField::text(table), QeField::text(columns)}));
  }
  QeReply insert(const Bytes& record, const std::string& options, const std::string& table,
                 const std::string& columns) {
    // The record is counted, so it may contain zero bytes and gets no NUL appended.
    return call(4080, qeRequest({connection}, {QeField::counted(record), QeField::text(options),
                                               QeField::text(table), QeField::text(columns)}));
  }

  uint32_t connection = 0;
  uint32_t cursor = 0;
  uint32_t baseId = 0;

 private:
  host::testing::TestClient wire_;
  bool ok_ = false;
};

// SHOP with five customers and six orders, served on a free loopback port; every test runs on
// each store (RAZUD_STORE_SUITE).
class RelationalTest : public StoreTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  StoreKind kind() const override { return GetParam(); }
  void SetUp() override {
    // These limits are set before the base SetUp runs, so it already sees them in config_.
    config_.maxCursors = 4;
    config_.maxResultRows = 200;
    config_.pgPoolConnections = 4;
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here; server_ then stays null and TearDown leaves the server steps out.
    if (IsSkipped() || HasFatalFailure()) return;
    auto w = writer();
    for (const auto& [no, name, city] : kCustomers)
      ASSERT_EQ(w->put("CUSTOMERS", "@;", customer(no, name, city)).condition(), 0);
    // Tests can rely on the overlaps in these rows: C1 and C4 have two orders each, C5 has none,
    // orders 3 and 4 share a date, and order 6 has an empty text.
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(1, "C1", 5, 1250, 20260105, "RED CHAIR")).condition(), 0);
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(2, "C1", 1, 990, 20260106, "BLUE TABLE")).condition(), 0);
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(3, "C2", 7, 15, 20260107, "RED LAMP")).condition(), 0);
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(4, "C3", 2, 400, 20260107, "GREEN CHAIR")).condition(), 0);
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(5, "C4", 9, 77, 20260201, "RED TABLE")).condition(), 0);
    ASSERT_EQ(w->put("ORDERS", kOrderList, order(6, "C4", 3, 5000, 20260202, "")).condition(), 0);
    w->finish();
    // Port 0 lets the system pick a free port; clients learn the real one from server_->port().
    config_.port = 0;
    server_ = std::make_unique<Server>(config_, service_.get(), logger_);
    // start() reports failure as a text, empty on success. It completes before the thread begins,
    // so no client asks for the port too early.
    ASSERT_EQ(server_->start(), "");
    thread_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    if (server_) {
      // stop() has to precede join(), which waits until run() returns. The server goes before the
      // base TearDown because it was given a raw pointer to service_.
      server_->stop();
      thread_.join();
      server_.reset();
    }
    StoreTest::TearDown();
  }
  // Each call opens a connection of its own. The checks are non-fatal, so a client comes back even
  // when its start failed.
  std::unique_ptr<QeClient> reader() {
    auto c = std::make_unique<QeClient>(server_->port());
    EXPECT_TRUE(c->ok());
    EXPECT_TRUE(c->start("READ", "LOOK"));
    return c;
  }
  std::unique_ptr<QeClient> changer() {
    auto c = std::make_unique<QeClient>(server_->port());
    EXPECT_TRUE(c->ok());
    EXPECT_TRUE(c->start("WRITE", "WRITE"));
    return c;
  }

  struct CustomerRow {
    const char* no;
    const char* name;
    const char* city;
  };
  // Three customers share OSLO and two share the surname SMITH, which gives conditions more than
  // one match.
  static constexpr CustomerRow kCustomers[] = {{"C1", "ANNA SMITH", "OSLO"},
                                               {"C2", "BO LUND", "BERGEN"},
                                               {"C3", "CARL SMITH", "OSLO"},
                                               {"C4", "DORA NILSEN", "TROMSO"},
                                               {"C5", "EVA BERG", "OSLO"}};
  // The sum 8 + 20 + 12 of the column widths; it must change along with the record layout.
  static constexpr int kCustomerLength = 40;  // CUSTNO X8, NAME X20, CITY U12

  // Discards every message, and is declared before server_ so that it is destroyed after it.
  Logger logger_{[](std::string_view) {}};
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace razud::host::store::testing
