// Information calls, the catalogue, database commands, message texts, logging, malformed
// requests and the database tools.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "host/store/tools.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

// Calls the database service in process, without a server or connection, and checks the exact
// bytes of its replies. Each ServiceTest case starts with c_, a session that has SHOP open for
// writing, builds a request through Client or by hand in a Block, and reads the reply at fixed
// offsets: a 42-byte status area, then data. Several cases damage files in dir_ behind the
// service's back and expect a host error. The StoreTools tests need no fixture; they make their
// own directories and remove them at the end.
class ServiceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    c_ = writer();
  }
  void TearDown() override {
    c_.reset();  // the session ends before the service
    StoreTest::TearDown();
  }
  std::unique_ptr<Client> c_;
};

// The numbers expected here follow from the order of kShopSchema: items count from CUSTNO = 1 to
// WEIGHT = 9, and sets from CUSTOMERS = 1 to SMALL = 4. Reordering the schema changes them.
TEST_F(ServiceTest, ItemAndSetInformation) {
  Answer n = c_->info(101, "PRICE;");
  ASSERT_EQ(n.condition(), 0);
  EXPECT_EQ(n.length(), 2);
  EXPECT_EQ(static_cast<int16_t>(n.u16(42)), 6);  // writable with this password: positive
  // A 102 reply holds the name blank-filled to 16 bytes, the type at 58 and, at 60, the length 40
  // of NOTE X40.
  Answer item = c_->info(102, "NOTE;");
  ASSERT_EQ(item.length(), 26);
  EXPECT_EQ(item.text(42, 16), "NOTE            ");
  EXPECT_EQ(item.text(58, 2), "X ");
  EXPECT_EQ(item.u16(60), 40);
  EXPECT_EQ(item.u16(62), 1);
  Answer all = c_->info(103, "");
  EXPECT_EQ(all.u16(42), 9);
  Answer ofSet = c_->info(104, "ORDERS;");
  ASSERT_EQ(ofSet.u16(42), 6);
  EXPECT_EQ(ofSet.u16(44), 4);  // ORDERNO
  Answer set = c_->info(202, "CUSTOMERS;");
  ASSERT_EQ(set.length(), 34);
  EXPECT_EQ(set.text(42, 16), "CUSTOMERS       ");
  EXPECT_EQ(set.text(58, 1), "M");
  EXPECT_EQ(set.u16(60), 20);  // 40 bytes = 20 words
  EXPECT_EQ(set.u32(68), 0u);
  EXPECT_EQ(c_->info(202, "SMALL;").u32(72), 2u);  // capacity
  EXPECT_EQ(c_->info(201, "3").u16(42), 3);        // a set given by number
  EXPECT_EQ(c_->info(204, "CUSTNO;").u16(42), 3);  // CUSTOMERS, ORDERS, SMALL
  // The count is at 42 and each path then takes six bytes, so the first starts at 44 and the
  // second at 50. Each begins with the master's set number and the item number, here 1 and 1, then
  // 2 and 7.
  Answer paths = c_->info(301, "ORDERS;");
  ASSERT_EQ(paths.u16(42), 2);
  EXPECT_EQ(paths.u16(44), 1);  // CUSTOMERS by CUSTNO
  EXPECT_EQ(paths.u16(46), 1);
  EXPECT_EQ(paths.u16(50), 2);  // DATES by ODATE
  EXPECT_EQ(paths.u16(52), 7);
  EXPECT_EQ(c_->info(301, "CUSTOMERS;").u16(42), 1);
  EXPECT_EQ(c_->info(102, "NOPE;").condition(), -52);
  EXPECT_EQ(c_->info(202, "NOPE;").condition(), -53);
  EXPECT_EQ(c_->info(999, "").condition(), -31);
  // The sign carries the access: the same item number 6 comes back negative for a session opened
  // with the LOOK password in mode 5.
  auto reader = client(2);
  reader->open("SHOP", "LOOK", 5);
  EXPECT_EQ(static_cast<int16_t>(reader->info(101, "PRICE;").u16(42)), -6);
}

