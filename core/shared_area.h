// The kernel's data area. The kernel keeps it per process: every process that loads the library
// has its own link table and settings (a link is usable only from the process that opened it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace razud::core {

inline constexpr size_t kModuleStringSize = 256;
enum class ModuleString { kCopyright, kFileVersion, kFileDescription, kProductVersion,
                          kProductDescription, kFullPath, kCount };

struct SharedArea {
  char caption[16] = "DAVEZIVAD";            // caption of every kernel message box
  const char* sectionGeneral = "General";
  const char* sectionMessages = "Messages";
  uint16_t headerSize = 12;                  // size of the message header
  uint32_t ctl3dRegistered = 0;              // no 3-D controls library here: stays 0
  uint32_t queryLibraryLoaded = 0;           // nonzero while the query-language library is loaded
  std::atomic<uint16_t> currentProtocol{0xFFFF};  // protocol of the link last used by na_ calls
  std::atomic<int32_t> lastSocketError{0};        // last sockets error of any link
  void* dialogProcedures[5] = {};            // About, Debug Properties, logon, two callbacks
  std::array<std::array<char, kModuleStringSize>, static_cast<size_t>(ModuleString::kCount)>
      moduleStrings{};                       // "(Unknown)" until collected
  char settingsFile[256] = {};               // full path of RAZUD32.INI
  uint32_t osVersion = 0;                    // low byte major, next byte minor
  std::atomic<uint16_t> socketsVersion{0};   // version agreed with the sockets library
  uint16_t vozuriVersion = 0;                // nothing sets it
  uint32_t initialised = 0;
  uint32_t attachCount = 0;
};

SharedArea& sharedArea();

// The text of the message looked up last, kept per thread: two threads looking up messages at
// once each get their own.
using MessageText = std::array<char, 404>;
MessageText& threadMessageText();

}  // namespace razud::core
