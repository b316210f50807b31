// The keyword index engine: finds with words, prefixes and expressions, narrowing, widening and
// removing, paged fetches, key walks, word lists, key output files and calculations, with the
// indexes kept right through updates and deletes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

// Runs the keyword index through one client session and reads the replies at fixed byte positions,
// with data from byte 42 on. SetUp stores five customers, C1 to C5, which get record numbers 1 to
// 5; the expected lists are made of those numbers. A find leaves its selection in the session, and
// the fetches, key walks, word lists and key outputs that follow work on it. The order of calls
// inside a test therefore matters, while each test starts from its own five rows.
class IndexTest : public StoreSuiteTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it must be
    // checked here before a session is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    c_ = writer();
    const char* rows[][3] = {{"C1", "ANNA SMITH", "OSLO"},
                             {"C2", "BERT MILLER", "BERGEN"},
                             {"C3", "CLARA SMITH", "OSLO"},
                             {"C4", "SMITHSON DAVID", "DUBLIN"},
                             {"C5", "EMMA MILLER-SMITH", "OSLO"}};
    for (auto& r : rows)
      ASSERT_EQ(c_->put("CUSTOMERS", "@;", customer(r[0], r[1], r[2])).condition(), 0);
  }
  void TearDown() override {
    c_.reset();  // the session ends before the service
    StoreTest::TearDown();
  }
  // Reads the current selection as record numbers of four bytes each. The first call rewinds the
  // walk, so the result does not depend on earlier reads, but it also moves the session's walk
  // position. At most 100 keys are asked for, plenty for five rows.
  std::vector<uint32_t> keys() {
    c_->tvnKeys(0, 0);
    Answer a = c_->tvnKeys(1, 100);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < a.length() / 4; ++i) out.push_back(a.u32(42 + 4 * i));
    return out;
  }
  std::unique_ptr<Client> c_;
};

// Mode 1 looks for a whole word ended by a blank or semicolon, mode 2 for a prefix with or without
// @, mode 3 for an expression, and mode 5 for an expression whose words may end in @. SMITHSON in
// record 4 separates word from prefix. In the nested case CLARA is record 3, which NOT SMITH
// drops, leaving 1 and 2. With no item named, OSLO from CITY and MILLER from NAME meet in record
// 5.
TEST_P(IndexTest, WordsPrefixesAndExpressions) {
  struct Case {
    const char* item;
    int mode;
    const char* argument;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"NAME", 1, "SMITH ", {1, 3, 5}},
      {"NAME", 1, "smith;", {1, 3, 5}},
      {"NAME", 2, "SMITH@ ", {1, 3, 4, 5}},
      {"NAME", 2, "SMI ", {1, 3, 4, 5}},
      {"NAME", 3, "SMITH AND MILLER;", {5}},
      {"NAME", 3, "SMITH OR MILLER;", {1, 2, 3, 5}},
      {"NAME", 3, "SMITH NOT MILLER;", {1, 3}},
      {"NAME", 3, "NOT SMITH;", {2, 4}},
      {"NAME", 3, "(ANNA OR BERT) OR (CLARA AND NOT SMITH);", {1, 2}},
      {"NAME", 5, "SMITH@ AND NOT (ANNA OR CLARA);", {4, 5}},
      {"CITY", 1, "OSLO ", {1, 3, 5}},
      {"", 3, "OSLO AND MILLER;", {5}},  // all indexes of the set
      {"NAME", 1, "NOBODY ", {}},
  };
  for (const Case& k : cases) {
    Answer a = c_->tvnFind("CUSTOMERS", k.item, k.mode, k.argument);
    ASSERT_EQ(a.condition(), 0) << k.argument;
    // The count comes from the reply to the find and the keys from the selection it left, so both
    // are checked. A word nobody has is no error: condition 0, no hits and an empty walk.
    EXPECT_EQ(a.hits(), static_cast<int32_t>(k.expected.size())) << k.argument;
    EXPECT_EQ(keys(), k.expected) << k.argument;
  }
  // The refusals are told apart: -2 for a malformed expression, -52 for an item of the set without
  // a keyword index, -31 for an unknown mode.
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 3, "SMITH AND;").condition(), -2);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 3, "(SMITH;").condition(), -2);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "CUSTNO", 1, "C1 ").condition(), -52);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 4, "X ").condition(), -31);
}

