// The query-language library's entry points called as the kernel's search family calls them,
// against razud-host's sample data source: the form answered through the application's own
// functions (RzSetUserInterface), and every count checked against what the data query family
// finds for the same words on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "razud32/ql_library.h"
#include "razud32/razud32.h"
#include "tests/ql/sample_source.h"

namespace razud::ql::test {
namespace {

// Gives each test its own registration, open SALES source and open project, over one sample source
// shared by the whole suite. The forms are answered from gScript, which supplies the answers in
// order and records each form as it was shown. Tests compare what QLDisplayForm counted with
// searches made directly through the dq functions on the same source. Both work on the one found
// set the host holds for that source, so the order of searches matters.
class QlLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sample_ = new SampleSource(); }
  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
  }

  void SetUp() override {
    // Each step needs the one before: the registration opens the source, and both are handed to
    // the project. A failed ASSERT here skips the test's body, but TearDown still runs, then with
    // the starting values of the members.
    ASSERT_EQ(0u, dqRegister(("INI=" + sample_->dataSourceFile()).c_str(), &reg_));
    ASSERT_EQ(0u, dqOpenDataSource(reg_, "SALES", nullptr, &source_));
    answerFormsByScript();
    ASSERT_EQ(0, QLRegister());
    ASSERT_EQ(0, QLOpenProject(project().c_str(), 0, reg_, source_, &project_));
  }
  void TearDown() override {
    // The project goes first, while the library, the registration and the source it was opened
    // with are still there.
    QLCloseProject(project_);
    QLUnregister();
    RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
    dqUnregister(0xFFFF, "UNREGALL");
  }

  static std::string project() { return sample_->project(); }

  // The record numbers of the found set on the host.
  std::set<uint32_t> foundKeys(int32_t hits) {
    // Four bytes for each record and four to spare, so that data() points at real storage even
    // when nothing was found: 0 hits give 4 bytes, 3 hits give 16.
    std::vector<unsigned char> keys(static_cast<size_t>(hits) * 4 + 4);
    int32_t count = hits;
    EXPECT_EQ(0u, dqFetchKeys(reg_, source_, "", nullptr, 0, &count, keys.data()));
    EXPECT_EQ(hits, count);
    std::set<uint32_t> found;
    for (int32_t i = 0; i < count; ++i) {
      const unsigned char* k = &keys[static_cast<size_t>(i) * 4];
      // The lowest byte comes first: bytes 2, 1, 0, 0 are record 1 * 256 + 2 = 258. As the result
      // is a set, the order in which the host lists the records does not matter.
      found.insert(static_cast<uint32_t>(k[0] | k[1] << 8 | k[2] << 16 | k[3] << 24));
    }
    return found;
  }
  // One field searched on its own through the data query family: the record numbers found.
  std::set<uint32_t> searchAlone(const char* table, const char* column, const std::string& value,
                                 const char* options) {
    // This search replaces the found set on the host. A test that wants to read the set a display
    // left must therefore call this before the display, not between it and foundKeys.
    int32_t hits = -1;
    EXPECT_EQ(0u, dqQueryViaIndex(reg_, source_, table, column, value.c_str(), options, &hits));
    return foundKeys(hits);
  }

  // Always uses the fixture's project; a test with another handle calls QLDisplayForm itself.
  int32_t display(const char* form, int32_t reset, int32_t autoSearch, const char* assign,
                  int32_t* count, int32_t* position) {
    return QLDisplayForm(project_, nullptr, form, reset, autoSearch, assign, count, position);
  }

  static SampleSource* sample_;
  uint16_t reg_ = 0xFFFF;
  uint16_t source_ = 0xFFFF;
  uint32_t project_ = 0;
};
SampleSource* QlLibrary::sample_ = nullptr;

