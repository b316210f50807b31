// Several razud-host processes over one PostgreSQL store: locks that hold across them, writes of
// many clients that keep chains, automatic masters and keyword indexes right, a host killed
// while it writes, a store that goes away and comes back, and the copy between stores.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "host_test_client.h"
#include "relational_test_support.h"
#include "store_test_support.h"
#include "host/store/tools.h"
#include "platform/testing/child_process.h"

namespace razud::host::store::testing {
namespace {

constexpr int16_t kNoReply = 32767;  // the connection broke before a reply came
constexpr const char* kOrderListText = "ORDERNO,CUSTNO,QTY,PRICE,ODATE,NOTE;";

std::unique_ptr<Client> wireClient(uint16_t port) {
  auto wire = std::make_shared<host::testing::TestClient>();
  if (!wire->open(port)) return nullptr;
  return std::make_unique<Client>([wire](uint16_t code, const Bytes& request) {
    Answer a;
    auto reply = wire->connected() ? wire->call(code, request) : std::nullopt;
    if (!reply || reply->data.size() < 42) {
      wire->close();
      a.bytes.assign(42, 0);
      storeLe16(a.bytes.data(), static_cast<uint16_t>(kNoReply));
      return a;
    }
    a.bytes = reply->data;
    return a;
  });
}

std::string runOutput(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class MultiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgresAvailable()) GTEST_SKIP() << "razud-host was built without libpq (libpq-dev)";
    pg_ = ownServer_ ? razud::testing::PostgresServer::own()
                     : razud::testing::PostgresServer::shared();
    if (!pg_) GTEST_SKIP() << "no PostgreSQL server: " << razud::testing::PostgresServer::whyNot();
    connInfo_ = pg_->freshDatabase("hosts");
    ASSERT_FALSE(connInfo_.empty());
    dir_ = makeTempDir("hosts");
    std::string error;
    std::optional<Schema> schema = parseSchema(kShopSchema, &error);
    ASSERT_TRUE(schema) << error;
    Database::create(StoreLocation::postgres(connInfo_, "SHOP"), *schema);
  }
  void TearDown() override {
    for (pid_t pid : hosts_) razud::testing::stopProgram(pid);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string writeIni(const std::string& name, uint16_t port, uint32_t lockTimeoutMs,
                       uint32_t holdMs) {
    std::string path = dir_ + "/" + name + ".ini";
    std::ofstream ini(path);
    ini << "[Server]\nAddress=127.0.0.1\nPort=" << port << "\nStore=postgresql\nPgConnInfo="
        << connInfo_ << "\nDataDir=" << dir_ << "\nLockTimeoutMs=" << lockTimeoutMs
        << "\nMaxConnections=64\nTransactionHoldMs=" << holdMs << "\n";
    return path;
  }
  // Starts a host on a free port; its port (0 when it did not come up).
  uint16_t startHost(uint32_t lockTimeoutMs = 3000, uint32_t holdMs = 0) {
    uint16_t port = host::testing::freeLoopbackPort();
    std::string ini = writeIni("host" + std::to_string(hosts_.size()), port, lockTimeoutMs, holdMs);
    pid_t pid = razud::testing::startProgram({razud::testing::hostExecutable(), "--config", ini});
    if (pid <= 0) return 0;
    hosts_.push_back(pid);
    for (int i = 0; i < 200; ++i) {
      host::testing::TestClient probe;
      if (probe.connect(port)) return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return 0;
  }
  std::unique_ptr<Client> opened(uint16_t port, int mode = 1) {
    auto c = wireClient(port);
    if (!c) return nullptr;
    if (c->open("SHOP", "WRITE", mode) <= 0) return nullptr;
    return c;
  }
  static int64_t count(Client& c, const std::string& set) {
    Answer a = c.command("COUNT " + set + ";");
    EXPECT_EQ(a.condition(), 0);
    return a.condition() == 0 ? std::stoll(a.text(44, a.length())) : -1;
  }
  static Bytes order(uint32_t no, const std::string& cust, uint32_t date, const std::string& note) {
    return cat({be32(no), padded(cust, 8), be16(1), packed8(1), be32(date), padded(note, 40)});
  }
  static Bytes le32(uint32_t v) {
    Bytes b(4);
    storeLe32(b.data(), v);
    return b;
  }

  struct Entry {
    std::string cust;
    uint32_t date = 0;
    std::string note;
  };
  // Every entry of ORDERS by order number, read through c.
  static std::map<uint32_t, Entry> readOrders(Client& c) {
    std::map<uint32_t, Entry> out;
    for (Answer a = c.getSet("ORDERS", 2, 200, "ORDERNO,CUSTNO,ODATE,NOTE;"); a.u32(42) > 0;
         a = c.getSet("ORDERS", 2, 200, "ORDERNO,CUSTNO,ODATE,NOTE;")) {
      for (uint32_t i = 0; i < a.u32(42); ++i) {
        const uint8_t* row = a.bytes.data() + 46 + 56 * i;
        Entry e{std::string(reinterpret_cast<const char*>(row + 4), 8), loadBe32(row + 12),
                std::string(reinterpret_cast<const char*>(row + 16), 40)};
        out[loadBe32(row)] = e;
      }
    }
    return out;
  }
  // Chains, automatic masters and keyword indexes agree with these entries.
  static void expectConsistent(Client& c, const std::map<uint32_t, Entry>& orders,
                               const std::vector<std::string>& words) {
    std::map<std::string, int> perCustomer;
    std::map<uint32_t, int> perDate;
    std::map<std::string, int> perWord;
    for (const auto& [no, e] : orders) {
      perCustomer[e.cust]++;
      perDate[e.date]++;
      for (const std::string& w : words)
        if (e.note.find(w) != std::string::npos) perWord[w]++;
    }
    for (const auto& [cust, n] : perCustomer) {
      Answer f = c.find("ORDERS", "CUSTNO", 1, Bytes(cust.begin(), cust.end()));
      EXPECT_EQ(f.count(), n) << cust;
      int walked = 0;
      for (Answer g = c.get("ORDERS", 5, "CUSTNO;"); g.condition() == 0;
           g = c.get("ORDERS", 5, "CUSTNO;"))
        ++walked;
      EXPECT_EQ(walked, n) << cust;
    }
    EXPECT_EQ(count(c, "DATES"), static_cast<int64_t>(perDate.size()));
    for (const auto& [date, n] : perDate)
      EXPECT_EQ(c.find("ORDERS", "ODATE", 1, be32(date)).count(), n) << date;
    for (const std::string& w : words)
      EXPECT_EQ(c.tvnFind("ORDERS", "NOTE", 1, w + " ").hits(), perWord[w]) << w;
  }

  bool ownServer_ = false;  // the test stops the server: not the run's shared one
  razud::testing::PostgresServer* pg_ = nullptr;
  std::string connInfo_;
  std::string dir_;
  std::vector<pid_t> hosts_;
};

// For the tests that stop PostgreSQL and start it again.
class MultiHostOwnServerTest : public MultiHostTest {
 protected:
  MultiHostOwnServerTest() { ownServer_ = true; }
};

const std::vector<std::string> kWords = {"RED", "BLUE", "GIFT", "FAST", "LATE"};

TEST_F(MultiHostTest, ALockHeldThroughOneHostBlocksTheOther) {
  uint16_t a = startHost(400), b = startHost(400);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  auto x = opened(a), y = opened(b);
  ASSERT_TRUE(x && y);
  ASSERT_EQ(x->lock(4, "CUSTOMERS;").condition(), 0);
  EXPECT_EQ(y->lock(4, "CUSTOMERS;").condition(), 20);  // conditional: refused at once
  EXPECT_EQ(y->lock(3, "CUSTOMERS;").condition(), 26);  // waits LockTimeoutMs, then gives up
  EXPECT_EQ(y->lock(4, "ORDERS;").condition(), 0);      // another set is free
  EXPECT_EQ(x->lock(4, "ORDERS;").condition(), 20);
  ASSERT_EQ(y->lockRecords(102, "CUSTOMERS", {7}).condition(), 20);  // inside x's set lock
  x->unlock();
  EXPECT_EQ(y->lock(4, "CUSTOMERS;").condition(), 0);
  // A session that ends gives its locks up on every host (once its host sees it end).
  y.reset();
  auto start = std::chrono::steady_clock::now();
  int16_t again = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) &&
         (again = x->lock(4, "ORDERS;").condition()) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(x->lock(4, "CUSTOMERS;").condition(), 0);
}

// The write lock's watchdog sees waiters of every host: a transaction through one host that
// keeps the lock past TransactionHoldMs while a put through the other waits is rolled back and
// its connection closed, and the put goes through.
TEST_F(MultiHostTest, AWriterThatHoldsTooLongIsEndedForAWaiterOfAnotherHost) {
  uint16_t a = startHost(3000, 300), b = startHost(3000, 300);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  auto holder = opened(a, 4), waiter = opened(b, 4);
  ASSERT_TRUE(holder && waiter);
  ASSERT_EQ(holder->begin().condition(), 0);
  Bytes record = cat({padded("C1", 8), padded("HELD", 20), padded("OSLO", 12)});
  ASSERT_EQ(holder->put("CUSTOMERS", "@;", record).condition(), 0);
  Bytes other = cat({padded("C2", 8), padded("WAITED", 20), padded("OSLO", 12)});
  EXPECT_EQ(waiter->put("CUSTOMERS", "@;", other).condition(), 0);
  EXPECT_EQ(holder->end().condition(), kNoReply);  // its connection was closed
  EXPECT_EQ(count(*waiter, "CUSTOMERS"), 1);        // C2 only: C1 went with its transaction
}

// Lock waits across hosts are served in the order they came: with a set lock held through host
// A, a request through host B queues first and one through A second; when the holder lets go,
// B's request is granted, and A's only once B's lock goes. A waiter whose host dies leaves the
// queue, and the one behind it gets the lock.
TEST_F(MultiHostTest, LockWaitsAcrossHostsAreServedInTheOrderTheyCame) {
  uint16_t a = startHost(8000), b = startHost(8000);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  Connection table(StoreLocation::postgres(connInfo_, "razud"), false, 2000);
  auto queued = [&](int64_t n) {  // waits until n requests are in the queue
    for (int i = 0; i < 400; ++i) {
      Statement q(table, "SELECT count(DISTINCT ticket) FROM razud.locks WHERE ticket > 0");
      if (q.step() && q.int64(0) == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto holder = opened(a), first = opened(b), second = opened(a);
  ASSERT_TRUE(holder && first && second);
  ASSERT_EQ(holder->lock(4, "CUSTOMERS;").condition(), 0);
  std::atomic<int> granted{0};
  int firstPlace = 0, secondPlace = 0;
  std::thread firstWaits([&] {
    EXPECT_EQ(first->lock(3, "CUSTOMERS;").condition(), 0);
    firstPlace = ++granted;
  });
  ASSERT_TRUE(queued(1));
  std::thread secondWaits([&] {
    EXPECT_EQ(second->lock(3, "CUSTOMERS;").condition(), 0);
    secondPlace = ++granted;
  });
  ASSERT_TRUE(queued(2));
  holder->unlock();
  firstWaits.join();
  EXPECT_EQ(firstPlace, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(granted.load(), 1) << "the later request went before the earlier one's lock was gone";
  first->unlock();
  secondWaits.join();
  EXPECT_EQ(secondPlace, 2);

  // second holds the lock now; a waiter of B queues, then one of A behind it; B dies.
  auto doomed = opened(b), last = opened(a);
  ASSERT_TRUE(doomed && last);
  std::thread doomedWaits([&] { EXPECT_EQ(doomed->lock(3, "CUSTOMERS;").condition(), kNoReply); });
  ASSERT_TRUE(queued(1));
  std::atomic<int16_t> lastGot{-1};
  std::thread lastWaits([&] { lastGot = last->lock(3, "CUSTOMERS;").condition(); });
  ASSERT_TRUE(queued(2));
  razud::testing::killProgram(hosts_[1]);
  hosts_.erase(hosts_.begin() + 1);
  doomedWaits.join();
  second->unlock();
  lastWaits.join();
  EXPECT_EQ(lastGot.load(), 0) << "the dead host's waiter kept its place";
}

// A host whose lock connection is dropped writes its locks again under the new connection (at
// its next lock request), except one that another host was granted in between: the table never
// shows two holders of one lock, and the session that lost it is told at its next request of
// the database (888/7), after which it holds no locks there.
TEST_F(MultiHostTest, LocksAreWrittenAgainWhenTheLockConnectionIsReplaced) {
  uint16_t a = startHost(300), b = startHost(300);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  Connection table(StoreLocation::postgres(connInfo_, "razud"), false, 2000);
  auto x = opened(a), other = opened(a), y = opened(b);
  ASSERT_TRUE(x && other && y);
  ASSERT_EQ(x->lock(4, "CUSTOMERS;").condition(), 0);
  ASSERT_EQ(x->lock(4, "ORDERS;").condition(), 0);
  {
    Statement drop(table,
                   "SELECT pg_terminate_backend(holder::integer, 5000) FROM"
                   " (SELECT DISTINCT holder FROM razud.locks) h");
    ASSERT_TRUE(drop.step());
  }
  EXPECT_EQ(y->lock(4, "ORDERS;").condition(), 0);       // meanwhile A's rows count for nothing
  EXPECT_EQ(other->lock(4, "DATES;").condition(), 0);    // A's next request writes them again
  EXPECT_EQ(y->lock(4, "CUSTOMERS;").condition(), 20);   // x's lock holds again
  Statement orders(table, "SELECT count(*) FROM razud.locks WHERE kind = 1 AND set_number = 3");
  ASSERT_TRUE(orders.step());
  EXPECT_EQ(orders.int64(0), 1) << "ORDERS is in the table for one holder only";
  orders.reset();
  Answer told = x->lock(4, "DATES;");
  EXPECT_EQ(told.condition(), 888);
  EXPECT_EQ(told.secondary(), 7);
  EXPECT_EQ(y->lock(4, "CUSTOMERS;").condition(), 0) << "x holds no locks of the database now";
  EXPECT_EQ(x->lock(4, "DATES;").condition(), 20) << "told once; other holds DATES";
}

TEST_F(MultiHostTest, SixteenClientsOnTwoHostsLeaveWhatWasAcknowledged) {
  uint16_t ports[2] = {startHost(), startHost()};
  ASSERT_NE(ports[0], 0);
  ASSERT_NE(ports[1], 0);
  constexpr int kClients = 16, kCustomers = 5;
  {
    auto c = opened(ports[0], 4);
    ASSERT_TRUE(c);
    for (int i = 1; i <= kCustomers; ++i)
      ASSERT_EQ(c->put("CUSTOMERS", "@;", cat({padded("C" + std::to_string(i), 8), padded("N", 20),
                                                padded("X", 12)}))
                    .condition(),
                0);
  }
  std::mutex modelMutex;
  std::map<uint32_t, Entry> model;  // acknowledged writes
  std::atomic<int> failures{0}, changes{0};
  std::string firstFailure;
  auto failed = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(modelMutex);
    if (failures++ == 0) firstFailure = what;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<std::thread> threads;
  for (int s = 0; s < kClients; ++s) {
    threads.emplace_back([&, s] {
      auto c = opened(ports[s % 2]);
      if (!c) return failed("open");
      std::mt19937 random(static_cast<unsigned>(s));
      std::map<uint32_t, std::pair<uint32_t, Entry>> mine;  // recno -> order number, entry
      // Five changes at least, however slow the machine, then more until the deadline.
      for (uint32_t i = 0; i < 5 || std::chrono::steady_clock::now() < deadline; ++i) {
        if (int cond = c->lock(3, "ORDERS;").condition()) return failed("lock " + std::to_string(cond));
        unsigned r = random() % 100;
        if (mine.empty() || r < 60) {
          uint32_t no = static_cast<uint32_t>(s) * 1000000 + i;
          Entry e{"C" + std::to_string(1 + random() % kCustomers), static_cast<uint32_t>(20260100 + random() % 6),
                  kWords[random() % kWords.size()] + " " + kWords[random() % kWords.size()]};
          Answer p = c->put("ORDERS", kOrderListText, order(no, e.cust, e.date, e.note));
          if (p.condition() != 0) return failed("put " + std::to_string(p.condition()));
          e.cust.resize(8, ' ');
          e.note.resize(40, ' ');
          mine[p.recno()] = {no, e};
          std::lock_guard<std::mutex> g(modelMutex);
          model[no] = e;
        } else {
          auto it = std::next(mine.begin(), static_cast<long>(random() % mine.size()));
          if (int cond = c->get("ORDERS", 4, "@;", le32(it->first)).condition())
            return failed("directed read " + std::to_string(cond));
          if (r < 80) {
            std::string note = kWords[random() % kWords.size()];
            if (int cond = c->update("ORDERS", "NOTE;", padded(note, 40)).condition())
              return failed("update " + std::to_string(cond));
            note.resize(40, ' ');
            it->second.second.note = note;
            std::lock_guard<std::mutex> g(modelMutex);
            model[it->second.first].note = note;
          } else {
            if (int cond = c->remove("ORDERS").condition())
              return failed("delete " + std::to_string(cond));
            std::lock_guard<std::mutex> g(modelMutex);
            model.erase(it->second.first);
            mine.erase(it);
          }
        }
        ++changes;
        if (int cond = c->unlock().condition()) return failed("unlock " + std::to_string(cond));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0) << firstFailure;
  EXPECT_GT(changes.load(), kClients * 4);

  for (uint16_t port : ports) {
    auto c = opened(port, 5);
    ASSERT_TRUE(c);
    std::map<uint32_t, Entry> stored = readOrders(*c);
    ASSERT_EQ(stored.size(), model.size());
    for (const auto& [no, e] : model) {
      auto it = stored.find(no);
      ASSERT_NE(it, stored.end()) << "order " << no << " was acknowledged but is gone";
      EXPECT_EQ(it->second.cust, e.cust) << no;
      EXPECT_EQ(it->second.date, e.date) << no;
      EXPECT_EQ(it->second.note, e.note) << no;
    }
    expectConsistent(*c, stored, kWords);
  }
}

TEST_F(MultiHostTest, AKilledHostLosesNothingAcknowledgedAndItsLocksGo) {
  uint16_t doomed = startHost(), survivor = startHost();
  ASSERT_NE(doomed, 0);
  ASSERT_NE(survivor, 0);
  {
    auto c = opened(survivor, 4);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->put("CUSTOMERS", "@;", cat({padded("C1", 8), padded("N", 20), padded("X", 12)}))
                  .condition(),
              0);
  }
  auto holder = opened(doomed);
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->lock(4, "CUSTOMERS;").condition(), 0);

  std::mutex modelMutex;
  std::set<uint32_t> acknowledged, inFlight;
  std::atomic<bool> killed{false}, stop{false};
  std::atomic<int> survivorFailures{0}, survivorPuts{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < 8; ++s) {
    threads.emplace_back([&, s] {
      bool onSurvivor = s % 2 == 1;
      auto c = opened(onSurvivor ? survivor : doomed);
      if (!c) {
        ++survivorFailures;
        return;
      }
      for (uint32_t i = 0; !stop; ++i) {
        uint32_t no = static_cast<uint32_t>(s) * 1000000 + i;
        {
          std::lock_guard<std::mutex> g(modelMutex);
          inFlight.insert(no);
        }
        bool ok = c->lock(3, "ORDERS;").condition() == 0 && c->begin().condition() == 0 &&
                  c->put("ORDERS", kOrderListText, order(no, "C1", 20260101 + i % 3, "KILL"))
                          .condition() == 0 &&
                  c->end(1).condition() == 0;
        c->unlock();
        if (!ok) {
          if (onSurvivor) ++survivorFailures;
          if (onSurvivor || killed) return;
          continue;
        }
        if (onSurvivor) ++survivorPuts;
        std::lock_guard<std::mutex> g(modelMutex);
        inFlight.erase(no);
        acknowledged.insert(no);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  razud::testing::killProgram(hosts_[0]);
  hosts_.erase(hosts_.begin());
  killed = true;
  int putsAtKill = survivorPuts.load();

  // The dead host's lock goes within a few seconds.
  auto asker = opened(survivor);
  ASSERT_TRUE(asker);
  auto start = std::chrono::steady_clock::now();
  bool granted = false;
  while (!granted && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    granted = asker->lock(4, "CUSTOMERS;").condition() == 0;
    if (!granted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(granted) << "the killed host's lock was still held after 5 s";
  asker->unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(survivorFailures.load(), 0);
  EXPECT_GT(survivorPuts.load(), putsAtKill) << "the other host stopped serving";

  auto c = opened(survivor, 5);
  ASSERT_TRUE(c);
  std::map<uint32_t, Entry> stored = readOrders(*c);
  for (uint32_t no : acknowledged) EXPECT_TRUE(stored.count(no)) << "acknowledged order " << no;
  for (const auto& [no, e] : stored)
    EXPECT_TRUE(acknowledged.count(no) || inFlight.count(no)) << "order " << no << " came from nowhere";
  expectConsistent(*c, stored, {"KILL"});
}

TEST_F(MultiHostOwnServerTest, AStoreThatGoesAwayIsReportedAndTheHostReconnects) {
  uint16_t port = startHost();
  ASSERT_NE(port, 0);
  auto c = opened(port, 4);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->put("CUSTOMERS", "@;", cat({padded("C1", 8), padded("N", 20), padded("X", 12)}))
                .condition(),
            0);
  ASSERT_TRUE(pg_->stopNow());
  Answer down = c->get("CUSTOMERS", 7, "@;", padded("C1", 8));
  EXPECT_EQ(down.condition(), 888);
  EXPECT_EQ(down.secondary(), 7);
  auto other = wireClient(port);
  ASSERT_TRUE(other);
  Answer refused = other->openAnswer("SHOP", "WRITE", 4);
  EXPECT_EQ(refused.condition(), 888);
  EXPECT_EQ(refused.secondary(), 7);
  ASSERT_TRUE(pg_->startAgain());
  Answer up = c->get("CUSTOMERS", 7, "@;", padded("C1", 8));
  EXPECT_EQ(up.condition(), 0) << "the host did not reconnect";
  EXPECT_EQ(c->put("CUSTOMERS", "@;", cat({padded("C2", 8), padded("N", 20), padded("X", 12)}))
                .condition(),
            0);
  EXPECT_GT(other->open("SHOP", "WRITE", 4), 0);
}

// Relational connections through two hosts over one store: a change through one is seen
// through the other once it is committed, a relational transaction's work is its own until its
// commit, a reading transaction keeps one snapshot, and a store that goes away gives 888/7
// until it is back, without a restart of the host.
TEST_F(MultiHostOwnServerTest, RelationalCallsOfTwoHostsShareTheStore) {
  uint16_t first = startHost(), second = startHost();
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  QeClient writer(first), reader(second);
  ASSERT_TRUE(writer.ok() && reader.ok());
  ASSERT_TRUE(writer.start("WRITE", "WRITE"));
  ASSERT_TRUE(reader.start("READ", "LOOK"));
  auto insert = [&](const std::string& no) {
    return writer.command("INSERT INTO CUSTOMERS (CUSTNO, NAME, CITY) VALUES ('" + no +
                          "', 'N', 'OSLO')").status();
  };
  auto inOslo = [](QeClient& qe) { return qe.select("CUSTOMERS", "CUSTNO", "CITY = 'OSLO'").count(); };
  auto transaction = [](QeClient& qe, uint16_t code) {
    return qe.call(code, qeRequest({qe.connection}, {QeField::text("")})).status();
  };
  ASSERT_EQ(insert("C1"), 0);
  EXPECT_EQ(inOslo(reader), 1u);

  ASSERT_EQ(transaction(writer, 4340), 0);
  ASSERT_EQ(insert("C2"), 0);
  EXPECT_EQ(inOslo(writer), 2u);
  EXPECT_EQ(inOslo(reader), 1u) << "uncommitted work seen through the other host";
  ASSERT_EQ(transaction(writer, 4370), 0);
  EXPECT_EQ(inOslo(reader), 2u);

  ASSERT_EQ(transaction(reader, 4340), 0);
  EXPECT_EQ(inOslo(reader), 2u);
  ASSERT_EQ(insert("C3"), 0);
  EXPECT_EQ(inOslo(reader), 2u) << "a reading transaction left its snapshot";
  ASSERT_EQ(transaction(reader, 4360), 0);
  EXPECT_EQ(inOslo(reader), 3u);

  ASSERT_EQ(transaction(writer, 4340), 0);
  ASSERT_EQ(insert("C9"), 0);
  ASSERT_TRUE(pg_->stopNow());
  QeReply down = reader.select("CUSTOMERS", "CUSTNO", "");
  EXPECT_EQ(down.status(), 888);
  EXPECT_EQ(down.detail(), 888u);
  EXPECT_EQ(down.u32(wire::kQeStatusSecondary), wire::cond::kHostStoreUnavailable);
  // A connection whose transaction the store lost still closes (and releases its open).
  EXPECT_EQ(writer.call(4030, qeRaw({writer.connection}, "")).status(), 0);
  ASSERT_TRUE(pg_->startAgain());
  EXPECT_EQ(inOslo(reader), 3u) << "the host did not reconnect, or the lost transaction stayed";
  ASSERT_TRUE(writer.start("WRITE", "WRITE"));
  EXPECT_EQ(insert("C4"), 0);
  EXPECT_EQ(inOslo(reader), 4u);
}

TEST_F(MultiHostTest, CopyBetweenStoresComparesRowByRow) {
  std::string sqliteDir = dir_ + "/sqlite", back = dir_ + "/back";
  std::filesystem::create_directories(sqliteDir);
  std::filesystem::create_directories(back);
  std::string error;
  // Enough orders for several of the copy's batches and a shorter last one.
  ASSERT_EQ(writeSampleDatabase(sqliteDir, 30, 8, 1000, &error), 0) << error;
  std::string host = razud::testing::hostExecutable();
  int status = -1;
  std::string out = runOutput(host + " --data " + sqliteDir + " --copy-database SALES --to-store '" +
                                  connInfo_ + "'",
                              &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("set ORDERS: 1000 entries copied and compared equal"), std::string::npos) << out;
  EXPECT_NE(out.find("postings copied and compared equal"), std::string::npos) << out;
  // Once there, a copy refuses to overwrite.
  out = runOutput(host + " --data " + sqliteDir + " --copy-database SALES --to-store '" + connInfo_ + "'",
                  &status);
  EXPECT_EQ(status, 1) << out;
  // And back into a SQLite file, from a host whose store is PostgreSQL.
  std::string ini = writeIni("copy", 7000, 1000, 0);
  out = runOutput(host + " --config " + ini + " --copy-database SALES --to-store " + back, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("every row compared equal"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(back + "/SALES.db"));
  // A password on the command line is refused before anything is read.
  out = runOutput(host + " --data " + sqliteDir + " --copy-database SALES --to-store '" + connInfo_ +
                      " password=secret'",
                  &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

TEST_F(MultiHostTest, CreateAndSampleBuildDatabasesInPostgreSQL) {
  std::string ini = writeIni("tools", 7000, 1000, 0);
  std::string host = razud::testing::hostExecutable();
  int status = -1;
  std::string out = runOutput(host + " --config " + ini + " --sample " + dir_ + "/sample --orders 50",
                              &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/sample/DQ.INI"));
  // Only the data sources and search forms: the SQLite file the entries went through is gone.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/sample"))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"DQ.INI", "SALES.QLP"}));
  std::ofstream(dir_ + "/notes.schema") << "DATABASE NOTES;\nITEMS: ID X8; TEXT X20;\n"
                                           "SETS: N MANUAL ENTRIES ID(KEY), TEXT;\n";
  out = runOutput(host + " --config " + ini + " --create " + dir_ + "/notes.schema", &status);
  ASSERT_EQ(status, 0) << out;
  uint16_t port = startHost();
  ASSERT_NE(port, 0);
  auto c = wireClient(port);
  ASSERT_TRUE(c);
  ASSERT_GT(c->open("SALES", "READER", 5), 0);
  auto d = wireClient(port);
  ASSERT_TRUE(d);
  EXPECT_GT(d->open("NOTES", "", 1), 0);
}

}  // namespace
}  // namespace razud::host::store::testing
