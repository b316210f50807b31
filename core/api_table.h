// The API table: one row per operation with its API id (the spy key) and wire code (the
// message type sent to the host), both named in wire/codes.h, and the per-process spy flags
// read from section Debug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wire/codes.h"

namespace razud::core {

struct ApiEntry {
  char name[32];      // operation name, at most 31 characters
  uint16_t apiId;     // spy key
  uint16_t spyFlag;   // per process, from section Debug
  uint16_t checkbox;  // control id in the Debug Properties dialog, 0 for none
  uint16_t wireCode;  // message type, 0 for operations that send none of their own
  uint16_t page;      // dialog page of the checkbox, 0 for none
};

// Every row in table order (the terminating empty row is not part of the span).
std::span<ApiEntry> apiTable();

}  // namespace razud::core

// Spy lookups. GetSpyFlag gives 0 for an unknown id; FindSpyEntry stands in an entry named "???"
// and FindSpyEntryByCode one named "Unknown" when no row matches.
uint16_t GetSpyFlag(uint16_t apiId);
const razud::core::ApiEntry* FindSpyEntry(uint16_t apiId);
const razud::core::ApiEntry* FindSpyEntryByCode(uint16_t wireCode);

namespace razud::core {
// Reads FileSpec, FileMode and every row's flag from section Debug of the settings file; deletes
// the FileSpec file when FileMode asks for it.
void readSpySettings(const std::string& iniPath);
// Spy destination settings as read (kept for the spy program).
const std::string& spyFileSpec();
uint16_t spyFileMode();
// What the spy settings dialog saved.
void setSpyDestination(const std::string& fileSpec, uint16_t fileMode);
}  // namespace razud::core