// Expressions as long as a request can carry: nesting too deep to be a query is refused, long
// flat ones are answered; neither may exhaust the session thread's stack.
TEST_P(IndexTest, ExpressionsOfAFullRequestAreAnsweredOrRefused) {
  // This leaves 65340 characters for the expression; the last 1 pays for the semicolon added in
  // the cases.
  const size_t room = 65535 - 194 - 1;
  std::string parens = std::string(room / 2, '(') + "SMITH" + std::string(room / 2 - 5, ')');
  // Each loop stops once fewer than ten characters are left. The longest piece, "A OR ", adds 5
  // and the closing SMITH another 5, so no text outgrows room.
  std::string nots;
  while (nots.size() + 10 < room) nots += "NOT ";
  std::string words;
  while (words.size() + 10 < room) words += "A ";
  std::string ors;
  while (ors.size() + 10 < room) ors += "A OR ";
  struct Case {
    const char* what;
    std::string expression;
    int16_t condition;
  } cases[] = {
      {"nested parentheses", parens + ";", -2},
      {"nested NOTs", nots + "SMITH;", -2},
      {"adjacent words", words + "SMITH;", 0},
      {"OR chain", ors + "SMITH;", 0},
  };
  for (const Case& k : cases) {
    Answer a = c_->tvnFind("CUSTOMERS", "NAME", 3, k.expression);
    EXPECT_EQ(a.condition(), k.condition) << k.what;
    // The calculation takes the same expressions, so it has to accept and refuse the same ones as
    // the find.
    Answer calc = c_->calc("CUSTOMERS", k.expression);
    EXPECT_EQ(calc.condition(), k.condition) << k.what;
  }
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 3, "((((SMITH))));").hits(), 3);
}

// The hundreds digit combines the new result with the selection: 1 keeps what is in both, 2 adds,
// 3 removes. The remaining digits are the mode as before, so 203 adds the result of an expression.
// OSLO gives 1, 3, 5; SMITH keeps all three; ANNA leaves 1; BERGEN adds 2; DAVID OR EMMA adds 4
// and 5; removing MILLER takes out 2 and 5. Each hit count is the size of the selection after the
// step.
TEST_P(IndexTest, HundredsDigitNarrowsWidensAndRemoves) {
  ASSERT_EQ(c_->tvnFind("CUSTOMERS", "CITY", 1, "OSLO ").hits(), 3);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 101, "SMITH ").hits(), 3);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 101, "ANNA ").hits(), 1);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "CITY", 201, "BERGEN ").hits(), 2);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 203, "DAVID OR EMMA;").hits(), 4);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 301, "MILLER ").hits(), 2);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{1, 4}));
}

TEST_P(IndexTest, IndexesFollowUpdatesAndDeletes) {
  // The update and the remove act on the record this keyed read made current, so the reads are
  // needed although their replies go unchecked.
  c_->get("CUSTOMERS", 7, "@;", padded("C2", 8));
  ASSERT_EQ(c_->update("CUSTOMERS", "NAME;", padded("BERT SMITH", 20)).condition(), 0);
  // Record 2 has moved from MILLER to SMITH, which leaves MILLER with record 5 and SMITH with 1,
  // 2, 3 and 5.
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 1, "MILLER ").hits(), 1);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 1, "SMITH ").hits(), 4);
  c_->get("CUSTOMERS", 7, "@;", padded("C1", 8));
  ASSERT_EQ(c_->remove("CUSTOMERS").condition(), 0);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 1, "SMITH ").hits(), 3);
  EXPECT_EQ(c_->tvnFind("CUSTOMERS", "NAME", 1, "ANNA ").hits(), 0);
}

