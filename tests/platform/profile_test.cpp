/*
 * Checks reading and writing of INI files through the profile functions, against a real file that
 * each fixture test writes afresh. Reads go through a small helper that returns just the text the
 * function counted, so a wrong count shows as a wrong value. Writes are checked by reading the
 * file back with the same functions, and cuts to the buffer by looking at the raw bytes.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/scratch.h"
#include "platform/testing/test_system.h"

namespace razud::platform {
namespace {

class ProfileFile : public ::testing::Test {
 protected:
  // The file starts empty but present, and path_ is what the other helpers use, so it has to be
  // set before any of them runs.
  void SetUp() override { path_ = dir_.write("profile.ini", ""); }
  void write(const std::string& text) { std::ofstream(path_) << text; }
  std::string get(const char* section, const char* key, const char* def = "", size_t size = 256) {
    // Filled with a byte the sample does not contain: if the returned length is too long, the
    // filler turns up in the result instead of passing as a NUL.
    std::string buf(size, '\x7f');
    size_t n = getProfileString(section, key, def, buf.data(), size, path_.c_str());
    return buf.substr(0, n);
  }
  testing::ScratchDir dir_;
  std::string path_;
};

// Holds the awkward cases in one text: a key given twice in different case, a section given twice,
// one CRLF line among LF lines, and quotes that do not match.
constexpr const char* kSample =
    "; a comment line\n"
    "top=outside any section\n"
    "[General]\r\n"
    "  DisplayErrors  =  3  \n"
    "displayerrors=9\n"
    "Quoted=\" padded value \"\n"
    "Single='x'\n"
    "Mismatched=\"abc'\n"
    "NoEquals\n"
    "  ; indented comment\n"
    "Empty=\n"
    "Number= -42abc\n"
    "[general]\n"
    "Later=from the second General section\n"
    "[ Winsock ]\n"
    "Library = libfoo.so\n";

TEST_F(ProfileFile, LookupRulesOfThePrivateProfileFunctions) {
  write(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"general", "DISPLAYERRORS", "3"},   // case-insensitive, first match wins, blanks trimmed
      {"General", "Quoted", " padded value "},  // matching quotes removed, inner blanks kept
      {"General", "Single", "x"},
      {"General", "Mismatched", "\"abc'"},
#if defined(_WIN32)
      {"General", "NoEquals", "dflt"},     // the system's reader: a line without "=" has no value
#else
      {"General", "NoEquals", ""},
#endif
      {"General", "Empty", ""},
      {"General", "Later", "dflt"},        // only the first section of a name is searched
      {"Winsock", "library", "libfoo.so"}, // blanks inside the brackets trimmed
      {"General", "top", "dflt"},          // lines before any section belong to none
      {"Missing", "x", "dflt"},
      {"General", "; indented comment", "dflt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(get(c.section, c.key, "dflt"), c.expected);
  }
}

TEST_F(ProfileFile, ValuesAndListsAreCutToTheCallersBuffer) {
  write("[S]\nkey=abcdefgh\nk2=1\n");
  // No NUL in the buffer beforehand, so the terminator that EXPECT_STREQ needs must come from the
  // call: three characters of the value and then the NUL.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(getProfileString("S", "key", "", buf, sizeof buf, path_.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");

  char list[32];
  // A null key asks for the names of the section's keys, each ended by a NUL, with one more NUL
  // after the last.
  size_t n = getProfileString("S", nullptr, "", list, sizeof list, path_.c_str());
  ASSERT_EQ(n, 7u);  // "key\0k2\0" and the final NUL
  // The length 8 is given because a string built from the literal alone would stop at the first
  // NUL, after "key".
  EXPECT_EQ(std::string(list, n + 1), std::string("key\0k2\0\0", 8));

  // Five bytes hold "key" and two NULs; the name k2 is dropped.
  char small[5];
  n = getProfileString("S", nullptr, "", small, sizeof small, path_.c_str());
  EXPECT_EQ(n, 3u);  // cut: size - 2, still double-terminated
  EXPECT_EQ(small[3], '\0');
  EXPECT_EQ(small[4], '\0');

  char sections[16];
  // A null section lists the section names in the same form; n counts "S" and its NUL, but not the
  // NUL that ends the list.
  n = getProfileString(nullptr, nullptr, "", sections, sizeof sections, path_.c_str());
  EXPECT_EQ(std::string(sections, n), std::string("S\0", 2));
}

TEST_F(ProfileFile, IntegersTakeTheLeadingNumber) {
  write(kSample);
  EXPECT_EQ(getProfileInt("General", "DisplayErrors", 7, path_.c_str()), 3);
  EXPECT_EQ(getProfileInt("General", "Number", 7, path_.c_str()), -42);
  // A value without digits gives 0, while an empty value or an absent key gives the default, here
  // 7.
  EXPECT_EQ(getProfileInt("General", "Single", 7, path_.c_str()), 0);  // no digits
  EXPECT_EQ(getProfileInt("General", "Empty", 7, path_.c_str()), 7);
  EXPECT_EQ(getProfileInt("General", "Absent", 7, path_.c_str()), 7);
  EXPECT_EQ(getProfileInt("General", "x", 7, "/no/such/file.ini"), 7);
  // Too large for an int, so the result stops at the highest one.
  EXPECT_EQ(leadingInteger("99999999999"), 2147483647);
  EXPECT_EQ(leadingInteger("  +12,5"), 12);
}

TEST_F(ProfileFile, WritesReplaceAddAndRemoveKeepingTheRest) {
  write("; keep me\n[Debug]\nFileSpec=old.txt\nra_CloseDB=0\n[Other]\nx=1\n");
  // Section and key match in any case and the old entry is replaced in place. An entry added after
  // it would go unseen, as the first match wins and old.txt would still be read.
  ASSERT_TRUE(writeProfileString("debug", "FILESPEC", "new.txt", path_.c_str()));
  ASSERT_TRUE(writeProfileString("Debug", "TimeComms", "1", path_.c_str()));
  ASSERT_TRUE(writeProfileString("Fresh", "k", "v", path_.c_str()));
  // A null value removes the key; further down a null key removes the whole section.
  ASSERT_TRUE(writeProfileString("Debug", "ra_CloseDB", nullptr, path_.c_str()));
  EXPECT_EQ(get("Debug", "FileSpec"), "new.txt");
  EXPECT_EQ(get("Debug", "TimeComms"), "1");
  EXPECT_EQ(get("Debug", "ra_CloseDB", "gone"), "gone");
  EXPECT_EQ(get("Fresh", "k"), "v");
  EXPECT_EQ(get("Other", "x"), "1");
  ASSERT_TRUE(writeProfileString("Other", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(get("Other", "x", "none"), "none");
  // After five writes the comment that stood before the first section is still the first line.
  std::ifstream in(path_);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "; keep me");
}

#if !defined(_WIN32)
TEST_F(ProfileFile, AFileThatCannotBeReadIsNotReplacedByAWrite) {
  if (razud::testing::runningAsSuperuser()) GTEST_SKIP() << "every file can be read by root";
  write("[Debug]\nFileSpec=keep.txt\n");
  // With mode 0 the old text cannot be read, so a write could not carry it over and has to fail.
  ASSERT_TRUE(razud::testing::setFileMode(path_, 0));
  EXPECT_FALSE(writeProfileString("Debug", "FileMode", "1", path_.c_str()));
  // The mode is given back first, since get must be able to open the file to show that the old
  // value is still there.
  razud::testing::setFileMode(path_, 0600);
  EXPECT_EQ(get("Debug", "FileSpec"), "keep.txt");
}
#endif

TEST(ProfileDocument, MissingFileGivesDefaults) {
  char buf[16];
  EXPECT_EQ(getProfileString("General", "DisplayErrors", "0", buf, sizeof buf, "/no/such/RAZUD32.INI"), 1u);
  EXPECT_STREQ(buf, "0");
}

}  // namespace
}  // namespace razud::platform
