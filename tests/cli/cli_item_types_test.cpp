// Every item type through the client: a value given as text is encoded by razud, stored by the
// host, found again by the host's own reading of the same text as a key, and decoded by razud.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// Each set is keyed by an item of a different type, so reading one entry by key tests one type's
// conversion. MI alone has more than its key: SUB holds three integers and TEXTS two texts of four
// characters. The password has to be CLERK, because HostFixture writes that word to the file which
// every run passes to razud.
constexpr const char kSchema[] =
    "DATABASE TYPES;\n"
    "PASSWORDS: 2 CLERK;\n"
    "ITEMS: KI I; KJ2 J2; KK K; KI4 I4; KR2 R2; KR4 R4; KE2 E2; KE4 E4; KZ6 Z6; KZ5 Z5;\n"
    "       KP8 P8; KP12 P12; KU U6; SUB 3I; TEXTS 2X4;\n"
    "SETS:\n"
    "  MI MANUAL (CLASS 2) ENTRIES KI(KEY), SUB, TEXTS;\n"
    "  MJ2 MANUAL (CLASS 2) ENTRIES KJ2(KEY);\n"
    "  MK MANUAL (CLASS 2) ENTRIES KK(KEY);\n"
    "  MI4 MANUAL (CLASS 2) ENTRIES KI4(KEY);\n"
    "  MR2 MANUAL (CLASS 2) ENTRIES KR2(KEY);\n"
    "  MR4 MANUAL (CLASS 2) ENTRIES KR4(KEY);\n"
    "  ME2 MANUAL (CLASS 2) ENTRIES KE2(KEY);\n"
    "  ME4 MANUAL (CLASS 2) ENTRIES KE4(KEY);\n"
    "  MZ6 MANUAL (CLASS 2) ENTRIES KZ6(KEY);\n"
    "  MZ5 MANUAL (CLASS 2) ENTRIES KZ5(KEY);\n"
    "  MP8 MANUAL (CLASS 2) ENTRIES KP8(KEY);\n"
    "  MP12 MANUAL (CLASS 2) ENTRIES KP12(KEY);\n"
    "  MU MANUAL (CLASS 2) ENTRIES KU(KEY);\n";

// The entries put by one test stay in the shared host for the next, and a manual master holds each
// key value once. A new case therefore needs a key that its set has not seen: MI already uses
// -123, 77, 5 and 6.
class CliItemTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.schema = kSchema;
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  // One value as typed and as razud must print it back. given serves twice, as the item's value
  // for put and as the key text for get.
  struct Case {
    const char* set;
    const char* item;
    const char* given;
    const char* shown;
  };

  // An ASSERT here leaves only this function, so the caller's loop still goes on with the
  // remaining cases; the trace tells which set and value failed.
  static void roundTrip(const Case& c) {
    SCOPED_TRACE(std::string(c.set) + " " + c.given);
    RunResult put = host_->run({"put", "TYPES", c.set, std::string(c.item) + "=" + c.given,
                                "--format", "csv"});
    ASSERT_EQ(put.status, 0) << put.err;
    auto stored = csvRows(put.out);
    // Two rows are the heading and the one record. Column 1 is the key item, as column 0 stands
    // ahead of the items.
    ASSERT_EQ(stored.size(), 2u) << put.out;
    EXPECT_EQ(stored[1][1], c.shown);
    // The key goes out as it was typed, not in its printed form: 000042 has to lead to the entry
    // that is shown as 42.
    RunResult get = host_->run({"get", "TYPES", c.set, "--key", c.given, "--format", "csv"});
    ASSERT_EQ(get.status, 0) << "the host does not read '" << c.given << "' as the stored key: "
                             << get.err;
    auto found = csvRows(get.out);
    ASSERT_EQ(found.size(), 2u) << get.out;
    EXPECT_EQ(found[1][1], c.shown);
  }

  static HostFixture* host_;
};
HostFixture* CliItemTypes::host_ = nullptr;

// Several values sit near the edge of their type: 65000 is above the signed 16-bit limit of 32767,
// -9000000000000 needs more than 32 bits, and -1234567 and -12345678901 fill the 7 and 11 digits
// that P8 and P12 leave beside the sign. The others check normalising: a plus sign and leading
// zeros vanish, and abc becomes ABC.
TEST_F(CliItemTypes, IntegersDecimalsAndTextsMatchTheHostsStoredForms) {
  const Case cases[] = {
      {"MI", "KI", "-123", "-123"},
      {"MI", "KI", "+77", "77"},
      {"MJ2", "KJ2", "-2000000000", "-2000000000"},
      {"MK", "KK", "65000", "65000"},
      {"MI4", "KI4", "-9000000000000", "-9000000000000"},
      {"ME2", "KE2", "0.125", "0.125"},
      {"ME4", "KE4", "3.14159", "3.14159"},
      {"MZ6", "KZ6", "-12345", "-12345"},
      {"MZ6", "KZ6", "000042", "42"},
      {"MZ5", "KZ5", "-1234", "-1234"},
      {"MP8", "KP8", "-1234567", "-1234567"},
      {"MP8", "KP8", "0", "0"},
      {"MP12", "KP12", "-12345678901", "-12345678901"},
      {"MU", "KU", "abc", "ABC"},
  };
  for (const Case& c : cases) roundTrip(c);
}

TEST_F(CliItemTypes, RealsMatchTheHostsStoredForms) {
  // 1.5 and -2.25 are exact in binary, but -0.1 is not, so it prints as -0.1 only if the decoded
  // value is rounded to the digits its type can carry.
  const Case cases[] = {
      {"MR2", "KR2", "1.5", "1.5"},
      {"MR2", "KR2", "-0.1", "-0.1"},
      {"MR4", "KR4", "-2.25", "-2.25"},
  };
  for (const Case& c : cases) roundTrip(c);
}

TEST_F(CliItemTypes, SubItemsAreCommaSeparated) {
  RunResult put = host_->run({"put", "TYPES", "MI", "KI=5", "SUB=1,-2", "TEXTS=ab,cd", "--format", "csv"});
  ASSERT_EQ(put.status, 0) << put.err;
  auto rows = csvRows(put.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][2], "1,-2,0") << "a sub-item not given is empty";
  EXPECT_EQ(rows[1][3], "ab,cd");
  RunResult tooMany = host_->run({"put", "TYPES", "MI", "KI=6", "SUB=1,2,3,4"});
  EXPECT_EQ(tooMany.status, 2) << tooMany.err;
  EXPECT_NE(tooMany.err.find("at most 3 values"), std::string::npos) << tooMany.err;
}

}  // namespace
}  // namespace razud::cli::test