TEST_P(IndexTest, PagedFetchKeyWalkAndWords) {
  c_->tvnFind("CUSTOMERS", "NAME", 2, "SMITH@ ");
  Answer page = c_->tvnFetch(0, 1, 2, "CUSTNO");
  ASSERT_EQ(page.condition(), 0);
  // The length is that of one entry, 8 bytes of CUSTNO, although two entries came back. After the
  // count at 42 come the entries, 16 bytes from 44, then their record numbers from 60.
  EXPECT_EQ(page.length(), 8);
  ASSERT_EQ(page.u16(42), 2);
  EXPECT_EQ(page.text(44, 16), "C1      C3      ");
  EXPECT_EQ(page.u32(60), 1u);
  EXPECT_EQ(page.u32(64), 3u);
  Answer next = c_->tvnFetch(0, 0, 5, "CUSTNO");  // goes on where the last page ended
  ASSERT_EQ(next.u16(42), 2);
  EXPECT_EQ(next.text(44, 16), "C4      C5      ");
  EXPECT_EQ(c_->tvnFetch(0, 0, 5, "CUSTNO").u16(42), 0);
  // Starting after three entries leaves just the fourth, record 5. The final 3 asks for the items
  // without padding and with commas between them.
  Answer from = c_->tvnFetch(3, 1, 5, "CUSTNO,CITY", 3);
  ASSERT_EQ(from.u16(42), 1);
  EXPECT_EQ(from.text(44, from.length()), "C5,OSLO");
  EXPECT_EQ(c_->tvnFetch(0, 1, 5, "CUSTNO", 1, "ORDERS").condition(), -53);
  // Key walk: rewind, skip, read.
  c_->tvnKeys(0, 0);
  // The skip moves two keys ahead but still reports the size of the whole selection, 4. The next
  // read therefore starts at record 4.
  EXPECT_EQ(c_->tvnKeys(3, 2).hits(), 4);
  Answer k = c_->tvnKeys(1, 10);
  ASSERT_EQ(k.length(), 8);
  EXPECT_EQ(k.u32(42), 4u);
  EXPECT_EQ(k.u32(46), 5u);
  Answer end = c_->tvnKeys(1, 10);  // at the end: no keys, no condition
  EXPECT_EQ(end.condition(), 0);
  EXPECT_EQ(end.length(), 0);
  // Words of the last find's index from its word on, with their entry counts.
  Answer w = c_->tvnWords(2);
  // Each word fills 32 bytes, so two words reach from 46 to 110, where their entry counts begin.
  // The length is again that of one word.
  ASSERT_EQ(w.u32(42), 2u);
  EXPECT_EQ(w.length(), 32);
  EXPECT_EQ(w.text(46, 5), "SMITH");
  EXPECT_EQ(w.text(78, 8), "SMITHSON");
  EXPECT_EQ(w.u32(110), 3u);
  EXPECT_EQ(w.u32(114), 1u);
  Answer more = c_->tvnWords(10);
  EXPECT_EQ(more.u32(42), 0u);  // nothing after SMITHSON
}

// The selection is records 1, 3 and 5. Mode 201 writes the record numbers alone, mode 101 adds a
// tab and the item named in the last argument, with the set name padded to 16 characters.
TEST_P(IndexTest, KeyOutputStaysInFilesDir) {
  c_->tvnFind("CUSTOMERS", "CITY", 1, "OSLO ");
  Answer named = c_->outputKeys("OSLO.KEYS;", 201);
  ASSERT_EQ(named.condition(), 0);
  EXPECT_EQ(named.count(), 3);
  std::ifstream in(config_.filesDir + "/OSLO.KEYS");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\n3\n5\n");
  // With no name given, the service picks one and returns it from byte 42, ended by a NUL.
  Answer chosen = c_->outputKeys(";", 201);
  ASSERT_EQ(chosen.condition(), 0);
  std::string name(reinterpret_cast<const char*>(chosen.bytes.data() + 42));
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(std::filesystem::exists(config_.filesDir + "/" + name)) << name;
  Answer withColumn = c_->outputKeys("NAMES.TXT;", 101, "CUSTOMERS       NAME");
  ASSERT_EQ(withColumn.condition(), 0);
  std::ifstream names(config_.filesDir + "/NAMES.TXT");
  std::string first;
  std::getline(names, first);
  EXPECT_EQ(first, "1\tANNA SMITH");
  for (const char* bad : {"../escape.txt;", "/tmp/abs.txt;", "sub/../../x;"}) {
    EXPECT_EQ(c_->outputKeys(bad, 201).condition(), -70) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "escape.txt"));
}