// The records an AND of two fields should find. set_intersection needs both inputs sorted, which a
// std::set is.
std::set<uint32_t> both(const std::set<uint32_t>& a, const std::set<uint32_t>& b) {
  std::set<uint32_t> r;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.begin()));
  return r;
}
// The records an OR of two fields should find. a is taken by value, so the caller's set stays as
// it was.
std::set<uint32_t> either(std::set<uint32_t> a, const std::set<uint32_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(QlLibrary, FilledFieldsAreSearchedTogetherAndTheFoundSetStaysOnTheHost) {
  // The sets to compare with are fetched before the display, because foundKeys further down has to
  // read the found set the display left behind.
  const std::set<uint32_t> smith = searchAlone("CUSTOMERS", "NAME", "SMITH;", "");
  const std::set<uint32_t> oslo = searchAlone("CUSTOMERS", "CITY", "OSLO", "MODE=1");
  const std::set<uint32_t> expected = both(smith, oslo);
  ASSERT_FALSE(expected.empty()) << "the sample has a SMITH in OSLO";
  // Makes sure the city narrows the result; otherwise a display that ignored the second field
  // would give the same count.
  ASSERT_LT(expected.size(), smith.size());

  // An answer holds the form's result, the field values and the position chosen. The words are in
  // lower case here and in upper case in the searches above, and must find the same records.
  gScript.answers = {Answer{0, {"smith", "oslo"}, 2}};
  int32_t count = -1, position = 0;
  ASSERT_EQ(0, display("customers", 0, 0, nullptr, &count, &position));
  EXPECT_EQ(static_cast<int32_t>(expected.size()), count);
  EXPECT_EQ(std::min<int32_t>(2, count), position);
  EXPECT_EQ(expected, foundKeys(count)) << "the host holds the combined found set";
  int32_t last = -1;
  // With LASTHITCOUNT and no value the call reports the count of the set already there, which must
  // be the combined one and not that of the last single field.
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "", "LASTHITCOUNT", &last));
  EXPECT_EQ(count, last);

  ASSERT_EQ(1u, gScript.shown.size());
  const Shown& s = gScript.shown[0];
  EXPECT_EQ("Find customers", s.caption);
  EXPECT_EQ((std::vector<std::string>{"Customer name", "City"}), s.captions);
  EXPECT_EQ((std::vector<uint32_t>{30, 20}), s.widths);
  EXPECT_EQ((std::vector<std::string>{"", ""}), s.values);
  EXPECT_EQ("", s.message);

  // Prefixes combined with OR.
  const std::set<uint32_t> smi = searchAlone("CUSTOMERS", "NAME", "SMI", "MODE=2");
  const std::set<uint32_t> osl = searchAlone("CUSTOMERS", "CITY", "OSL", "MODE=2");
  gScript.answers = {Answer{0, {"SMI", "OSL"}, -1}};
  ASSERT_EQ(0, display("ANYCUSTOMER", 0, 0, nullptr, &count, &position));
  // A record that matches both prefixes counts once, so the sizes of the two sets cannot simply be
  // added.
  EXPECT_EQ(static_cast<int32_t>(either(smi, osl).size()), count);
  EXPECT_EQ(either(smi, osl), foundKeys(count));

  // An expression of words in one field.
  const std::set<uint32_t> expression =
      searchAlone("PRODUCTS", "DESCRIPTION", "RED AND (LAMP OR DESK);", "MODE=3");
  // The operators are understood in lower case too, unlike the reference search, which spells them
  // in capitals.
  gScript.answers = {Answer{0, {"red and (lamp or desk)"}, -1}};
  ASSERT_EQ(0, display("PRODUCTS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ(static_cast<int32_t>(expression.size()), count);
}

TEST_F(QlLibrary, ThePositionChosenLiesWithinTheRecordsFound) {
  const int32_t smiths = static_cast<int32_t>(searchAlone("CUSTOMERS", "NAME", "SMITH;", "").size());
  struct Case {
    int32_t in;      // POSITION handed in
    int32_t chosen;  // what the form answers (-1: leaves it)
    int32_t out;
  };
  // A chosen position replaces the one handed in, and the result is then brought into 1 to smiths.
  // So 0 left alone becomes 1, 100000 becomes the last record, and 7 with 0 chosen becomes 1. The
  // rows giving 3 and 5 need at least five records for SMITH in the sample.
  const Case cases[] = {{0, -1, 1}, {3, -1, 3}, {0, 5, 5}, {0, 100000, smiths}, {7, 0, 1}};
  for (const Case& c : cases) {
    gScript.answers = {Answer{0, {"SMITH", ""}, c.chosen}};
    int32_t count = 0, position = c.in;
    ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
    EXPECT_EQ(smiths, count);
    EXPECT_EQ(c.out, position) << "in " << c.in << ", chosen " << c.chosen;
    EXPECT_EQ(c.in, gScript.shown.back().position) << "the form shows the position handed in";
  }
  // Nothing found, or nothing filled: count and position 0, nothing searched for a blank form.
  gScript.answers = {Answer{0, {"NOBODYBYTHISNAME", ""}, 4}};
  // Neither the 3 handed in nor the 4 the form answers may come back when there is no record to
  // stand on.
  int32_t count = -1, position = 3;
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, position);
  gScript.answers = {Answer{0, {"", ""}, 4}};
  // Set back to -1, as the search before left 0 and an untouched count would look right.
  count = -1;
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, position);
}

