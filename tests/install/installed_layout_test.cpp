// The kernel's way to the settings folder of its installation, and the sample schema shipped
// with the host's documentation.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "host/store/tools.h"

namespace {

TEST(InstalledSettingsDirectories, FollowTheLibraryUpToItsPrefix) {
  using Dirs = std::vector<std::string>;
  struct Case {
    const char* library;
    int depth;
    Dirs expected;
  } cases[] = {
      {"/opt/rz/lib/librazud32.so.1", 1, Dirs{"/opt/rz/etc/razud32"}},
      {"/opt/rz/lib/x86_64-linux-gnu/librazud32.so.1", 2, Dirs{"/opt/rz/etc/razud32"}},
      // A prefix named usr keeps its settings in etc beside it.
      {"/usr/lib/librazud32.so.1", 1, Dirs{"/usr/etc/razud32", "/etc/razud32"}},
      {"/tmp/root/usr/lib/librazud32.so.1", 1, Dirs{"/tmp/root/usr/etc/razud32", "/tmp/root/etc/razud32"}},
      {"/srv/usrlocal/lib/librazud32.so", 1, Dirs{"/srv/usrlocal/etc/razud32"}},
      // Not deep enough for a prefix, or not a full path: nothing is guessed.
      {"/lib/librazud32.so", 1, Dirs{}},
      {"/librazud32.so", 0, Dirs{}},
      {"lib/librazud32.so", 1, Dirs{}},
      {"", 1, Dirs{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(razud::core::installedSettingsDirectories(c.library, c.depth, "etc/razud32"),
              c.expected)
        << c.library;
  }
}

TEST(SampleSchemaFile, IsTheSchemaOfTheSampleDatabase) {
  std::ifstream in(RAZUD_SOURCE_DIR "/host/sample_schema.txt", std::ios::binary);
  ASSERT_TRUE(in) << "host/sample_schema.txt";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), razud::host::store::sampleSchema());
}

}  // namespace
