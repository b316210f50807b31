#include "core/api_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/support/scratch.h"
#include "wire/codes.h"

namespace razud::core {
namespace {

// Every row of the API table is an operation of the wire table with the same API id and wire
// code, and every operation of the wire table has its row: the spy, the call frame and the host
// cannot disagree on a number.
TEST(ApiTable, AgreesWithTheWireTableRowByRow) {
  std::map<uint16_t, uint16_t> wireOf;  // API id -> wire code, over both lists
  for (const wire::Operation& op : wire::kOperations) wireOf.emplace(op.apiId, op.wireCode);
  for (const wire::Operation& op : wire::kApiOnly) wireOf.emplace(op.apiId, op.wireCode);
  std::set<uint16_t> rowIds, rowCodes;
  for (const ApiEntry& e : apiTable()) {
    auto it = wireOf.find(e.apiId);
    ASSERT_NE(it, wireOf.end()) << e.name << " has no entry in the wire table";
    EXPECT_EQ(e.wireCode, it->second) << e.name;
    EXPECT_TRUE(rowIds.insert(e.apiId).second) << e.name << ": API id listed twice";
    if (e.wireCode != 0) {
      EXPECT_TRUE(rowCodes.insert(e.wireCode).second) << e.name << ": wire code listed twice";
    }
  }
  EXPECT_EQ(rowIds.size(), wireOf.size()) << "a wire table operation has no API table row";
  for (const wire::Operation& op : wire::kOperations) {
    EXPECT_NE(op.wireCode, 0) << op.name;
    EXPECT_EQ(FindSpyEntryByCode(op.wireCode)->apiId, op.apiId) << op.name;
  }
}

TEST(ApiTable, HoldsEveryOperationOnceWithItsCodes) {
  auto table = apiTable();
  EXPECT_STREQ(table.front().name, "na_CheckLink");
  EXPECT_STREQ(table.back().name, "dqsUnregister");
  std::set<std::string> names;
  for (const ApiEntry& e : table) EXPECT_TRUE(names.insert(e.name).second) << e.name;
  // Every row is found by its id, and by its wire code when it has one (the first such row).
  for (const ApiEntry& e : table) {
    const ApiEntry* first = nullptr;
    for (const ApiEntry& r : table) {
      if (first == nullptr && r.apiId == e.apiId) first = &r;
    }
    EXPECT_EQ(FindSpyEntry(e.apiId), first) << e.name;
    if (e.wireCode != 0) {
      EXPECT_EQ(FindSpyEntryByCode(e.wireCode)->wireCode, e.wireCode) << e.name;
    }
  }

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