// Both catalogue calls answer with an entry count at 42 and fixed-size entries from 44, and the
// status area's length word gives the size of one entry, not of the whole reply.
TEST_F(ServiceTest, CatalogueEntries) {
  Block t = c_->withBase(132);
  t.i16(128, 0).i16(130, 256);
  Answer tables = c_->call(3010, t.bytes());
  ASSERT_EQ(tables.condition(), 0);
  EXPECT_EQ(tables.length(), 36);
  ASSERT_EQ(tables.u16(42), 4);
  EXPECT_EQ(tables.text(44, 32), "CUSTOMERS" + std::string(23, ' '));
  EXPECT_EQ(tables.text(76, 2), "MY");
  // Entries are 36 bytes apart, so they start at 44, 80 and 116, with two flag letters 32 bytes
  // in. The first letter is the set's type; the second is Y for CUSTOMERS and ORDERS, the sets
  // listed under INDEXES, and N for DATES.
  EXPECT_EQ(tables.text(80 + 32, 2), "AN");
  EXPECT_EQ(tables.text(116 + 32, 2), "DY");
  // 130 is the most entries the caller takes, so with 1 only one of the four sets comes back.
  t.i16(130, 1);
  EXPECT_EQ(c_->call(3010, t.bytes()).u16(42), 1);
  Block col = c_->withBase(164);
  col.text(128, "ORDERS;").i16(160, 0).i16(162, 256);
  Answer cols = c_->call(3020, col.bytes());
  ASSERT_EQ(cols.condition(), 0);
  EXPECT_EQ(cols.length(), 44);
  ASSERT_EQ(cols.u16(42), 6);
  // PRICE is the fourth item of ORDERS, so three entries of 44 bytes are skipped: 44 + 3 * 44 =
  // 176.
  const size_t price = 44 + 3 * 44;
  EXPECT_EQ(cols.text(price, 5), "PRICE");
  EXPECT_EQ(cols.text(price + 32, 1), "P");
  EXPECT_EQ(cols.bytes[price + 36], 1);
  EXPECT_EQ(cols.u16(price + 38), 4);
  EXPECT_EQ(cols.u16(price + 40), 6);
  // text() overwrites in place and clears nothing, so the three blanks wipe out what is left of
  // "ORDERS;".
  col.text(128, "NOPE;   ");
  Answer none = c_->call(3020, col.bytes());
  EXPECT_NE(none.condition(), 0);
  EXPECT_EQ(none.u16(42), 0);
}

// A command reply has a line count at 42, the text from 44 and, straight after the text, a word
// list with the number of lines and their lengths.
TEST_F(ServiceTest, CommandsAndMessages) {
  c_->put("CUSTOMERS", "@;", customer("C1", "N", "X"));
  Answer count = c_->command("COUNT CUSTOMERS;");
  ASSERT_EQ(count.condition(), 0);
  ASSERT_EQ(count.u16(42), 1);
  EXPECT_EQ(count.text(44, count.length()), "1");
  // The text "1" is one byte long, so the word list begins at the odd offset 45; it is not
  // aligned.
  EXPECT_EQ(count.u16(45), 1);  // word list: one line
  EXPECT_EQ(count.u16(47), 1);  // of one character
  Answer sets = c_->command("SETS;");
  ASSERT_EQ(sets.u16(42), 4);
  // Where the word list starts depends on the text, so it is worked out from the length word: 44
  // plus the length.
  size_t words = 44 + sets.length();
  EXPECT_EQ(sets.u16(words), 4);
  EXPECT_EQ(sets.text(44, 9), "CUSTOMERS");
  // A lower-case command is accepted as well.
  Answer version = c_->command("version;");
  EXPECT_EQ(version.condition(), 0);
  EXPECT_NE(version.text(44, version.length()).find("razud-host"), std::string::npos);
  EXPECT_EQ(c_->command("DROP EVERYTHING;").condition(), -60);
  // Message texts for conditions, the status area coming back unchanged.
  for (int16_t condition :
       {0, 11, 17, 20, 26, 41, 42, 43, 44, 107, -1, -2, -11, -21, -31, -52, 666, 888, 999}) {
    // The status area is made up by hand, with the condition at 0 and the secondary value 5 at 20,
    // so no failing call is needed to get each text.
    Bytes status(42, 0);
    storeLe16(status.data(), static_cast<uint16_t>(condition));
    storeLe16(status.data() + 20, 5);
    Answer m = c_->call(1130, status);
    EXPECT_EQ(Bytes(m.bytes.begin(), m.bytes.begin() + 42), status);
    uint16_t n = m.u16(42);
    std::string text = m.text(44, n);
    EXPECT_GT(n, 5) << condition;
    EXPECT_EQ(text.find("Unknown condition"), std::string::npos) << condition;
    // The text for 999 must show the secondary value, which is the 5 stored above.
    if (condition == 999) {
      EXPECT_NE(text.find("5"), std::string::npos) << text;
    }
  }
}

