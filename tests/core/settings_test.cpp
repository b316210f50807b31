/*
 * Checks how the settings file is found, read and replaced. Scratch files and a temporary change
 * of the current directory set up each situation, and the tests then read the values back through
 * generalSetting or the profile functions. The settings are state shared by the whole process, so
 * a test that switches them has to bring the usual file back.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/link_table.h"
#include "platform/filesystem.h"
#include "razud32/kernel.h"
#include "tests/support/scratch.h"

namespace razud::core {
namespace {

// The size may be at most 256, the length of the local buffer. Filling it with x first makes a
// missing terminator visible in the returned text.
std::string iniFile(const char* name, int size = 256) {
  char buf[256];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetIniFile(name, size, buf), buf);
  return buf;
}

// Runs a test body with the current directory moved to dir.
class InDirectory {
 public:
  // The old directory is saved before the body changes it. Declare the object after the scratch
  // directory it enters, so that it is destroyed first and the process has left that directory by
  // then.
  explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(GetIniFile, SearchOrderAndNamesTakenAsGiven) {
  testing::ScratchDir scratch;
  scratch.write("LOCAL.INI", "[x]\n");
  InDirectory cwd(scratch.path());
  // The executable's directory (the build's bin folder, which holds a RAZUD32.INI) comes before
  // the current directory.
  scratch.write("RAZUD32.INI", "[x]\n");
  EXPECT_EQ(iniFile("RAZUD32.INI"), platform::joinPath(platform::executableDirectory(), "RAZUD32.INI"));
  EXPECT_EQ(iniFile("LOCAL.INI"), scratch.file("LOCAL.INI"));
  // Not found anywhere: the current directory and the name.
  EXPECT_EQ(iniFile("NOWHERE.INI"), scratch.file("NOWHERE.INI"));
  // A path separator means the name is taken as given, whether or not the file exists.
  EXPECT_EQ(iniFile("sub/NOWHERE.INI"), "sub/NOWHERE.INI");
  EXPECT_EQ(iniFile("C:\\RAZUD\\RAZUD32.INI"), "C:\\RAZUD\\RAZUD32.INI");
  // The result is cut to the buffer and terminated.
  EXPECT_EQ(iniFile("/abcdefgh/x.ini", 5), "/abc");
}

TEST(GeneralSettings, DefaultsWithoutASettingsFileAndValuesFromSectionGeneral) {
  {
    testing::KernelSettings none("");
    // The file is deleted and the kernel initialised again on the same path, so the values below
    // are the built-in defaults and not something read from an empty file.
    std::filesystem::remove(none.path());
    reinitialise(none.path());
    EXPECT_EQ(generalSetting(GeneralKey::kDisplayErrors), 0);
    EXPECT_EQ(generalSetting(GeneralKey::kDefaultMsgOption), 8208);
    EXPECT_EQ(generalSetting(GeneralKey::kVozuriToTcpSockets), 0);
    EXPECT_EQ(settingsFilePath(), none.path());
  }
  {
    testing::KernelSettings settings(
        "[General]\nDisplayErrors=2\nDefaultMsgOption=4112\nVOZURIToTCPSockets=1\n");
    EXPECT_EQ(generalSetting(GeneralKey::kDisplayErrors), 2);
    EXPECT_EQ(generalSetting(GeneralKey::kDefaultMsgOption), 4112);
    EXPECT_EQ(generalSetting(GeneralKey::kVozuriToTcpSockets), 1);
    // Initialisation also leaves the link table with no entry in use.
    for (const LinkEntry& e : linkTable()) EXPECT_EQ(e.state, kLinkFree);
  }
  EXPECT_EQ(generalSetting(GeneralKey::kDisplayErrors), 0);  // the shipped file's value
}

TEST(MyGetPrivateProfileString, EmptyKeyListsTheKeysOfTheSection) {
  testing::ScratchDir scratch;
  std::string ini = scratch.write("X.INI", "[Srv]\nHostName=alpha\nPortId=7000\n");
  char buf[64];
  size_t n = MyGetPrivateProfileString(0, nullptr, "Srv", "", "", buf, sizeof buf, ini.c_str());
  // Each name is followed by its own zero, and the count includes them: 9 + 7 = 16. The comparison
  // goes by length because a plain C string would end after HostName.
  EXPECT_EQ(std::string(buf, n), std::string("HostName\0PortId\0", 16));
  n = MyGetPrivateProfileString(0, nullptr, "Srv", "PortId", "", buf, sizeof buf, ini.c_str());
  EXPECT_EQ(std::string(buf, n), "7000");
}

}  // namespace
}  // namespace razud::core

#include "tests/support/wire_fixture.h"

namespace razud::core {
namespace {

TEST(RzUseSettingsFile, SwitchesTheSettingsFileOnlyWhileNoLinkIsOpen) {
  testing::ScratchDir scratch;
  std::string ini = scratch.write("OTHER.INI", "[General]\nDisplayErrors=2\n");
  EXPECT_EQ(RzUseSettingsFile(nullptr), 57u);
  EXPECT_EQ(RzUseSettingsFile(scratch.file("MISSING.INI").c_str()), 10002u);
  {
    testing::WireFixture fixture;
    // One open link in any entry is enough to refuse the switch; entry 4 stands for that here, and
    // the old settings stay in force.
    RzLink link = testing::attachLink(fixture, 4);
    EXPECT_EQ(RzUseSettingsFile(ini.c_str()), 36u);
    EXPECT_EQ(generalSetting(GeneralKey::kDisplayErrors), 0);
    testing::detachLink(link);
  }
  ASSERT_EQ(RzUseSettingsFile(ini.c_str()), 0u);
  EXPECT_EQ(generalSetting(GeneralKey::kDisplayErrors), 2);
  EXPECT_EQ(settingsFilePath(), ini);
  // Puts the build's settings file back for the tests that run later in this process.
  reinitialise(RAZUD_BINARY_DIR "/bin/RAZUD32.INI");
}

}  // namespace
}  // namespace razud::core
