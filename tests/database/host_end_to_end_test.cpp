// The database calls against a razud-host serving its sample database on a free loopback port.
// The test starts the host itself, or uses the one already serving a fresh sample on the port in
// RAZUD_TEST_HOST_PORT (the Windows suite under Wine, with the host running natively beside it).
// Skipped when there is neither.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire/byte_codec.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "platform/testing/child_process.h"
#include "tests/support/scratch.h"
#include "platform/testing/test_sockets.h"
#include "tests/support/wire_fixture.h"

#ifndef RAZUD_BINARY_DIR
#define RAZUD_BINARY_DIR "."
#endif

namespace razud::database::test {
namespace {



bool accepting(uint16_t port) { return ::razud::testing::acceptingOnLoopback(port); }


uint16_t givenHostPort() {
  const char* text = std::getenv("RAZUD_TEST_HOST_PORT");
  return text != nullptr ? static_cast<uint16_t>(std::atoi(text)) : 0;
}

class HostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = givenHostPort();
    if (port_ == 0) startHost();
    if (port_ == 0) return;  // skipped
    for (int i = 0; i < 200 && !accepting(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(accepting(port_)) << "razud-host did not start";
    RzServerDescription description{};
    description.protocol = 1;
    std::strcpy(description.host, "127.0.0.1");
    std::snprintf(description.port, sizeof description.port, "%u", port_);
    ASSERT_EQ(na_OpenServer(&description, &link_), 0u);
    opened_ = true;
  }
  void startHost() {
#if defined(_WIN32)
    GTEST_SKIP() << "no razud-host given in RAZUD_TEST_HOST_PORT";
#else
    namespace fx = ::razud::testing;
    if (!std::filesystem::exists(fx::hostExecutable())) GTEST_SKIP() << "razud-host is not built";
    ASSERT_TRUE(fx::programSucceeded(
        fx::startProgram({fx::hostExecutable(), "--sample", dir_.path(), "--orders", "200"})))
        << "sample database not written";
    port_ = fx::freeLoopbackPort();
    host_ = fx::startProgram({fx::hostExecutable(), "--data", dir_.path(), "--port", std::to_string(port_)});
#endif
  }
  void TearDown() override {
    if (opened_) {
      int32_t reserved = 0;
      na_CloseServer(link_.index, &reserved);
    }
#if !defined(_WIN32)
    ::razud::testing::stopProgram(host_);
#endif
  }

  testing::ScratchDir dir_;
  uint16_t port_ = 0;
#if !defined(_WIN32)
  pid_t host_ = -1;
#endif
  RzLink link_{};
  bool opened_ = false;
  int16_t status_[21] = {};
};

TEST_F(HostEndToEnd, OpenReadAndClose) {
  char base[] = "  SALES;";
  const int16_t openMode = 5;
  ASSERT_EQ(ra_OpenDB(&link_, base, "CLERK;", &openMode, status_), 0u);
  ASSERT_EQ(status_[0], 0);
  EXPECT_NE(std::string(base, 2), "  ");

  // Serial reads of the first records, one and then a set.
  const int16_t serial = 2;
  const uint16_t noArgument = 0;
  uint8_t record[4096];
  ASSERT_EQ(ra_GetDBRec(&link_, base, "CUSTOMERS;", &serial, status_, "@;", record, &noArgument, ""), 0u);
  EXPECT_EQ(status_[0], 0);
  const uint16_t recordLength = static_cast<uint16_t>(status_[1]);
  EXPECT_GT(recordLength, 0);

  std::vector<uint8_t> records(10 * 4096);
  uint32_t numbers[10] = {};
  uint16_t count = 5;
  const int16_t hostWord = 0;
  ASSERT_EQ(ra_GetDBSet(&link_, base, "CUSTOMERS;", &serial, &hostWord, &count, status_, "@;", records.data(),
                        &noArgument, "", "", numbers),
            0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(count, 5);
  EXPECT_NE(numbers[0], numbers[1]);

  // The catalogue lists the sample's sets.
  std::vector<uint8_t> tables(256 * 64);
  uint16_t tableCount = 256;
  const int16_t one = 1;
  ASSERT_EQ(ra_GetTables(&link_, base, &one, status_, &tableCount, tables.data()), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GE(tableCount, 3);

  // A read of a set that does not exist comes back as a host condition with code 0, and the
  // message call explains it.
  EXPECT_EQ(ra_GetDBRec(&link_, base, "NOSUCHSET;", &serial, status_, "@;", record, &noArgument, ""), 0u);
  EXPECT_NE(status_[0], 0);
  char text[256] = {};
  int16_t textLength = 0;
  ASSERT_EQ(ra_GetDBMsg(&link_, status_, text, &textLength), 0u);
  EXPECT_GT(textLength, 0);

  ASSERT_EQ(ra_CloseDB(&link_, base, ";", &one, status_), 0u);
  EXPECT_EQ(status_[0], 0);
}


int32_t statusLong(const int16_t* status, size_t offset) {
  return static_cast<int32_t>(loadLe32(reinterpret_cast<const uint8_t*>(status) + offset));
}

TEST_F(HostEndToEnd, KeyedReadsModificationUnderALockAndIndexSearch) {
  char base[] = "  SALES;";
  const int16_t openMode = 1, one = 1, calculated = 7;
  ASSERT_EQ(ra_OpenDB(&link_, base, "CLERK;", &openMode, status_), 0u);
  ASSERT_EQ(status_[0], 0);

  // A calculated read by key.
  char record[58];
  const uint16_t keyLength = 8;
  ASSERT_EQ(ra_GetDBRec(&link_, base, "CUSTOMERS;", &calculated, status_, "@;", record, &keyLength, "C0000002"), 0u);
  ASSERT_EQ(status_[0], 0);
  ASSERT_EQ(status_[1], 58);
  EXPECT_EQ(std::string(record, 8), "C0000002");
  std::string name(record + 8, 30);
  std::string firstWord = name.substr(0, name.find(' '));

  // The chain of a detail path, found with a text key: the customer of the first order.
  const int16_t serial = 2, chained = 5;
  const uint16_t noArgument = 0;
  char order[256];
  ASSERT_EQ(ra_GetDBRec(&link_, base, "ORDERS;", &serial, status_, "CUSTNO;", order, &noArgument, ""), 0u);
  ASSERT_EQ(status_[0], 0);
  char key[9] = {};
  std::memcpy(key, order, 8);
  uint16_t ignored = 0;
  ASSERT_EQ(ra_FindDBSetx(&link_, base, "ORDERS;", &one, status_, "CUSTNO;", &ignored, key, "ASCIIKEY"), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GE(statusLong(status_, 8), 1);
  ASSERT_EQ(ra_GetDBRec(&link_, base, "ORDERS;", &chained, status_, "CUSTNO;", order, &noArgument, ""), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(std::string(order, 8), std::string(key));

  // The first key from a partial one (mode 1001): the host sends the whole 8-byte key, and the
  // 2-byte argument "C0" takes no more than its two bytes (43 for the rest).
  const int16_t firstFrom = 1001;
  auto partial = std::make_unique<char[]>(2);
  std::memcpy(partial.get(), "C0", 2);
  const uint16_t two = 2;
  EXPECT_EQ(ra_FindDBSet(&link_, base, "ORDERS;", &firstFrom, status_, "CUSTNO;", &two, partial.get()), 43u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(std::string(partial.get(), 2), "C0");

  // Add, change and delete a customer inside a transaction under a database lock.
  const uint16_t noQualifier = 0;
  ASSERT_EQ(ra_LockDB(&link_, base, &noQualifier, "", &one, status_), 0u);
  ASSERT_EQ(status_[0], 0);
  const uint16_t noText = 0;
  ASSERT_EQ(ra_BeginDBTrans(&link_, base, &noText, "", &one, status_, nullptr), 0u);
  ASSERT_EQ(status_[0], 0);
  std::string fresh = std::string("C9999999") + std::string("NEW CUSTOMER") + std::string(18, ' ') +
                      std::string("LYON") + std::string(16, ' ');
  const uint16_t freshLength = static_cast<uint16_t>(fresh.size());
  ASSERT_EQ(ra_PutDBRec(&link_, base, "CUSTOMERS;", &one, status_, "@;", &freshLength, fresh.data()), 0u);
  ASSERT_EQ(status_[0], 0);
  ASSERT_EQ(ra_GetDBRec(&link_, base, "CUSTOMERS;", &calculated, status_, "@;", record, &keyLength, "C9999999"), 0u);
  ASSERT_EQ(status_[0], 0);
  EXPECT_EQ(std::string(record, 58), fresh);
  std::string city = "PARIS" + std::string(15, ' ');
  const uint16_t cityLength = 20;
  ASSERT_EQ(ra_UpdateDBRec(&link_, base, "CUSTOMERS;", &one, status_, "CITY;", &cityLength, city.data()), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_EQ(ra_GetDBRec(&link_, base, "CUSTOMERS;", &calculated, status_, "CITY;", record, &keyLength, "C9999999"), 0u);
  EXPECT_EQ(std::string(record, 20), city);
  ASSERT_EQ(ra_DeleteDBRec(&link_, base, "CUSTOMERS;", &one, status_), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_EQ(ra_EndDBTrans(&link_, base, &noText, "", &one, status_, ""), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_EQ(ra_UnlockDB(&link_, base, ";", &one, status_), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_EQ(ra_GetDBRec(&link_, base, "CUSTOMERS;", &calculated, status_, "@;", record, &keyLength, "C9999999"), 0u);
  EXPECT_NE(status_[0], 0);

  // A keyword search over the NAME index, then a page of the selection.
  ASSERT_EQ(ra_FindTVNSet(&link_, base, "CUSTOMERS;", &one, status_, "NAME;", (firstWord + " ").c_str()), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GT(statusLong(status_, 22), 0);
  std::vector<uint8_t> page(20 * 58);
  int16_t count = 5;
  const int16_t reset = 1;
  const uint16_t offset = 0;
  uint32_t numbers[20] = {};
  ASSERT_EQ(ra_GetDBSetTVN(&link_, base, "CUSTOMERS;", &reset, &offset, &count, status_, "@", page.data(), numbers), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GT(count, 0);
  EXPECT_LE(count, 5);
}


TEST_F(HostEndToEnd, InformationCatalogueCommandsIndexWalkAndLogs) {
  char base[] = "  SALES;";
  const int16_t openMode = 1, one = 1, setInfo = 202, rewind = 0, next = 1;
  ASSERT_EQ(ra_OpenDB(&link_, base, "CLERK;", &openMode, status_), 0u);
  ASSERT_EQ(status_[0], 0);

  // Set information: the set's name first.
  uint8_t info[256] = {};
  ASSERT_EQ(ra_GetDBInfo(&link_, base, "CUSTOMERS;", &setInfo, status_, info), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 9), "CUSTOMERS");

  // Columns and domain keys of a table.
  std::vector<uint8_t> entries(256 * 128);
  uint16_t count = 256;
  ASSERT_EQ(ra_GetTableColumns(&link_, base, "CUSTOMERS;", &one, status_, &count, entries.data()), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(count, 3);
  count = 256;
  ASSERT_EQ(ra_GetDomainKeys(&link_, base, "CUSTOMERS;", status_, &count, entries.data()), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(count, 2);

  // A database command with its text lines and word list.
  int16_t lines = 0;
  std::vector<uint8_t> text(4096);
  int16_t words[64] = {};
  ASSERT_EQ(ra_ExecDBCmd(&link_, base, &one, "CUSTOMERS;", &lines, status_, "COUNT CUSTOMERS;", text.data(), words),
            0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GT(lines, 0);
  EXPECT_GT(words[0], 0);

  // A prefix search, the index words from it, the selection walked by key and written to a
  // file the host names.
  const int16_t prefix = 2;
  ASSERT_EQ(ra_FindTVNSet(&link_, base, "CUSTOMERS;", &prefix, status_, "NAME;", "A@ "), 0u);
  ASSERT_EQ(status_[0], 0);
  const int32_t hits = statusLong(status_, 22);
  ASSERT_GT(hits, 0);
  uint16_t wanted = 5;
  std::vector<uint8_t> wordText(4096);
  uint32_t wordCounts[8] = {};
  ASSERT_EQ(ra_GetTVNWord(&link_, base, status_, &wanted, wordText.data(), wordCounts), 0u);
  EXPECT_GT(wanted, 0);
  EXPECT_LE(wanted, 5);
  EXPECT_GT(wordCounts[0], 0u);
  uint8_t keys[64] = {};
  const int16_t three = 3;
  ASSERT_EQ(ra_GetTVNDBKey(&link_, base, &rewind, status_, keys, &three), 0u);
  ASSERT_EQ(ra_GetTVNDBKey(&link_, base, &next, status_, keys, &three), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GT(static_cast<uint16_t>(status_[1]), 0);
  char fileName[160] = ";";
  const int16_t keyFile = 0;
  ASSERT_EQ(ra_OutputTVNKey(&link_, base, &keyFile, status_, fileName, "CUSTOMERS;"), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_GT(std::strlen(fileName), 1u);
  EXPECT_EQ(fileName[std::strlen(fileName) - 1], ';');
  EXPECT_EQ(statusLong(status_, 8), hits);

  uint16_t calculated = 0;
  std::vector<uint8_t> results(8 * 4096);
  ASSERT_EQ(ra_CalcTVNSet(&link_, base, "CUSTOMERS;", status_, &calculated, &prefix, "A@;", results.data()), 0u);
  EXPECT_EQ(status_[0], 0);

  // The host's logs.
  ASSERT_EQ(ra_LogControl(&link_, base, &one, status_), 0u);
  EXPECT_EQ(status_[0], 0);
  ASSERT_EQ(ra_LogIndexChanges(&link_, base, "REINDEXED;", status_), 0u);
  EXPECT_EQ(status_[0], 0);
  const uint16_t two = 2;
  ASSERT_EQ(ra_LogTransEvent(&link_, &one, base, "CUSTOMERS;", status_, "CITY;", &two, "AB", &two, "CD"), 0u);
  EXPECT_EQ(status_[0], 0);
  char logName[128] = {};
  ASSERT_EQ(ra_OpenTransLog(&link_, base, &one, status_, logName), 0u);
  EXPECT_EQ(status_[0], 0);
  EXPECT_GT(std::strlen(logName), 0u);
}

}  // namespace
}  // namespace razud::database::test