// Switches the log on, causes one put and one index event, switches it off and counts the lines.
// The two switches log themselves, so four lines are expected, and the put made after LOG OFF must
// not add a fifth.
TEST_F(ServiceTest, DatabaseLogGetsOneLinePerEvent) {
  Block control = c_->withBase(130);
  control.i16(128, 1);
  ASSERT_EQ(c_->call(2000, control.bytes()).condition(), 0);
  c_->put("CUSTOMERS", "@;", customer("C1", "N", "X"));
  Block index = c_->withBase(256);
  index.text(128, "REINDEX;");
  ASSERT_EQ(c_->call(2010, index.bytes()).condition(), 0);
  Block open = c_->withBase(130);
  open.i16(128, 1);
  Answer name = c_->call(2030, open.bytes());
  ASSERT_EQ(name.condition(), 0);
  // The file name comes back ended by a zero byte, so it can be read as a C string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.bytes.data() + 42)), "SHOP.log");
  // The same block is sent again with only its mode changed from 1 to 2.
  control.i16(128, 2);
  c_->call(2000, control.bytes());
  c_->put("CUSTOMERS", "@;", customer("C2", "N", "X"));  // not logged any more
  std::ifstream in(config_.logDir + "/SHOP.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("LOG ON"), std::string::npos);
  EXPECT_NE(lines[1].find("PUT CUSTOMERS 1"), std::string::npos);
  EXPECT_NE(lines[2].find("INDEX REINDEX"), std::string::npos);
  EXPECT_NE(lines[3].find("LOG OFF"), std::string::npos);
}

TEST_F(ServiceTest, MalformedRequestsGetBadRequestAndNeverReadPastTheBlock) {
  // Every database wire code with blocks cut short of their fixed part.
  const uint16_t codes[] = {1170, 1020, 1040, 1070, 1080, 1060, 1130, 1990, 3010, 3020,
                            3000, 1190, 1220, 1030, 1140, 1210, 1005, 1035, 2000, 2010,
                            2020, 2030, 1050, 1090, 1100, 1120, 1180, 1010, 1110};
  // The block carries the id of an open base, so the longer cuts are refused for their length and
  // not for a wrong base.
  Block full = c_->withBase(300);
  for (uint16_t code : codes) {
    // The lengths sit at edges: nothing, half a base id, one byte short of a status area, and one
    // byte short of offset 128, where the fields after the base name begin.
    for (size_t n : {size_t{0}, size_t{1}, size_t{41}, size_t{127}}) {
      if (code == 1130 && n >= 42) continue;  // a whole status area: a valid message request
      Bytes cut(full.bytes().begin(), full.bytes().begin() + static_cast<long>(n));
      Answer a = c_->call(code, cut);
      EXPECT_TRUE(a.keep);
      EXPECT_EQ(a.condition(), -2) << code << " length " << n;
    }
  }
  EXPECT_EQ(c_->call(4711, Bytes(10, 0)).condition(), -2);
  // Relational requests get a relational status block, not a status area.
  Answer relational = c_->call(4010, Bytes(60, 0));
  // The relational status block is 92 bytes and its condition takes 32 bits, so it is read with
  // u32 and not condition().
  ASSERT_EQ(relational.bytes.size(), 92u);
  EXPECT_EQ(static_cast<int32_t>(relational.u32(0)), -2);
  {
    // A service made without the relational layer refuses them as unknown requests.
    Service bare(config_);
    // Declared after the service, so the session is destroyed before it.
    Client alone(bare, 2);
    Answer refused = alone.call(4010, Bytes(60, 0));
    EXPECT_TRUE(refused.keep);
    EXPECT_EQ(refused.condition(), -2);
  }
  // Declared lengths beyond the block.
  Block put = c_->withBase(166);
  // 40 data bytes are declared but the block ends after the list, so reading them would run past
  // its end.
  put.text(128, "CUSTOMERS;").i16(160, 1).i16(162, 2).i16(164, 40).append(std::string("@;"), false);
  EXPECT_EQ(c_->call(1190, put.bytes()).condition(), -2);
  Block find = c_->withBase(198);
  // An argument of 500 bytes is declared and none is appended.
  find.text(128, "ORDERS;").i16(160, 1).i16(164, 500).text(166, "CUSTNO;");
  EXPECT_EQ(c_->call(1040, find.bytes()).condition(), -2);
  Block get = c_->withBase(202);
  // The list is there, but the four argument bytes declared at 196 are not.
  get.text(128, "CUSTOMERS;").i16(192, 4).i16(194, 2).i16(196, 4).append(std::string("@;"), false);
  EXPECT_EQ(c_->call(1070, get.bytes()).condition(), -2);
  Block trans = c_->withBase(134);
  // The text length at 128 says 100, while the block ends with its fixed part.
  trans.i16(128, 100).i16(130, 1);
  EXPECT_EQ(c_->call(1005, trans.bytes()).condition(), -2);
  // A base id that names nothing.
  Block unknown(162);
  // The block is long enough and well formed, so the refusal is -11 for the base and not -2 for
  // the layout.
  unknown.i16(0, 77).text(128, "CUSTOMERS;").i16(160, 3);
  EXPECT_EQ(c_->call(1020, unknown.bytes()).condition(), -11);
}

// Two kinds of foreign file: JUNK is no SQLite file at all, while EMPTY is a valid one that lacks
// the store's own tables. Both must fail at the open with the same condition and secondary value.
TEST_F(ServiceTest, ForeignFilesInDataDirAreHostErrors) {
  {
    std::ofstream junk(dir_ + "/JUNK.db");
    junk << "not a database at all, just some bytes that are long enough to be read";
  }
  Connection empty(dir_ + "/EMPTY.db", true, 1000);
  empty.exec("CREATE TABLE t(x)");
  auto c = client(2);
  for (const char* name : {"JUNK", "EMPTY"}) {
    Answer a = c->openAnswer(name, "", 1);
    EXPECT_EQ(a.condition(), 888) << name;
    EXPECT_EQ(a.secondary(), 2) << name;
  }
}

// A stored record whose length is not its set's (a damaged file) is a host error for every
// call that reads it, never a read past the record.
TEST_F(ServiceTest, StoredRecordsOfTheWrongLengthAreHostErrors) {
  ASSERT_EQ(c_->put("CUSTOMERS", "@;", customer("C1", "ANNA", "OSLO")).condition(), 0);
  {
    // The inner block closes this second connection before the calls below. x'4331' is the two
    // bytes "C1", where a CUSTOMERS record has 40.
    Connection damage(dir_ + "/SHOP.db", false, 1000);
    damage.exec("UPDATE set_1 SET rec = x'4331'");
  }
  // The calls are kept as functions so that each one runs inside the loop, after the damage, and a
  // failure names its case.
  struct Case {
    const char* what;
    std::function<Answer()> call;
  } cases[] = {
      {"re-read", [&] { return c_->get("CUSTOMERS", 1, "@;"); }},
      {"update", [&] { return c_->update("CUSTOMERS", "NAME;", padded("BERT", 20)); }},
      {"delete", [&] { return c_->remove("CUSTOMERS"); }},
      {"generic find", [&] { return c_->find("CUSTOMERS", "CUSTNO", 1001, padded("C", 8)); }},
  };
  for (const Case& k : cases) {
    Answer a = k.call();
    EXPECT_EQ(a.condition(), 888) << k.what;
    EXPECT_EQ(a.secondary(), 2) << k.what;
  }
}

// Keyword index rows of the meta tables that name no item of their set, or leave a gap in the
// numbering, make the database a damaged one rather than a crash at the first put or word list.
TEST_F(ServiceTest, KeywordIndexesOfTheMetaTablesAreChecked) {
  // Each statement gets its own copy of the database, so one damage cannot hide the other. The
  // schema has three keyword indexes, so turning number 3 into 7 leaves 1, 2, 7.
  const char* damages[] = {
      "UPDATE razud_indexes SET item = 4 WHERE number = 1",  // ORDERNO: not in CUSTOMERS
      "UPDATE razud_indexes SET number = 7 WHERE number = 3",
  };
  int n = 0;
  for (const char* damage : damages) {
    std::string name = "COPY" + std::to_string(++n);
    std::string error;
    // "DATABASE " is nine characters long, so the four characters at offset 9 are the name SHOP;
    // the first copy becomes COPY1.
    std::optional<Schema> schema = parseSchema(
        std::string(kShopSchema).replace(9, 4, name), &error);
    ASSERT_TRUE(schema) << error;
    // The copy is built without passwords, and the open below gives an empty one.
    schema->passwords.clear();
    Database::create(dir_ + "/" + name + ".db", *schema);
    {
      // The connection is closed by the end of this block, before the service opens the file.
      Connection c(dir_ + "/" + name + ".db", false, 1000);
      c.exec(damage);
    }
    // openAnswer leaves the base id of c_ alone, so the session can be used again for the next
    // copy.
    Answer a = c_->openAnswer(name, "", 4);
    EXPECT_EQ(a.condition(), 888) << damage;
    EXPECT_EQ(a.secondary(), 2) << damage;
  }
}

// createDatabase returns 0 or 1 and puts the reason in error. The texts looked for are the parts a
// user needs: the unreadable file, the line of the mistake and the database that already exists.
TEST(StoreTools, CreateReportsSchemaProblemsAndBuildsTheDatabase) {
  std::string dir = makeTempDir("tools");
  std::string error;
  EXPECT_EQ(createDatabase(dir + "/missing.schema", dir, &error), 1);
  EXPECT_NE(error.find("cannot read"), std::string::npos);
  {
    std::ofstream bad(dir + "/bad.schema");
    // The mistake is the item type on the second line, and the message must name that line.
    bad << "DATABASE BAD;\nITEMS: A Q9;\n";
  }
  EXPECT_EQ(createDatabase(dir + "/bad.schema", dir, &error), 1);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  {
    std::ofstream good(dir + "/good.schema");
    good << "DATABASE GOOD;\nITEMS: A X4;\nSETS: M MANUAL ENTRIES A(KEY);\n";
  }
  ASSERT_EQ(createDatabase(dir + "/good.schema", dir, &error), 0) << error;
  EXPECT_TRUE(std::filesystem::exists(dir + "/GOOD.db"));
  EXPECT_EQ(createDatabase(dir + "/good.schema", dir, &error), 1);  // never overwrites
  EXPECT_NE(error.find("already exists"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Writes the sample twice with the same arguments and compares what two separate services read
// from the copies, so a value that differs from run to run in the compared record would show up.
TEST(StoreTools, SampleDatabaseIsDeterministicAndServed) {
  std::string dirs[2] = {makeTempDir("sample1"), makeTempDir("sample2")};
  for (const std::string& d : dirs) {
    std::string error;
    ASSERT_EQ(writeSampleDatabase(d, 20, 5, 60, &error), 0) << error;
  }
  // config is a local one, without the fixture's short lock timeout or directories; only dataDir
  // is set.
  HostConfig config;
  config.dataDir = dirs[0];
  auto service = makeDatabaseService(config);
  Client c(*service, 1);
  // open() gives a positive base id on success and the condition otherwise, so the check is for
  // more than zero.
  ASSERT_GT(c.open("SALES", "CLERK", 1), 0);
  auto count = [&](const char* set) {
    Answer a = c.command(std::string("COUNT ") + set + ";");
    return a.text(44, a.length());
  };
  EXPECT_EQ(count("CUSTOMERS"), "20");
  EXPECT_EQ(count("PRODUCTS"), "5");
  EXPECT_EQ(count("ORDERS"), "60");
  Answer first = c.get("ORDERS", 2, "@;", {}, 3);
  ASSERT_EQ(first.condition(), 0);
  HostConfig second = config;
  second.dataDir = dirs[1];
  auto service2 = makeDatabaseService(second);
  Client c2(*service2, 1);
  ASSERT_GT(c2.open("SALES", "READER", 5), 0);
  // Only the bytes after the status area are compared. The second session uses another password
  // and mode, which must not change the record's contents.
  EXPECT_EQ(c2.get("ORDERS", 2, "@;", {}, 3).data(), first.data());
  std::ifstream ini(dirs[0] + "/DQ.INI");
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("Type=TurboIMAGE"), std::string::npos);
  EXPECT_NE(text.str().find("Type=Quennetics"), std::string::npos);
  EXPECT_NE(text.str().find("FileSpec=SALES"), std::string::npos);
  for (const std::string& d : dirs) std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace razud::host::store::testing
