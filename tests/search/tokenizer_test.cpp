// The command language's tokens, one case per row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/tokenizer.h"

namespace razud::search::test {
namespace {

// Runs whole command texts through the tokenizer and compares the tokens that come out. split
// feeds one text to a fresh Tokens object, copies its slots into strings and checks that the slot
// after the last one is null, which also holds when all 32 are filled. The first test sends a
// table of named rows through split; the second keeps its own Tokens object, because upperCase
// changes tokens in place.
std::vector<std::string> split(const std::string& command) {
  Tokens t;
  t.split(command.c_str());
  std::vector<std::string> out;
  for (size_t i = 0; i < t.count(); ++i) out.emplace_back(t[i]);
  EXPECT_EQ(nullptr, t[t.count()]) << "slots past the count are empty";
  return out;
}

using V = std::vector<std::string>;

struct Case {
  const char* name;
  std::string command;
  V tokens;
};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Tokenizer, SplitsAsTheCommandLanguageSays) {
  V thirtyTwo;
  std::string forty;
  for (int i = 0; i < 40; ++i) {
    std::string word = "w";
    word += std::to_string(i);
    forty += word;
    forty += ' ';
    // All 40 words go into the command, but only w0 to w31 are expected back; the other eight must
    // be dropped.
    if (i < 32) thirtyTwo.push_back(word);
  }
  // The length rows count blanks too: SHOW and its blank take 5 of 255 characters and leave 250
  // for the x's, while 254 blanks leave room for A but not B. The control-character literal is
  // written in pieces because \x01B would be read as one longer hex escape.
  const Case cases[] = {
      {"words", "SHOW form", {"SHOW", "form"}},
      {"blanks and tabs around", "  SHOW\t form  ", {"SHOW", "form"}},
      {"separators end tokens", "FETCH 3 KEYS FROM T AT POSITION(1)",
       {"FETCH", "3", "KEYS", "FROM", "T", "AT", "POSITION", "1"}},
      {"a separator at the start", ",A", {"", "A"}},
      {"two separators", "A,,B", {"A", "", "B"}},
      {"a separator after a blank", "A ,B", {"A", "", "B"}},
      {"a blank after a separator", "A, B", {"A", "B"}},
      {"every separator", "(X).Y", {"", "X", "", "Y"}},
      {"only separators", ",.", {"", ""}},
      {"quoted text is one token", "FETCH 'CUSTNO,NAME' FROM", {"FETCH", "CUSTNO,NAME", "FROM"}},
      {"two quotes stand for one", "'it''s'", {"it's"}},
      {"an empty quoted token", "A '' B", {"A", "", "B"}},
      {"a separator right after a quote", "'A,B',C", {"A,B", "C"}},
      {"a quote ends the token before it", "ab'cd'ef", {"ab", "cd", "ef"}},
      {"an open quote runs to the end", "A 'to the end", {"A", "to the end"}},
      {"cut at the first semicolon", "SHOW x;more words", {"SHOW", "x"}},
      {"a semicolon cuts inside quotes too", "'a;b'", {"a"}},
      {"control characters end tokens", "A\x01" "B\x7F" "C\nD", {"A", "B", "C", "D"}},
      {"bytes from 0x80 up are printable", "caf\xE9 \xC3\xA5", {"caf\xE9", "\xC3\xA5"}},
      {"nothing", "", {}},
      {"only blanks", " \t ", {}},
      {"only a semicolon's tail", ";SHOW x", {}},
      {"at most 32 tokens", forty, thirtyTwo},
      {"at most 32 empty tokens", repeat(",", 40), V(32, "")},
      {"a command is cut at 255 characters", "SHOW " + std::string(300, 'x'),
       {"SHOW", std::string(250, 'x')}},
      {"the cut comes before the split", std::string(254, ' ') + "AB", {"A"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, split(c.command)) << c.name;
}

TEST(Tokenizer, UpperCasesOneTokenInPlace) {
  Tokens t;
  t.split("fetch custno,name from 'caf\xE9'");
  t.upperCase(1);
  // Token 4 is the quoted text; its letters change while the byte 0xE9 must stay as it is.
  t.upperCase(4);
  t.upperCase(9);  // past the count: nothing
  EXPECT_STREQ("fetch", t[0]);
  EXPECT_STREQ("CUSTNO", t[1]);
  EXPECT_STREQ("name", t[2]);
  EXPECT_STREQ("CAF\xE9", t[4]);
}

}  // namespace
}  // namespace razud::search::test