TEST_F(QlLibrary, ValuesAreKeptBetweenDisplaysUntilResetAndAssignFillsThem) {
  int32_t count = 0, position = 0;
  gScript.answers = {Answer{0, {"SMITH", "OSLO"}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  // An answer without values leaves the fields as the form showed them, so this display both shows
  // and searches the values of the one before.
  gScript.answers = {Answer{0, {}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ((std::vector<std::string>{"SMITH", "OSLO"}), gScript.shown.back().values);

  // The same empty answer, but with reset set to 1 the kept values are cleared before the form is
  // shown.
  gScript.answers = {Answer{0, {}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
  EXPECT_EQ((std::vector<std::string>{"", ""}), gScript.shown.back().values);

  gScript.answers = {Answer{0, {}, -1}};
  // Names match in any case, blanks around names and values are dropped, and the order is free:
  // the form still lists Name before City. The values keep the case they were given in.
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, " city = Bergen ; NAME=anna", &count, &position));
  EXPECT_EQ((std::vector<std::string>{"anna", "Bergen"}), gScript.shown.back().values);
  const std::set<uint32_t> expected = both(searchAlone("CUSTOMERS", "NAME", "ANNA;", ""),
                                           searchAlone("CUSTOMERS", "CITY", "BERGEN", "MODE=1"));
  EXPECT_EQ(static_cast<int32_t>(expected.size()), count);

  // A value longer than its field is cut to the field's width.
  gScript.answers = {Answer{0, {}, -1}};
  // City is 20 wide, so 20 of the 30 characters remain.
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, ("CITY=" + std::string(30, 'X')).c_str(), &count,
                       &position));
  EXPECT_EQ(std::string(20, 'X'), gScript.shown.back().values[1]);

  // ASSIGN that does not parse, or names no field, changes nothing and shows nothing.
  const size_t shown = gScript.shown.size();
  EXPECT_EQ(7, display("CUSTOMERS", 0, 0, "NAME", &count, &position));
  // NAME=A would be fine by itself; CUSTNO, which is no field of this form, makes the whole text
  // fail.
  EXPECT_EQ(7, display("CUSTOMERS", 0, 0, "NAME=A;CUSTNO=1", &count, &position));
  EXPECT_EQ(shown, gScript.shown.size());
}

TEST_F(QlLibrary, AutoSearchRunsWithoutTheFormWhenAFieldIsFilled) {
  const int32_t smiths = static_cast<int32_t>(searchAlone("CUSTOMERS", "NAME", "SMITH;", "").size());
  int32_t count = 0, position = 0;
  // No answer is scripted, as the value from ASSIGN is enough to search with. The position handed
  // in is 0 and comes back as 1, the first record found.
  ASSERT_EQ(0, display("CUSTOMERS", 1, 1, "NAME=SMITH", &count, &position));
  EXPECT_EQ(smiths, count);
  EXPECT_EQ(1, position);
  EXPECT_TRUE(gScript.shown.empty()) << "the search ran at once";
  // With nothing filled the form is shown first.
  gScript.answers = {Answer{0, {"SMITH"}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 1, 1, nullptr, &count, &position));
  EXPECT_EQ(1u, gScript.shown.size());
  EXPECT_EQ(smiths, count);
}

TEST_F(QlLibrary, ARefusedAnswerIsShownAgainWithWhatWasWrong) {
  int32_t count = 0, position = 0;
  // Two words in a one-word field, then corrected.
  gScript.answers = {Answer{0, {"", "NEW YORK"}, -1}, Answer{0, {"", "OSLO"}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
  ASSERT_EQ(2u, gScript.shown.size());
  EXPECT_EQ("City takes one word.", gScript.shown[1].message);
  EXPECT_EQ("NEW YORK", gScript.shown[1].values[1]) << "what was typed stays";
  EXPECT_EQ(static_cast<int32_t>(searchAlone("CUSTOMERS", "CITY", "OSLO", "MODE=1").size()), count);

  // The same refused answer twice ends the display.
  gScript = Script{};
  // The second answer has no values, so NEW YORK comes back unchanged. Giving up with 8 at that
  // point keeps a form that is answered the same way each time from being shown without end.
  gScript.answers = {Answer{0, {"", "NEW YORK"}, -1}, Answer{0, {}, -1}};
  EXPECT_EQ(8, display("CUSTOMERS", 1, 0, nullptr, &count, &position));

  // An expression the host refuses: its explanation on the form, then corrected.
  gScript = Script{};
  // The open bracket passes the form's own checks and is refused only by the search. The message
  // therefore starts with fixed words and goes on with the host's explanation.
  gScript.answers = {Answer{0, {"(SMITH", ""}, -1}, Answer{0, {"SMITH", ""}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
  ASSERT_EQ(2u, gScript.shown.size());
  EXPECT_NE(std::string::npos, gScript.shown[1].message.find("The search failed: "))
      << gScript.shown[1].message;
  EXPECT_NE(std::string::npos, gScript.shown[1].message.find("missing"))
      << gScript.shown[1].message;
  gScript = Script{};
  // Left unchanged, a refusal by the host ends with 20, where one by the form's own check ended
  // with 8.
  gScript.answers = {Answer{0, {"(SMITH", ""}, -1}, Answer{0, {}, -1}};
  EXPECT_EQ(20, display("CUSTOMERS", 1, 0, nullptr, &count, &position));
}

TEST_F(QlLibrary, CancelNotShownAndBadArguments) {
  int32_t count = 5, position = 6;
  gScript.answers = {Answer{0, {"SMITH", ""}, -1}};
  // Fills the name that the cancelled display must leave in place.
  ASSERT_EQ(0, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  // The form's result 100 is passed on as the result of the display. count and position get
  // recognisable numbers next, to show that a cancelled form does not write to them.
  gScript.answers = {Answer{100, {}, -1}};
  count = 5, position = 6;
  EXPECT_EQ(100, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ(5, count);
  EXPECT_EQ(6, position);
  gScript.answers = {Answer{0, {}, -1}};
  ASSERT_EQ(0, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ("SMITH", gScript.shown.back().values[0]) << "a cancelled form keeps its values";

  gScript.answers = {Answer{13, {}, -1}};
  EXPECT_EQ(13, display("CUSTOMERS", 0, 0, nullptr, &count, &position));
  // Headless: no one to show the form to.
  ASSERT_EQ(0u, RzSetUserInterface(RZ_UI_HEADLESS, nullptr));
  EXPECT_EQ(13, display("CUSTOMERS", 0, 0, nullptr, &count, &position));

  // The interface is still headless, yet the results are 6 and 5 and not 13: the form's name and
  // the arguments are checked before any form is shown.
  EXPECT_EQ(6, display("SUPPLIERS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ(5, display(nullptr, 0, 0, nullptr, &count, &position));
  EXPECT_EQ(5, display("CUSTOMERS", 0, 0, nullptr, nullptr, &position));
  EXPECT_EQ(5, display("CUSTOMERS", 0, 0, nullptr, &count, nullptr));
  EXPECT_EQ(5, QLDisplayForm(0, nullptr, "CUSTOMERS", 0, 0, nullptr, &count, &position));
  EXPECT_EQ(5, QLDisplayForm(17, nullptr, "CUSTOMERS", 0, 0, nullptr, &count, &position));
  // The fixture opened one project, so the next number belongs to no open one.
  EXPECT_EQ(5, QLCloseProject(project_ + 1));
}

TEST_F(QlLibrary, AProjectOpensOnlyWhenItFitsTheDataSource) {
  const std::string head = "[Project]\nDataSource=SALES\n[Form F]\n";
  struct Case {
    std::string text;
    int32_t result;
  };
  // 3 means the text itself is malformed, here a form without a Field. 4 means it reads well but
  // does not match the open source: an unknown table, a column without an index, a column the
  // table does not have, or a DataSource other than the one opened.
  const Case cases[] = {
      {head + "Table=CUSTOMERS\nField=NAME,10,WORDS,Name\n", 0},
      {head + "Table=SUPPLIERS\nField=NAME,10,WORDS,Name\n", 4},
      {head + "Table=CUSTOMERS\nField=CUSTNO,10,WORDS,Number\n", 4},  // not indexed
      {head + "Table=CUSTOMERS\nField=DESCRIPTION,10,WORDS,No such column here\n", 4},
      {"[Project]\nDataSource=ELSEWHERE\n[Form F]\nTable=CUSTOMERS\nField=NAME,10,WORD,x\n", 4},
      {head + "Table=CUSTOMERS\n", 3},
  };
  for (const Case& c : cases) {
    const std::string file = sample_->folder() + "/case.qlp";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the project is opened from it. Truncating removes the text of the case before.
    std::ofstream(file, std::ios::trunc) << c.text;
    uint32_t handle = 0;
    EXPECT_EQ(c.result, QLOpenProject(file.c_str(), 0, reg_, source_, &handle)) << c.text;
    if (c.result == 0) {
      EXPECT_NE(0u, handle);
      // Frees the place at once; a project left open here would lower the number the loop further
      // down can open.
      EXPECT_EQ(0, QLCloseProject(handle));
    }
  }
  uint32_t handle = 0;
  EXPECT_EQ(2, QLOpenProject((sample_->folder() + "/none.qlp").c_str(), 0, reg_, source_, &handle));
  EXPECT_EQ(5, QLOpenProject(nullptr, 0, reg_, source_, &handle));
  EXPECT_EQ(5, QLOpenProject("", 0, reg_, source_, &handle));
  EXPECT_EQ(5, QLOpenProject(project().c_str(), 0, reg_, source_, nullptr));

  // Sixteen projects at once, then no more; a closed one frees its handle.
  std::vector<uint32_t> handles;
  int32_t rc = 0;
  // Ends only when an open is refused. With the fixture's own project, 15 more make sixteen.
  while ((rc = QLOpenProject(project().c_str(), 0, reg_, source_, &handle)) == 0) {
    handles.push_back(handle);
  }
  EXPECT_EQ(9, rc);
  EXPECT_EQ(15u, handles.size()) << "the fixture holds one";
  ASSERT_EQ(0, QLCloseProject(handles.back()));
  EXPECT_EQ(0, QLOpenProject(project().c_str(), 0, reg_, source_, &handle));
  // The freed number is given out again. It is still in the list, so the loop below closes the new
  // project too without its handle being added.
  EXPECT_EQ(handles.back(), handle);
  for (uint32_t h : handles) QLCloseProject(h);
}

TEST_F(QlLibrary, ARelationalDataSourceSearchesOneFieldAtATime) {
  uint16_t relational = 0xFFFF;
  ASSERT_EQ(0u, dqOpenDataSource(reg_, "SALESQ", nullptr, &relational));
  // The fixture's project names SALES, and a project opens only with the source it names, so this
  // source needs a file of its own.
  const std::string file = sample_->folder() + "/salesq.qlp";
  std::ofstream(file, std::ios::trunc)
      << "[Project]\nDataSource=SALESQ\n[Form CUSTOMERS]\nTable=CUSTOMERS\n"
         "Field=NAME,30,WORDS,Name\nField=CITY,20,PREFIX,City\n";
  uint32_t handle = 0;
  ASSERT_EQ(0, QLOpenProject(file.c_str(), 0, reg_, relational, &handle));
  int32_t expected = -1;
  // The prefix is written as OSL@ without options here, where the searches on SALES pass OSL with
  // MODE=2.
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, relational, "CUSTOMERS", "CITY", "OSL@", "", &expected));
  // With no record found the position would be 0, and the check for 1 at the end would fail for
  // the wrong reason.
  ASSERT_GT(expected, 0);
  // The first answer fills both fields and is refused. The second clears the name with an explicit
  // empty value, since an answer without values would leave SMITH in the field.
  gScript.answers = {Answer{0, {"SMITH", "OSL"}, -1}, Answer{0, {"", "OSL"}, -1}};
  int32_t count = 0, position = 0;
  ASSERT_EQ(0, QLDisplayForm(handle, nullptr, "CUSTOMERS", 1, 0, nullptr, &count, &position));
  ASSERT_EQ(2u, gScript.shown.size());
  EXPECT_EQ("This data source searches one field at a time: clear all fields but one.",
            gScript.shown[1].message);
  EXPECT_EQ(expected, count);
  EXPECT_EQ(1, position);
  // TearDown closes just project_, so this handle has to be closed here.
  EXPECT_EQ(0, QLCloseProject(handle));
}

}  // namespace
}  // namespace razud::ql::test