// A key output that fails on a damaged record closes its file like any other.
TEST_P(IndexTest, KeyOutputFailingOnADamagedRecordClosesItsFile) {
  c_->tvnFind("CUSTOMERS", "NAME", 1, "ANNA ");
  {
    Connection damage(where("SHOP"), false, 1000);
    Statement shorten(damage, "UPDATE set_1 SET rec = ? WHERE recno = 1");
    shorten.bindBlob(1, Bytes{0x43, 0x31}).run();
  }
  // Reading this directory opens a descriptor of its own, which is counted in both calls and so
  // cancels out.
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  // Taken after the find and the damage, so that files the service already has open are not
  // mistaken for a leak.
  auto before = descriptors();
  Answer a = c_->outputKeys("NAMES.TXT;", 101, "CUSTOMERS       NAME");
  EXPECT_EQ(a.condition(), 888);
  EXPECT_EQ(a.secondary(), 2);
  EXPECT_EQ(descriptors(), before);
}

// The file lists 5, 1, 3, and the fetch follows that instead of record order. The inner block
// closes the stream, so the lines are on disk before the service reads them.
TEST_P(IndexTest, SortedFileGivesTheFetchOrder) {
  {
    std::ofstream order(config_.filesDir + "/BYNAME.TXT");
    order << "5\n1\n3\n";
  }
  c_->tvnFind("CUSTOMERS", "CITY", 1, "OSLO ");
  Answer a = c_->tvnFetch(0, 1, 10, "CUSTNO", 1, "", "BYNAME.TXT");
  ASSERT_EQ(a.condition(), 0);
  ASSERT_EQ(a.u16(42), 3);
  EXPECT_EQ(a.text(44, 24), "C5      C1      C3      ");
  EXPECT_EQ(c_->tvnFetch(0, 1, 10, "CUSTNO", 1, "", "../BYNAME.TXT").condition(), -70);
  EXPECT_EQ(c_->tvnFetch(0, 1, 10, "CUSTNO", 1, "", "MISSING.TXT").condition(), 17);
}

// A weight is the number of words of the expression found in the entry. Record 5 has SMITH, OSLO
// and MILLER and weighs 3; record 2 has MILLER alone and weighs 1; record 4 has none and is left
// out. The map makes the order of the pairs irrelevant. The selection is still BERT's record 2 at
// the end.
TEST_P(IndexTest, CalculationWeighsEntriesWithoutTouchingTheSelection) {
  c_->tvnFind("CUSTOMERS", "NAME", 1, "BERT ");
  Answer a = c_->calc("CUSTOMERS", "SMITH OR OSLO OR MILLER;");
  ASSERT_EQ(a.condition(), 0);
  EXPECT_EQ(a.length(), 8);
  ASSERT_EQ(a.u16(42), 4);
  std::map<uint32_t, uint32_t> weights;
  for (int i = 0; i < 4; ++i) weights[a.u32(44 + 8 * i)] = a.u32(48 + 8 * i);
  EXPECT_EQ(weights, (std::map<uint32_t, uint32_t>{{1, 2}, {2, 1}, {3, 2}, {5, 3}}));
  EXPECT_EQ(keys(), (std::vector<uint32_t>{2}));
}

TEST_P(IndexTest, IndexInformationAndDomainKeys) {
  Block b = c_->withBase(130);
  b.i16(128, 1).append(std::string("CUSTOMERS;"), false);
  Answer info = c_->call(1110, b.bytes());
  ASSERT_EQ(info.condition(), 0);
  ASSERT_EQ(info.u16(42), 2);
  EXPECT_EQ(info.text(44, 16), padded("CUSTOMERS", 16).size() ? "CUSTOMERS       " : "");
  EXPECT_EQ(info.text(60, 16), "NAME            ");
  EXPECT_EQ(info.u16(76), 1);
  Block keys = c_->withBase(162);
  keys.text(128, "CUSTOMERS;").i16(160, 10);
  Answer d = c_->call(3000, keys.bytes());
  ASSERT_EQ(d.condition(), 0);
  // Each entry is 80 bytes long, so the second one, for CITY, starts at 44 + 80 = 124.
  EXPECT_EQ(d.length(), 80);
  ASSERT_EQ(d.u16(42), 2);
  EXPECT_EQ(d.text(44, 32), std::string("NAME") + std::string(28, ' '));
  EXPECT_EQ(d.text(76, 32), std::string("NAME") + std::string(28, ' '));
  EXPECT_EQ(d.text(44 + 72, 1), "X");
  EXPECT_EQ(d.u16(44 + 78), 1);
  EXPECT_EQ(d.text(124, 4), "CITY");
}

RAZUD_STORE_SUITE(IndexTest);

}  // namespace
}  // namespace razud::host::store::testing
