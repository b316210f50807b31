// The project file reader: a whole file read right, and every fault named with its line.
#include <gtest/gtest.h>

#include <string>

#include "ql/project_file.h"

namespace razud::ql::test {
namespace {

// Mixes what the reader has to accept: both comment signs, CRLF and LF line ends, a blank line,
// blanks inside brackets and around commas, keys and names in any case, and a last line without a
// line end.
const char kGood[] =
    "; forms over SALES\r\n"
    "[Project]\r\n"
    "Title = SALES searches\r\n"
    "datasource=sales\r\n"
    "\r\n"
    "# customers\r\n"
    "[Form Customers]\r\n"
    "Caption=Find customers\r\n"
    "Table=customers\r\n"
    "Combine=or\r\n"
    "Field=name, 30, words, Name, first or last\r\n"
    "FIELD = CITY ,20,PREFIX,City\r\n"
    "[ form ORDERS ]\n"
    "Table=ORDERS\n"
    "Field=NOTE,255,WORD,Note";

TEST(ProjectFile, AGoodFileGivesItsFormsAndFields) {
  Project p;
  std::string error;
  ASSERT_TRUE(parseProject(kGood, &p, &error)) << error;
  EXPECT_EQ("SALES searches", p.title);
  // The data source, table and column names come out in upper case, while titles, captions and
  // form names keep the case they were written in.
  EXPECT_EQ("SALES", p.dataSource);
  ASSERT_EQ(2u, p.forms.size());
  // Forms are found in any case: the file says Customers, and the later lookup of "orders" finds
  // ORDERS.
  const FormDef* c = p.form("CUSTOMERS");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ("Customers", c->name);
  EXPECT_EQ("Find customers", c->caption);
  EXPECT_EQ("CUSTOMERS", c->table);
  EXPECT_EQ(Combine::kOr, c->combine);
  ASSERT_EQ(2u, c->fields.size());
  EXPECT_EQ("NAME", c->fields[0].column);
  EXPECT_EQ(30u, c->fields[0].width);
  EXPECT_EQ(SearchKind::kWords, c->fields[0].kind);
  EXPECT_EQ("Name, first or last", c->fields[0].caption) << "the caption is the rest of the line";
  EXPECT_EQ(11, c->fields[0].line);
  EXPECT_EQ("CITY", c->fields[1].column);
  EXPECT_EQ(SearchKind::kPrefix, c->fields[1].kind);
  const FormDef* o = p.form("orders");
  ASSERT_NE(nullptr, o);
  EXPECT_EQ("ORDERS", o->caption) << "without a Caption the form's name";
  // A form without a Combine line joins its fields with AND.
  EXPECT_EQ(Combine::kAnd, o->combine);
  // The highest width a field may have; 256 is refused among the faults below.
  EXPECT_EQ(255u, o->fields[0].width);
  EXPECT_EQ(SearchKind::kWord, o->fields[0].kind);
  EXPECT_EQ(nullptr, p.form("PRODUCTS"));
}

struct Malformed {
  const char* text;
  const char* error;
};

const std::string kHead = "[Project]\nDataSource=SALES\n";  // lines 1 and 2
const std::string kForm = "[Form F]\nTable=T\nField=C,10,WORDS,Caption\n";  // lines 3 to 5

TEST(ProjectFile, EveryFaultNamesItsLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no [Project] section"},
      {"Title=x\n", "line 1: key TITLE outside a section"},
      {"[Project]\n" + kForm, "line 1: [Project] has no DataSource"},
      {kHead, "no [Form NAME] section"},
      {kHead + "[Project]\n", "line 3: a second [Project] section"},
      {kHead + "[Other]\n", "line 3: unknown section [Other]"},
      {kHead + "[Form F\n", "line 3: a section line ends with ]"},
      {kHead + "[Form ]\n", "line 3: unknown section [Form]"},
      {kHead + "[Form A B]\n", "line 3: a form name has 1 to 32 letters, digits, - or _ (at \"A B\")"},
      {kHead + "[Form " + std::string(33, 'F') + "]\n",
       "line 3: a form name has 1 to 32 letters, digits, - or _ (at \"" + std::string(33, 'F') + "\")"},
      {kHead + kForm + "[Form f]\n", "line 6: a second form f"},
      {kHead + "DataSource=X\n", "line 3: DATASOURCE given twice"},
      {kHead + "Colour=red\n", "line 3: unknown key COLOUR in [Project]"},
      {kHead + "just text\n", "line 3: expected KEY=VALUE or [SECTION]"},
      {kHead + "Title=\n", "line 3: Title has 1 to 80 characters"},
      {kHead + "Title=" + std::string(81, 't') + "\n", "line 3: Title has 1 to 80 characters"},
      {"[Project]\nDataSource=A;B\n", "line 2: DataSource is a data source name (at \"A;B\")"},
      {kHead + "Title=a\tb\x01\n", "line 3: control character in the line"},
      {kHead + "[Form F]\nField=C,10,WORDS,x\n", "line 3: [Form F] has no Table"},
      {kHead + "[Form F]\nTable=T\n[Form G]\n", "line 3: [Form F] has no Field"},
      {kHead + "[Form F]\nTable=T\n", "line 3: [Form F] has no Field"},
      {kHead + "[Form F]\nTable=T\nTable=U\n", "line 5: TABLE given twice"},
      {kHead + "[Form F]\nTable=T.X\n", "line 4: Table is a table name (at \"T.X\")"},
      {kHead + "[Form F]\nCombine=XOR\n", "line 4: Combine is AND or OR (at \"XOR\")"},
      {kHead + "[Form F]\nSort=NAME\n", "line 4: unknown key SORT in [Form F]"},
      {kHead + "[Form F]\nCaption=\n", "line 4: Caption has 1 to 80 characters"},
      {kHead + "[Form F]\nField=C,10,WORDS\n", "line 4: Field is COLUMN, WIDTH, KIND, Caption"},
      {kHead + "[Form F]\nField=C D,10,WORDS,x\n",
       "line 4: a field's column is a column name (at \"C D\")"},
      {kHead + "[Form F]\nField=C,0,WORDS,x\n", "line 4: a field's width is 1 to 255 (at \"0\")"},
      {kHead + "[Form F]\nField=C,256,WORDS,x\n", "line 4: a field's width is 1 to 255 (at \"256\")"},
      {kHead + "[Form F]\nField=C,1000,WORDS,x\n", "line 4: a field's width is 1 to 255 (at \"1000\")"},
      {kHead + "[Form F]\nField=C,-1,WORDS,x\n", "line 4: a field's width is 1 to 255 (at \"-1\")"},
      {kHead + "[Form F]\nField=C,10,LIKE,x\n",
       "line 4: a field's search is WORDS, WORD or PREFIX (at \"LIKE\")"},
      {kHead + "[Form F]\nField=C,10,WORD,\n", "line 4: a field's caption has 1 to 80 characters"},
      {kHead + kForm + "Field=c,5,WORD,again\n", "line 6: column C has a field already (line 5)"},
  };
  // Each case gets a new Project and an empty error, so a message left by the case before cannot
  // satisfy the comparison.
  for (const auto& [text, expected] : cases) {
    Project p;
    std::string error;
    EXPECT_FALSE(parseProject(text, &p, &error)) << text;
    EXPECT_EQ(expected, error) << text;
  }
}

TEST(ProjectFile, LimitsOfFormsFieldsAndSize) {
  std::string fields = kHead + "[Form F]\nTable=T\n";
  for (int i = 0; i < 64; ++i) fields += "Field=C" + std::to_string(i) + ",1,WORD,c\n";
  Project p;
  std::string error;
  EXPECT_TRUE(parseProject(fields, &p, &error)) << error;
  fields += "Field=C64,1,WORD,c\n";
  EXPECT_FALSE(parseProject(fields, &p, &error));
  EXPECT_EQ("line 69: more than 64 fields in a form", error);

  std::string forms = kHead;
  for (int i = 0; i < 64; ++i) forms += "[Form F" + std::to_string(i) + "]\nTable=T\nField=C,1,WORD,c\n";
  // p still comes from the parses above; if their form F were kept, these 64 would be one too
  // many.
  EXPECT_TRUE(parseProject(forms, &p, &error)) << error;
  forms += "[Form LAST]\n";
  EXPECT_FALSE(parseProject(forms, &p, &error));
  EXPECT_EQ("line 195: more than 64 forms", error);

  // The filler alone has the full permitted size, so the text before it takes the total over. It
  // would otherwise read as one comment line after a complete form, which leaves the size as the
  // only fault, reported without a line.
  std::string big = kHead + kForm + std::string(kMaxProjectBytes, ';');
  EXPECT_FALSE(parseProject(big, &p, &error));
  EXPECT_EQ("the project file is larger than 65536 bytes", error);
}

TEST(ProjectFile, AFileThatCannotBeReadIsToldApartFromAMalformedOne) {
  Project p;
  std::string error;
  // Starts false so that the true expected below has to be set by the call.
  bool unreadable = false;
  EXPECT_FALSE(readProjectFile("/nonexistent/SALES.QLP", &p, &error, &unreadable));
  EXPECT_TRUE(unreadable);
  EXPECT_EQ("cannot read /nonexistent/SALES.QLP", error);
}

}  // namespace
}  // namespace razud::ql::test
