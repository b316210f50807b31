// The kernel settings file RAZUD32.INI and its General settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace razud::core

// Reads a string setting; an empty or null key gives the list of key names of the section. The
// spy arguments are not used. Returns the number of characters placed in buffer.
size_t MyGetPrivateProfileString(uint16_t spyFlag, const void* spyEntry, const char* section,
                                 const char* key, const char* def, char* buffer, size_t size,
                                 const char* file);
