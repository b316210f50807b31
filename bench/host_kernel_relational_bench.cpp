// The kernel's relational calls against its database calls, over loopback to razud-host in
// this process, on the sample database: 10,000 keyed single-row selects (qeselect + qefetch on
// an open cursor) next to 10,000 keyed ra_GetDBRec reads (mode 7) of the same CUSTOMERS rows,
// and a bulk qefetch of all ORDERS next to a serial ra_GetDBSet read of them. Prints rates and
// the two ratios (goals: keyed at most 2.5, bulk at most 1.5).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/request_handler.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/tools.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"

namespace {

using namespace razud;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// std::exit does not destroy the locals of main, so the still joinable server thread does not end
// the process through std::terminate. The temporary directory stays behind.
[[noreturn]] void fail(const char* what, long code) {
  std::fprintf(stderr, "host_kernel_relational_bench: %s failed (%ld)\n", what, code);
  std::exit(1);
}

// Keys are eight characters and repeat after 1,000: i = 0 gives C0000001, 999 gives C0001000 and
// 1000 gives C0000001 again. Both keyed loops thus ask for the same rows in the same order.
std::string key(int i) {
  char k[16];
  std::snprintf(k, sizeof k, "C%07d", 1 + i % 1000);
  return k;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/razud-relational-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string error;
  if (host::store::writeSampleDatabase(dir, 1000, 200, 10000, &error) != 0) {
    std::fprintf(stderr, "sample: %s\n", error.c_str());
    return 1;
  }
  host::HostConfig config;
  config.dataDir = dir;
  // Port 0 lets the system pick a free port, so the real number is read from the server after
  // start.
  config.port = 0;
  auto service = host::makeDatabaseService(config);
  host::Logger logger([](std::string_view) {});
  host::Server server(config, service.get(), logger);
  if (!server.start().empty()) fail("start", 0);
  // The server needs its own thread because the client calls below block this one until they are
  // answered.
  std::thread serving([&] { server.run(); });
  std::string port = std::to_string(server.port());
  {
    // The sample's data source file, on this server's port.
    std::ifstream in(dir + "/DQ.INI");
    // The whole text is read before the same path is opened with trunc, which empties it. The 9 is
    // the length of "Port=7000"; if that text were absent, replace would throw. This must happen
    // before qeconnect is given the file.
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ini.replace(ini.find("Port=7000"), 9, "Port=" + port);
    std::ofstream(dir + "/DQ.INI", std::ios::trunc) << ini;
  }

  // Database side: a link and SALES open read only.
  RzServerDescription description{};
  description.protocol = 1;
  std::strcpy(description.host, "127.0.0.1");
  std::snprintf(description.port, sizeof description.port, "%s", port.c_str());
  RzLink link{};
  if (RzStatus rc = na_OpenServer(&description, &link)) fail("na_OpenServer", rc);
  // Two bytes stand before the name, and every later ra_ call gets this same buffer.
  char base[32] = "  SALES;";
  int16_t status[RZ_STATUS_AREA_SIZE / 2] = {};
  int16_t mode = 5;
  // A call can fail in two ways: by its return code or by a nonzero first status word. fail
  // reports the return code if there is one, otherwise the status word.
  if (RzStatus rc = ra_OpenDB(&link, base, "READER;", &mode, status); rc || status[0])
    fail("ra_OpenDB", rc ? rc : status[0]);

  // Relational side: the sample's relational data source and a cursor.
  RzQeStatus st{};
  int32_t connection = 0, cursor = 0;
  std::string dq = dir + "/DQ.INI";
  if (qeconnect(dq.c_str(), "REMOTEENV=SALESQ", &st, "", "", &connection)) fail("qeconnect", st.code);
  if (qeopencursor(connection, "", &st, &cursor)) fail("qeopencursor", st.code);

  constexpr int kKeyed = 10000;
  std::vector<char> row(65536);
  auto start = Clock::now();
  for (int i = 0; i < kKeyed; ++i) {
    std::string condition = "CUSTNO = '" + key(i) + "'";
    // st.count is the number of selected rows here and of fetched rows after qefetch. Requiring 1
    // both times catches a missing key as well as a duplicate.
    if (qeselect(cursor, "", &st, "CUSTOMERS", "*", condition.c_str()) || st.count != 1)
      fail("qeselect", st.code);
    if (qefetch(cursor, "", &st, 1, row.data()) || st.count != 1) fail("qefetch", st.code);
  }
  double relationalKeyed = seconds(start);
  start = Clock::now();
  for (int i = 0; i < kKeyed; ++i) {
    std::string k = key(i);
    int16_t calculated = 7;
    // The length covers the eight key characters without the terminating null.
    uint16_t length = 8;
    if (RzStatus rc = ra_GetDBRec(&link, base, "CUSTOMERS;", &calculated, status, "@;", row.data(),
                                  &length, k.data());
        rc || status[0])
      fail("ra_GetDBRec", rc ? rc : status[0]);
  }
  double databaseKeyed = seconds(start);

  // Bulk: all ORDERS through select + fetch, and through serial ra_GetDBSet reads.
  size_t relationalRows = 0, databaseRows = 0;
  start = Clock::now();
  if (qeselect(cursor, "", &st, "ORDERS", "*", "") || st.count != 10000) fail("bulk qeselect", st.code);
  // Whole rows that fit in 60,000 bytes, which stays below the 65,536 of row. With 100-byte rows
  // this would be 600 per fetch. rowLength comes from the select just above.
  int32_t perFetch = 60000 / st.rowLength;
  for (;;) {
    RzStatus rc = qefetch(cursor, "", &st, perFetch, row.data());
    // The count is tested before the return code, so a fetch without rows ends the loop whatever
    // code it returns.
    if (st.count == 0) break;
    if (rc) fail("bulk qefetch", rc);
    relationalRows += static_cast<size_t>(st.count);
  }
  double relationalBulk = seconds(start);
  start = Clock::now();
  int16_t rewind = 3;
  // Mode 3 rewinds ORDERS instead of closing it, so that the serial reads begin at its first
  // record. Its time counts towards the database side, as the select's does towards the other.
  ra_CloseDB(&link, base, "ORDERS;", &rewind, status);
  for (;;) {
    int16_t serial = 2, hostWord = 0;
    // count goes in as the most records wanted and comes back as the number read, so it is set to
    // 600 again on each pass.
    uint16_t count = 600, none = 0;
    uint32_t unused = 0;
    RzStatus rc = ra_GetDBSet(&link, base, "ORDERS;", &serial, &hostWord, &count, status, "@;",
                              row.data(), &none, &unused, &unused, nullptr);
    if (rc) fail("ra_GetDBSet", rc);
    // Records are added before the status test, so those delivered along with a nonzero status
    // still count.
    databaseRows += count;
    if (status[0] != 0 || count == 0) break;
  }
  double databaseBulk = seconds(start);

  std::printf("keyed qeselect + qefetch        %8.0f rows/s  %6.1f us per row\n",
              kKeyed / relationalKeyed, 1e6 * relationalKeyed / kKeyed);
  std::printf("keyed ra_GetDBRec (mode 7)      %8.0f rows/s  %6.1f us per row\n",
              kKeyed / databaseKeyed, 1e6 * databaseKeyed / kKeyed);
  // Both sides read kKeyed rows, so the times can be divided directly; above 1 the relational side
  // is slower.
  std::printf("  keyed ratio (goal <= 2.5)     %8.2f\n", relationalKeyed / databaseKeyed);
  std::printf("bulk qefetch of ORDERS          %8.0f rows/s  (%zu rows)\n",
              relationalRows / relationalBulk, relationalRows);
  std::printf("serial ra_GetDBSet of ORDERS    %8.0f rows/s  (%zu rows)\n",
              databaseRows / databaseBulk, databaseRows);
  // Rates are compared here, so the ratio allows for unequal row counts. The database rate is on
  // top, so above 1 again means a slower relational side: 200,000 against 160,000 rows/s gives
  // 1.25.
  std::printf("  bulk ratio (goal <= 1.5)      %8.2f\n",
              (databaseRows / databaseBulk) / (relationalRows / relationalBulk));

  RzQeStatus closing{};
  qedisconnect(connection, "", &closing);
  int16_t closeMode = 1;
  ra_CloseDB(&link, base, ";", &closeMode, status);
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
  // stop lets run return, without which join would wait forever. The data directory is removed
  // only after that, when the server thread no longer uses it.
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  return 0;
}
