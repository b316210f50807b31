// The database service behind the real server: requests over a loopback connection, framed and
// compressed as the kernel sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "host/common/logger.h"
#include "host/server/server.h"
#include "host_test_client.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

// Puts the store fixture's service behind a Server that runs on its own thread, so requests travel
// through a real connection. StoreTest::SetUp builds the database and service_ first; the server
// is then started with a raw pointer to that service, and taken down in the reverse order. Tests
// connect to server_->port() with a bare TestClient or through WireSession, which keeps the base
// id between calls.
class ServedStoreTest : public StoreSuiteTest {
 protected:
  // A skip or fatal failure in StoreTest::SetUp only returns from that function, so it is checked
  // here; going on would start a server with a null service_. Port 0 asks the system for a free
  // port, which tests read back through port().
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config_.port = 0;
    server_ = std::make_unique<Server>(config_, service_.get(), logger_);
    ASSERT_EQ(server_->start(), "");
    thread_ = std::thread([this] { server_->run(); });
  }
  // The thread must be joined before server_ is destroyed, and server_ must go before the base
  // frees service_. After a skipped set-up server_ is null and the thread is not joinable, hence
  // the two checks.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    StoreTest::TearDown();
  }
  Logger logger_{[](std::string_view) {}};
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

TEST_P(ServedStoreTest, OpenPutFindAndGetOverTheWire) {
  host::testing::TestClient wire;
  ASSERT_TRUE(wire.open(server_->port()));
  Block open(138);
  open.text(2, "SHOP;").text(128, "WRITE;").i16(136, 4);
  auto opened = wire.call(1170, open.bytes(), true);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->condition(), 0);
  // Data starts at byte 42, after the status area; its first word is the base id that later
  // requests carry at offset 0.
  uint16_t base = loadLe16(opened->data.data() + 42);
  auto withBase = [&](size_t fixed) {
    Block b(fixed);
    b.i16(0, base).text(2, "SHOP;");
    return b;
  };
  // 162 is the list length (2 for "@;") and 164 the data length: 8 + 20 + 12 = 40 bytes.
  Block put = withBase(166);
  Bytes record = cat({padded("C1", 8), padded("ANNA SMITH", 20), padded("OSLO", 12)});
  put.text(128, "CUSTOMERS;")
      .i16(160, 1)
      .i16(162, 2)
      .i16(164, 40)
      .append(std::string("@;"), false)
      .append(record, false);
  auto stored = wire.call(1190, put.bytes(), true);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->condition(), 0);
  // The keyword is one word of the stored name ANNA SMITH; offset 22 of the status area holds the
  // number of hits.
  Block find = withBase(194);
  find.text(128, "CUSTOMERS;").i16(160, 1).text(162, "NAME;").append(std::string("SMITH "), false);
  auto found = wire.call(1050, find.bytes(), true);
  ASSERT_TRUE(found);
  EXPECT_EQ(static_cast<int32_t>(loadLe32(found->data.data() + 22)), 1);
  Block get = withBase(202);
  // "CITY;" has five characters, so it is sent with one blank and declared as 6; the key is
  // declared as its full 8 bytes. The reply is OSLO without the blanks that fill the 12-byte
  // field.
  get.text(128, "CUSTOMERS;").i16(192, 7).i16(194, 6).i16(196, 8).i16(198, 3).i16(200, 0);
  get.append(std::string("CITY;"), true).append(padded("C1", 8), false);
  auto got = wire.call(1070, get.bytes(), true);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->condition(), 0);
  EXPECT_EQ(std::string(got->data.begin() + 42, got->data.end()), "OSLO");
  // Ten bytes are less than the fixed part, so the request is refused, but the connection stays
  // open: the next call still gets a reply.
  auto bad = wire.call(1070, Bytes(10, ' '));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->condition(), -2);
  EXPECT_TRUE(wire.call(1020, withBase(162).i16(160, 1).bytes()));
}

// A session over the wire: the requests of the store tests' client, framed.
class WireSession {
 public:
  explicit WireSession(uint16_t port) { EXPECT_TRUE(wire_.open(port)); }
  // INT16_MIN stands for no reply, or one too short for a status area. last_ then keeps the reply
  // before it.
  int16_t call(uint16_t wireCode, const Bytes& request) {
    auto reply = wire_.call(wireCode, request, true);
    if (!reply || reply->data.size() < 42) return INT16_MIN;
    last_ = reply->data;
    return reply->condition();
  }
  int16_t open(const std::string& password, int mode) {
    Block b(138);
    b.text(2, "SHOP;").text(128, field(password)).i16(136, mode);
    int16_t c = call(1170, b.bytes());
    if (c == 0) base_ = loadLe16(last_.data() + 42);
    return c;
  }
  Block withBase(size_t fixed) const {
    Block b(fixed);
    b.i16(0, base_).text(2, "SHOP;");
    return b;
  }
  int16_t transaction(uint16_t wireCode, int mode) {
    return call(wireCode, withBase(134).i16(128, 0).i16(130, mode).i16(132, 0).bytes());
  }
  int16_t put(const Bytes& customer) {
    Block b = withBase(166);
    b.text(128, "CUSTOMERS;").i16(160, 1).i16(162, 2).i16(164, static_cast<int>(customer.size()));
    b.append(std::string("@;"), false).append(customer, false);
    return call(1190, b.bytes());
  }
  host::testing::TestClient& wire() { return wire_; }

 private:
  host::testing::TestClient wire_;
  int base_ = 0;
  Bytes last_;
};

// A transaction may keep the write lock past TransactionHoldMs only while nobody waits for it;
// when someone does, it is rolled back whole and its connection closed, and the waiting put goes
// through.
TEST_P(ServedStoreTest, ATransactionHoldingTheWriteLockTooLongWhileOthersWaitIsRolledBack) {
  // The set-up's server already runs with the earlier hold time, so service and server are both
  // rebuilt. The thread is joined first because it may still be using the old service.
  server_->stop();
  thread_.join();
  config_.transactionHoldMs = 300;
  service_ = makeDatabaseService(config_);
  server_ = std::make_unique<Server>(config_, service_.get(), logger_);
  ASSERT_EQ(server_->start(), "");
  thread_ = std::thread([this] { server_->run(); });

  WireSession alone(server_->port());
  ASSERT_EQ(alone.open("WRITE", 4), 0);
  ASSERT_EQ(alone.transaction(1005, 1), 0);
  ASSERT_EQ(alone.put(customer("C1", "A", "X")), 0);
  // 600 ms is twice the hold limit set above.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(alone.transaction(1035, 1), 0);  // nobody waited: it commits

  WireSession holder(server_->port());
  ASSERT_EQ(holder.open("WRITE", 4), 0);
  ASSERT_EQ(holder.transaction(1005, 1), 0);
  ASSERT_EQ(holder.put(customer("C2", "B", "X")), 0);
  // This client calls service_ directly on the test's thread, so its put competes with the wire
  // session for the write lock and succeeds only once the holder's transaction is gone.
  auto waiter = writer(4, 7);
  EXPECT_EQ(waiter->put("CUSTOMERS", "@;", customer("C3", "C", "X")).condition(), 0);
  EXPECT_TRUE(holder.wire().closedByServer(2000));
  Answer counted = waiter->command("COUNT CUSTOMERS;");
  ASSERT_EQ(counted.condition(), 0);
  EXPECT_EQ(std::stoll(counted.text(44, counted.length())), 2);  // C1, C3; C2 went with its transaction
}

RAZUD_STORE_SUITE(ServedStoreTest);

}  // namespace
}  // namespace razud::host::store::testing
