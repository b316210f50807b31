/*
 * Checks ParseOptions, mainly through Parse, which builds a descriptor table and a writable copy
 * of the text, runs the parser once in its constructor and afterwards only reports the outcome.
 * The parser works in place: values it finds are pointers into the caller's text, so that text
 * must live as long as they are read. Success returns the number of options given, counting a
 * repeated keyword each time; a refusal returns -1 with a code and the offending word. Two tests
 * call the parser directly, for null arguments and for the changes made to the text itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "razud32/options.h"

namespace {

struct Keyword {
  const char* name;
  // Length of the accepted short form, not of the name: TRANSFER with 4 can also be written TRAN.
  int32_t nameLength;
  // Keywords sharing a nonzero group exclude one another; 0 means no group.
  int32_t group;
  // With 1 the keyword itself must be given, with 2 some keyword of its group must be; 0 asks for
  // nothing.
  int32_t presence;
  // 0 refuses a value, 1 requires one and 2 leaves it optional.
  int32_t valueRule;
};

// A descriptor table and a private copy of the text, parsed as a caller would.
class Parse {
 public:
  Parse(std::initializer_list<Keyword> keywords, const std::string& text) : text_(text) {
    for (const Keyword& k : keywords) {
      RzOptionDescriptor d{};
      d.group = k.group;
      // At most one byte less than the array is copied into a zeroed descriptor, so the name stays
      // terminated.
      std::strncpy(d.name, k.name, sizeof d.name - 1);
      d.nameLength = k.nameLength;
      d.presence = k.presence;
      d.valueRule = k.valueRule;
      descriptors_.push_back(d);
    }
    buffer_.assign(text_.begin(), text_.end());
    buffer_.push_back('\0');
    // Filled with nonzero bytes, so a zero code and an empty text after success prove that the
    // parser set them itself.
    std::memset(&error_, 0x5A, sizeof error_);
    // From here on the descriptors may point into buffer_, so it must not be resized, and a copied
    // Parse would still refer to the buffer of the first one.
    result_ = ParseOptions(buffer_.data(), descriptors_.data(),
                           static_cast<int32_t>(descriptors_.size()), &error_);
  }

  int32_t result() const { return result_; }
  int32_t code() const { return error_.code; }
  std::string errorText() const { return error_.text; }
  const RzOptionDescriptor& operator[](size_t i) const { return descriptors_[i]; }
  // The "(null)" text keeps a keyword without a value apart from one whose value is empty.
  std::string value(size_t i) const {
    return descriptors_[i].value == nullptr ? "(null)" : descriptors_[i].value;
  }
  // True when the descriptor's value points into the parsed copy of the text.
  bool valueInText(size_t i) const {
    const char* v = descriptors_[i].value;
    return v >= buffer_.data() && v < buffer_.data() + buffer_.size();
  }

 private:
  std::string text_;
  std::vector<char> buffer_;
  std::vector<RzOptionDescriptor> descriptors_;
  RzOptionError error_;
  int32_t result_;
};

// The tests refer to these entries by index, so new keywords belong at the end. ASCII and EBCDIC
// share group 1 and cannot be given together.
const std::initializer_list<Keyword> kDatabaseKeywords = {
    {"MODE", 4, 0, 0, 1},   {"TITLE", 5, 0, 0, 2},    {"ASCII", 5, 1, 0, 0},
    {"EBCDIC", 6, 1, 0, 0}, {"TRANSFER", 4, 0, 0, 0}, {"PROMPT", 6, 0, 0, 1},
    {"NOLOCK", 6, 0, 0, 0},
};

TEST(ParseOptions, SplitsKeywordsAndValues) {
  struct Case {
    const char* text;
    int32_t options;
    std::vector<std::pair<size_t, std::string>> values;  // descriptor index, value
  };
  const Case cases[] = {
      {"mode = 5", 1, {{0, "5"}}},
      {"MODE=5, TITLE='Order entry'", 2, {{0, "5"}, {1, "Order entry"}}},
      {"TITLE='A, B = C'", 1, {{1, "A, B = C"}}},
      {"TITLE=\"A, B = C\"", 1, {{1, "A, B = C"}}},
      {"TITLE=\"it's\"", 1, {{1, "it"}}},  // a quote of the other kind ends the value
      {" ASCII   NOLOCK ", 2, {{2, "(null)"}, {6, "(null)"}}},
      {"title=MixedCase,mode=1", 2, {{1, "MixedCase"}, {0, "1"}}},
      {"MODE=1 MODE=2", 2, {{0, "2"}}},  // a keyword given twice keeps the later value
      {"TITLE", 1, {{1, "(null)"}}},
      {"TITLE=' x'", 1, {{1, " x"}}},
      {"", 0, {}},
      {" ,, , ", 0, {}},
  };
  for (const Case& c : cases) {
    Parse p(kDatabaseKeywords, c.text);
    ASSERT_EQ(p.result(), c.options) << c.text << " code " << p.code() << " " << p.errorText();
    EXPECT_EQ(p.code(), 0) << c.text;
    for (const auto& [index, value] : c.values) {
      EXPECT_EQ(p[index].found, 1) << c.text;
      EXPECT_EQ(p.value(index), value) << c.text;
      if (value != "(null)") {
        EXPECT_TRUE(p.valueInText(index)) << c.text;
      }
    }
  }
}

TEST(ParseOptions, MatchesTheFullNameOrExactlyTheShortForm) {
  Parse tran(kDatabaseKeywords, "tran");
  EXPECT_EQ(tran.result(), 1);
  EXPECT_EQ(tran[4].found, 1);
  Parse full(kDatabaseKeywords, "TRANSFER");
  EXPECT_EQ(full.result(), 1);
  EXPECT_EQ(full[4].found, 1);
  // Five letters lie between the short form and the full name, three are too few and nine too
  // many; none of these lengths matches.
  for (const char* refused : {"TRANS", "TRA", "TRANSFERS"}) {
    Parse p(kDatabaseKeywords, refused);
    EXPECT_EQ(p.result(), -1) << refused;
    EXPECT_EQ(p.code(), 1102) << refused;
    EXPECT_EQ(p.errorText(), refused) << refused;
  }
}

TEST(ParseOptions, ReportsTheFirstViolation) {
  struct Case {
    const char* text;
    int32_t code;
    const char* errorText;
  };
  // The text is judged from left to right, so BOGUS is reported before the MODE that lacks its
  // value. For two keywords of one group the second is named, in upper case whatever the input.
  // The last row shows that the reported word is cut to 35 characters.
  const Case cases[] = {
      {"A=B=C", 1103, "A"},
      {"UNKNOWN=B=C", 1103, "UNKNOWN"},  // the split refuses it before any matching
      {"MODE=B=C", 1103, "MODE"},
      {"ASCII EBCDIC", 1104, "EBCDIC"},
      {"ebcdic,ascii", 1104, "ASCII"},
      {"PROMPT", 1107, "PROMPT"},
      {"PROMPT=", 1107, "PROMPT"},
      {"ASCII=1", 1101, "ASCII"},
      {"NOLOCK BOGUS MODE", 1102, "BOGUS"},
      {"=5", 1102, "="},
      {" = MODE", 1102, "="},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEF", 1102, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"},
  };
  for (const Case& c : cases) {
    Parse p({{"A", 1, 0, 0, 1},
             {"MODE", 4, 0, 0, 1},
             {"ASCII", 5, 1, 0, 0},
             {"EBCDIC", 6, 1, 0, 0},
             {"PROMPT", 6, 0, 0, 1},
             {"NOLOCK", 6, 0, 0, 0}},
            c.text);
    EXPECT_EQ(p.result(), -1) << c.text;
    EXPECT_EQ(p.code(), c.code) << c.text;
    EXPECT_EQ(p.errorText(), c.errorText) << c.text;
  }
}

TEST(ParseOptions, DescriptorsMatchedBeforeAnErrorKeepTheirMarks) {
  Parse p(kDatabaseKeywords, "NOLOCK MODE=3 ASCII=1 TITLE=x");
  EXPECT_EQ(p.code(), 1101);
  EXPECT_EQ(p[6].found, 1);
  EXPECT_EQ(p.value(0), "3");
  EXPECT_EQ(p[2].found, 1);  // marked before its value was refused
  // Parsing stopped at ASCII=1, so TITLE was not reached. A found mark alone therefore does not
  // mean that the whole text was accepted.
  EXPECT_EQ(p[1].found, 0);
}

TEST(ParseOptions, ChecksRequiredKeywordsAndRequiredGroups) {
  const std::initializer_list<Keyword> keywords = {
      {"INPUT", 1, 0, 1, 1}, {"SERIAL", 6, 2, 2, 0}, {"CHAINED", 5, 2, 0, 0}, {"NAME", 4, 0, 0, 1}};
  struct Case {
    const char* text;
    int32_t result;
    int32_t code;
    const char* errorText;
  };
  // With an empty text both INPUT and the group of SERIAL are missing; INPUT is the one reported.
  const Case cases[] = {
      {"I=1 SERIAL", 2, 0, ""},
      {"I=1 CHAIN", 2, 0, ""},  // any keyword of the group satisfies it
      {"NAME=x SERIAL", -1, 1108, "INPUT"},
      {"I=1 NAME=x", -1, 1106, "SERIAL"},
      {"", -1, 1108, "INPUT"},  // the checks apply to an empty text too
  };
  for (const Case& c : cases) {
    Parse p(keywords, c.text);
    EXPECT_EQ(p.result(), c.result) << c.text;
    EXPECT_EQ(p.code(), c.code) << c.text;
    EXPECT_EQ(p.errorText(), c.errorText) << c.text;
  }
}

TEST(ParseOptions, RefusesNullArgumentsAsMissingOptions) {
  RzOptionDescriptor d{};
  RzOptionError error;
  char text[] = "MODE";
  EXPECT_EQ(ParseOptions(nullptr, &d, 1, &error), -1);
  EXPECT_EQ(error.code, 36);
  EXPECT_STREQ(error.text, "missing options");
  EXPECT_EQ(ParseOptions(text, nullptr, 1, &error), -1);
  EXPECT_EQ(error.code, 36);
}

TEST(ParseOptions, AcceptsSixtyFourOptionsAndRefusesTheSixtyFifth) {
  std::string text;
  for (int i = 0; i < 64; ++i) text += "nolock ";
  Parse full(kDatabaseKeywords, text);
  EXPECT_EQ(full.result(), 64);
  // Option 65 is the known keyword MODE, yet it is refused with 1102. The error names it and not
  // ASCII, so the first option over the limit is the one reported.
  Parse over(kDatabaseKeywords, text + "mode=1 ascii");
  EXPECT_EQ(over.result(), -1);
  EXPECT_EQ(over.code(), 1102);
  EXPECT_EQ(over.errorText(), "MODE");
  // Far more options than the list holds never write past it.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "a,";
  Parse flood({{"A", 1, 0, 0, 0}}, many);
  EXPECT_EQ(flood.code(), 1102);
  EXPECT_EQ(flood.errorText(), "A");
}

TEST(ParseOptions, ParsesInPlaceAndUpperCasesOnlyKeywords) {
  RzOptionDescriptor d[2] = {};
  std::strcpy(d[0].name, "TITLE");
  d[0].nameLength = 1;
  d[0].valueRule = 2;
  std::strcpy(d[1].name, "NOLOCK");
  d[1].nameLength = 6;
  RzOptionError error;
  char text[] = "t='Ab c',nolock";
  ASSERT_EQ(ParseOptions(text, d, 2, &error), 2);
  EXPECT_EQ(text[0], 'T');
  // The value starts after the opening quote, at offset 3. The closing quote at offset 7 has
  // become the terminator, which is why the value reads as "Ab c" with its case kept.
  EXPECT_EQ(d[0].value, text + 3);
  EXPECT_STREQ(d[0].value, "Ab c");
  EXPECT_STREQ(text + 9, "NOLOCK");
}

}  // namespace
