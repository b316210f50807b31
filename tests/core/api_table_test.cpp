#include "core/api_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/scratch.h"

namespace razud::core {
namespace {

TEST(ApiTable, HoldsEveryOperationOnceWithItsCodes) {
  auto table = apiTable();
  ASSERT_EQ(table.size(), 111u);
  EXPECT_STREQ(table.front().name, "na_CheckLink");
  EXPECT_STREQ(table.back().name, "dqsUnregister");
  std::set<std::string> names;
  for (const ApiEntry& e : table) EXPECT_TRUE(names.insert(e.name).second) << e.name;

  struct Row {
    const char* name;
    uint16_t apiId, wireCode, checkbox, page;
  };
  const Row rows[] = {
      {"ra_ExecDBCmd", 1040, 1990, 5004, 2004},
      {"ra_OpenDB", 1240, 1170, 5024, 2004},
      {"qeconnect", 5010, 4010, 11002, 2009},
      {"qe_GetTables", 5240, 4300, 0, 0},
      {"TimeComms", 2040, 0, 8001, 2010},
      {"dqCloseDataSource", 4000, 0, 7003, 2005},
  };
  for (const Row& r : rows) {
    const ApiEntry* e = FindSpyEntry(r.apiId);
    ASSERT_STREQ(e->name, r.name);
    EXPECT_EQ(e->wireCode, r.wireCode) << r.name;
    EXPECT_EQ(e->checkbox, r.checkbox) << r.name;
    EXPECT_EQ(e->page, r.page) << r.name;
  }
}

TEST(ApiTable, LooksUpByWireCodeSeparatelyFromApiIds) {
  EXPECT_STREQ(FindSpyEntryByCode(1990)->name, "ra_ExecDBCmd");
  // 4000 is the API id of dqCloseDataSource but the wire code of qeclosecursor.
  EXPECT_STREQ(FindSpyEntryByCode(4000)->name, "qeclosecursor");
  EXPECT_STREQ(FindSpyEntry(4000)->name, "dqCloseDataSource");
  EXPECT_STREQ(FindSpyEntryByCode(4321)->name, "Unknown");
  EXPECT_STREQ(FindSpyEntry(9999)->name, "???");
  EXPECT_EQ(GetSpyFlag(9999), 0);
}

TEST(SpySettings, FlagsComeFromSectionDebugAndTheFileModeDeletesTheTraceFile) {
  testing::ScratchDir scratch;
  std::string trace = scratch.write("trace.txt", "old trace\n");
  {
    testing::KernelSettings settings("[Debug]\nFileSpec=" + trace +
                                     "\nFileMode=1\nTimeComms=1\nra_closedb=3\nMonitorComms=abc\n");
    EXPECT_EQ(GetSpyFlag(2040), 1);
    EXPECT_EQ(GetSpyFlag(1020), 3);  // key names match without regard to case
    EXPECT_EQ(GetSpyFlag(2060), 0);
    EXPECT_EQ(GetSpyFlag(9999), 0);
    EXPECT_EQ(spyFileSpec(), trace);
    EXPECT_EQ(spyFileMode(), 1);
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
  // A fresh initialisation without the keys gives the flags back their defaults.
  EXPECT_EQ(GetSpyFlag(2040), 0);
  EXPECT_EQ(GetSpyFlag(1020), 0);
}

}  // namespace
}  // namespace razud::core
