// The kernel settings file RAZUD32.INI and its General settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace razud::core {

enum class GeneralKey { kDisplayErrors, kDefaultMsgOption, kVozuriToTcpSockets };

struct GeneralSettingEntry {
  char name[34];   // key name, at most 33 characters
  uint16_t value;  // built-in default until read from section General
};

// The value of a General setting.
uint16_t generalSetting(GeneralKey key);
void setGeneralSetting(GeneralKey key, uint16_t value);
// Reads every General setting with its current value as default.
void readGeneralSettings(const std::string& iniPath);
// Restores the built-in defaults.
void resetGeneralSettings();

// Full path of RAZUD32.INI as found at initialisation.
std::string settingsFilePath();
void setSettingsFilePath(const std::string& path);

// GetIniFile's search: the full path of fileName (see include/razud32/kernel.h).
std::string locateProfileFile(const std::string& fileName);

// The settings folders of an installation whose library is libraryPath (a full path), with the
// library libdirDepth folders below the installation's prefix: PREFIX/settingsDir, and for a
// prefix named usr also settingsDir beside it (ROOT/usr keeps its settings in ROOT/etc, as
// /usr keeps them in /etc). Empty when the path is not that deep.
std::vector<std::string> installedSettingsDirectories(const std::string& libraryPath,
                                                      int libdirDepth,
                                                      const std::string& settingsDir);

}  // namespace razud::core

// Reads a string setting; an empty or null key gives the list of key names of the section. The
// spy arguments are not used. Returns the number of characters placed in buffer.
size_t MyGetPrivateProfileString(uint16_t spyFlag, const void* spyEntry, const char* section,
                                 const char* key, const char* def, char* buffer, size_t size,
                                 const char* file);
