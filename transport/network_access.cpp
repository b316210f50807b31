#include "transport/network_access.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/api_error.h"
#include "core/api_table.h"
#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "core/settings.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "diagnostics/comms_monitor.h"
#include "transport/connection.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"
#include "wire/codes.h"
#include "wire/conditions.h"
#include "wire/protocol.h"

using namespace razud;
using core::LinkEntry;

namespace razud::transport {

bool serverVersionAccepted(int16_t version) { return wire::serverVersionAccepted(version); }

namespace {

// Installed once when the kernel is loaded, before any link can be opened.
OpenServerSteps& openServerStepsStorage() {
  static OpenServerSteps steps;
  return steps;
}
OpenServerSteps openServerSteps() { return openServerStepsStorage(); }


constexpr size_t kServerNameOffset = 137;  // protocol-0 description: the server's name
constexpr size_t kServerNameLength = 8;
constexpr size_t kMessageSize = 128;       // "WinSock Error %d: %s" always fits

// Entries an na_OpenServer of this process is working on; guarded by the link table mutex.
std::array<bool, core::kLinkCount>& opensInFlight() {
  static std::array<bool, core::kLinkCount> inFlight{};
  return inFlight;
}

// Every exported function consults the spy first; the flag is not acted on here.
void consultSpy(uint16_t apiId) {
  (void)GetSpyFlag(apiId);
  (void)FindSpyEntry(apiId);
}

uint16_t generalStyle() {
  return core::generalSetting(core::GeneralKey::kDefaultMsgOption);
}

// Builds the TCP description of an old-style server name from the settings file. Returns 0,
// 51 (no HostName) or 52 (no PortId).
uint32_t mapOldStyleServer(const uint8_t* description, uint8_t mapped[kDescriptionSize]) {
  char name[kServerNameLength + 1] = {};
  const uint8_t* p = description + kServerNameOffset;
  for (size_t i = 0; i < kServerNameLength && p[i] != '\0' && p[i] != ' '; ++i) {
    name[i] = static_cast<char>(p[i]);
  }
  char section[64];
  std::snprintf(section, sizeof section, "%s %s", "VOZURItoTCPSockets", name);
  std::string ini = core::settingsFilePath();
  char host[kHostFieldSize] = {};
  char port[kPortFieldSize] = {};
  MyGetPrivateProfileString(0, nullptr, section, "HostName", "", host, sizeof host, ini.c_str());
  MyGetPrivateProfileString(0, nullptr, section, "PortId", "", port, sizeof port, ini.c_str());
  if (host[0] == '\0') return code::kNoHostName;
  if (port[0] == '\0') return code::kNoPortId;
  std::memset(mapped, 0, kDescriptionSize);
  storeLe16(mapped, core::kProtocolTcp);
  std::memcpy(mapped + kDescriptionHost, host, sizeof host);
  std::memcpy(mapped + kDescriptionPort, port, sizeof port);
  return 0;
}

// Closes the connection of an entry and frees it, buffers and all (what na_CloseServer does).
// The caller owns the entry: it is being opened by this thread, or it is closing and held by
// the caller alone.
// The monitor window goes with the entry.
uint32_t closeEntry(int index, LinkEntry* e) {
  uint32_t status = WSOCK_CloseServer(index, e, 0);
  void* monitor = e->monitorWindow;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    e->clear();
    e->state = core::kLinkFree;
  }
  diagnostics::closeCommsMonitor(monitor);
  return status;
}

// The last holder of a closing link frees it.
void closeWhenReleased(int index, LinkEntry* e) { closeEntry(index, e); }

void freeEntry(LinkEntry* e) {
  void* monitor = e->monitorWindow;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    e->clear();
    e->state = core::kLinkFree;
  }
  diagnostics::closeCommsMonitor(monitor);
}

// Copies text into the caller's buffer of size bytes, cut to size - 1 characters and
// terminated; 43 when the buffer cannot take what is written.
uint32_t copyText(const char* text, int32_t size, char* out) {
  if (size <= 0) return 0;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  if (!core::callerCanWrite(out, n + 1)) return code::kNotWritable;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return 0;
}

// A terminated text of at most width bytes inside the host information block.
std::string hostText(const LinkEntry& e, size_t offset, size_t width) {
  const char* p = reinterpret_cast<const char*>(e.hostInfo.data() + offset);
  return std::string(p, ::strnlen(p, width));
}

void versionText(uint16_t number, char* out, size_t size) {
  std::snprintf(out, size, "%d.%02d.%02d", number / 10000, (number % 10000) / 100, number % 100);
}

const char* hostTypeText(int16_t type) {
  switch (type) {
    case 0: return "HP3000";
    case 1: return "UNIX";
    case 2: return "VAX";
    default: return "Unknown";
  }
}

}  // namespace

void installOpenServerSteps(const OpenServerSteps& steps) { openServerStepsStorage() = steps; }

}  // namespace razud::transport

using namespace razud::transport;

uint32_t na_GetServerStatus(LinkEntry* entry, const RzLink* link, uint16_t) {
  uint32_t status = 0;
  if (entry == nullptr || link == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (na_CheckServer(link->index) != 0) return 1;
  if (entry->protocol != core::kProtocolTcp) {
    SetApiError(code::kNotTcp, &status);
    return status;
  }
  // Received aside: the block's own flags must not decide how it is read.
  uint8_t block[wire::kServerStatusSize];
  status = WSOCK_Recv(entry, link, block, sizeof block);
  if (status != 0) return status;
  if (loadLe16(block + wire::kServerStatusOrderMark) != 1) {
    for (size_t offset : {wire::kServerStatusPort, wire::kServerStatusVersion, wire::kServerStatusHostType,
                          wire::kServerStatusState, wire::kServerStatusFlags}) {
      std::swap(block[offset], block[offset + 1]);
    }
  }
  std::memcpy(entry->serverStatus.data(), block, sizeof block);
  if (!serverVersionAccepted(static_cast<int16_t>(loadLe16(block + wire::kServerStatusVersion)))) {
    return code::kServerVersion;
  }
  switch (loadLe16(block + wire::kServerStatusState)) {
    case wire::kServerReady: break;
    case 1: return code::kServerStatus1;
    case 2: return code::kServerStatus2;
    case 3: return code::kServerStatus3;
    default: return code::kServerStatusOther;
  }
  if ((entry->serverFlags() & wire::kServerFlagMessage53) != 0) {
    uint32_t message = code::kServerMessage;
    uint32_t style = generalStyle();
    ShowAPIMsg(&message, &style, nullptr);
  }
  return 0;
}

RzStatus na_OpenServer(void* description, RzLink* link) try {
  consultSpy(wire::kApiNaOpenServer);
  uint32_t status = 0;
  if (description == nullptr || link == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (!core::callerCanWrite(link, sizeof *link)) {
    SetApiError(code::kNotWritable, &status);
    return status;
  }
  core::setLinkCloser(&closeWhenReleased);
  int index = -1;
  LinkEntry* e = nullptr;
  {
    // A half-opened entry is taken again unless an open in this process is still working on it
    // (two threads opening at once must not share an entry).
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    for (int i = 0; i < core::kLinkCount; ++i) {
      LinkEntry* candidate = core::linkEntry(i);
      if (candidate->state != core::kLinkInUse && !opensInFlight()[static_cast<size_t>(i)]) {
        index = i;
        e = candidate;
        e->clear();
        e->state = core::kLinkOpening;
        opensInFlight()[static_cast<size_t>(i)] = true;
        break;
      }
    }
  }
  if (e == nullptr) {
    SetApiError(code::kNoFreeLink, &status);
    return status;
  }
  link->index = -1;

  struct InFlight {
    size_t index;
    ~InFlight() {
      std::lock_guard<std::mutex> lock(core::linkTableMutex());
      opensInFlight()[index] = false;
    }
  } inFlight{static_cast<size_t>(index)};

  // With MonitorComms set the link gets its monitor window, "Connecting ..." under the title
  // "Initialization ...".
  if (GetSpyFlag(wire::kApiMonitorComms) != 0) {
    e->monitor.title = diagnostics::kMonitorInitialTitle;
    e->monitor.status = diagnostics::kMonitorConnecting;
    e->monitorWindow = diagnostics::openCommsMonitor(&e->monitor);
    e->monitor.title.clear();
  }

  auto* caller = static_cast<uint8_t*>(description);
  uint16_t kind = loadLe16(caller);
  bool mapping = core::generalSetting(core::GeneralKey::kVozuriToTcpSockets) != 0;
  uint8_t mapped[kDescriptionSize];
  bool connected = false;
  do {
    if (kind == core::kProtocolVozuri && mapping) {
      uint32_t rc = mapOldStyleServer(caller, mapped);
      if (rc != 0) {
        SetApiError(rc, &status);
        break;
      }
    }
    e->protocol = kind;
    core::sharedArea().currentProtocol = kind;
    uint32_t rc;
    if (kind == core::kProtocolTcp) {
      rc = WSOCK_OpenServer(e, caller, index, 0);
    } else if (kind == core::kProtocolVozuri && mapping) {
      e->protocol = core::kProtocolTcp;
      core::sharedArea().currentProtocol = core::kProtocolTcp;
      rc = WSOCK_OpenServer(e, mapped, index, 0);
    } else {
      SetApiError(code::kNotTcp, &status);
      rc = status;
    }
    if (rc != 0) {
      status = rc;
      break;
    }
    connected = true;

    bool buffers;
    {
      std::lock_guard<std::mutex> lock(core::linkTableMutex());
      buffers = e->send.allocate() && e->receive.allocate() && e->work.allocate();
      if (buffers) e->state = core::kLinkInUse;
    }
    if (!buffers) {
      SetApiError(code::kNoBuffers, &status);
      break;
    }
    link->index = static_cast<int16_t>(index);

    RzLink handle{static_cast<int16_t>(index), 0};
    rc = na_GetServerStatus(e, &handle, 0);
    if (rc != 0) {
      SetApiError(rc, &status);
      break;
    }
    int16_t serverPort = static_cast<int16_t>(loadLe16(e->serverStatus.data() + wire::kServerStatusPort));
    if (serverPort != e->port) {
      rc = WSOCK_OpenServer2(e, serverPort, 0);
      if (rc != 0) {
        SetApiError(rc, &status);
        break;
      }
    }
    const OpenServerSteps steps = openServerSteps();
    if ((e->serverFlags() & wire::kServerFlagLogon) != 0) {
      rc = steps.logOn != nullptr ? steps.logOn(&handle) : code::kLogonFailed;
      if (rc != 0) {
        SetApiError(rc, &status);
        break;
      }
    }
    if (steps.readHostInfo != nullptr) {
      rc = steps.readHostInfo(&handle, e->hostInfo.data(), e->hostInfo.size());
      if (rc != 0) {
        SetApiError(rc, &status);
        break;
      }
    }
    return 0;
  } while (false);

  // Nothing of the failed open stays behind: no socket, no buffers, the entry free.
  if (connected) {
    closeEntry(index, e);
  } else {
    freeEntry(e);
  }
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus na_CloseServer(int32_t linkIndex, void* reserved) try {
  consultSpy(wire::kApiNaCloseServer);
  uint32_t status = 0;
  if (reserved == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  int16_t index = static_cast<int16_t>(linkIndex);
  if (na_CheckServer(index) != 0) {
    SetApiError(code::kBadLinkIndex, &status);
    return status;
  }
  LinkEntry* e = core::linkEntry(index);
  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    // A link whose open is still at work, or that another close has taken, is not closed here.
    if (e->state != core::kLinkInUse || e->closing || opensInFlight()[static_cast<size_t>(index)]) {
      SetApiError(code::kBadLinkIndex, &status);
      return status;
    }
    core::sharedArea().currentProtocol = e->protocol;
    if (e->protocol != core::kProtocolTcp) {
      SetApiError(code::kNotTcp, &status);
      return status;
    }
    e->closing = true;
    if (e->useCount != 0) {
      // Calls hold the link (on other threads, or the caller's own call around this close): the
      // socket is shut down so that a call waiting on it returns (30), and the last holder closes
      // the descriptor and frees the entry. The descriptor stays the link's until then, so that
      // no other connection can take its number while a call still reads from it.
      busy = true;
      if (sockets().shutdown != nullptr && e->socket != 0) sockets().shutdown(e->socket, RZ_SD_BOTH);
    } else {
      e->useCount = 1;  // the close holds it alone now
    }
  }
  if (busy) return 0;
  // The entry is freed even when closing the socket failed.
  return closeEntry(index, e);
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus na_OpenLink(RzLink* link, void* reserved) try {
  consultSpy(wire::kApiNaOpenLink);
  uint32_t status = 0;
  if (link == nullptr || reserved == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (na_CheckServer(link->index) != 0) {
    SetApiError(code::kBadLinkIndex, &status);
    return status;
  }
  if (core::generalSetting(core::GeneralKey::kVozuriToTcpSockets) != 0) {
    link->number = 0;
    return 0;
  }
  if (core::linkEntry(link->index)->protocol != core::kProtocolVozuri) {
    SetApiError(code::kNotTcp, &status);
  }
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus na_CloseLink(RzLink* link) try {
  consultSpy(wire::kApiNaCloseLink);
  uint32_t status = 0;
  if (link == nullptr) {
    SetApiError(code::kNullArgument, &status);
  } else if (na_CheckLink(link) != 0) {
    SetApiError(code::kBadLinkHandle, &status);
  }
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus na_GetServerMsg(int32_t linkIndex, char* text, char* text2) try {
  consultSpy(wire::kApiNaGetServerMsg);
  uint32_t status = 0;
  if (text == nullptr || text2 == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (!core::callerCanWrite(text, 1) || !core::callerCanWrite(text2, 1)) {
    SetApiError(code::kNotWritable, &status);
    return status;
  }
  text[0] = '\0';
  text2[0] = '\0';
  int16_t index = static_cast<int16_t>(linkIndex);
  LinkEntry* e;
  // The spare entry stands in for "no link": this call's own copy of it, so that two threads
  // reporting the last socket error at once do not write the same record.
  LinkEntry spare;
  if (index == -1) {
    e = &spare;
    e->protocol = core::sharedArea().currentProtocol;
    if (e->protocol == core::kProtocolTcp) e->lastSocketError = core::sharedArea().lastSocketError;
  } else {
    e = core::linkEntry(index);
    if (e == nullptr) {
      SetApiError(code::kBadLinkIndex, &status);
      return status;
    }
  }
  core::sharedArea().currentProtocol = e->protocol;
  if (e->protocol != core::kProtocolTcp) {
    SetApiError(code::kNotTcp, &status);
    return status;
  }
  char message[kMessageSize];
  WSOCK_GetServerMsg(e, message, sizeof message, 0);
  size_t n = std::strlen(message);
  if (!core::callerCanWrite(text, n + 1)) {
    SetApiError(code::kNotWritable, &status);
    return status;
  }
  std::memcpy(text, message, n + 1);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

int32_t na_GetServerMsgId(int32_t linkIndex) try {
  int16_t index = static_cast<int16_t>(linkIndex);
  if (index == -1) {
    return core::sharedArea().currentProtocol == core::kProtocolTcp ? core::sharedArea().lastSocketError.load()
                                                                    : 0;
  }
  LinkEntry* e = core::linkEntry(index);
  if (e == nullptr || e->protocol != core::kProtocolTcp) return 0;
  return std::atomic_ref<int32_t>(e->lastSocketError).load(std::memory_order_relaxed);
} catch (...) {
  return 0;
}

RzStatus na_ShowServerMsg(int32_t linkIndex, const uint32_t* style, void*) try {
  consultSpy(wire::kApiNaShowServerMsg);
  char first[kMessageSize] = {};
  char second[kMessageSize] = {};
  na_GetServerMsg(linkIndex, first, second);
  // Without a text of its own the box shows the message this thread looked up last.
  core::MessageText& shown = core::threadMessageText();
  if (first[0] != '\0') std::snprintf(shown.data(), shown.size(), "%s", first);
  if (second[0] != '\0') {
    size_t used = std::strlen(shown.data());
    std::snprintf(shown.data() + used, shown.size() - used, "\n%s", second);
  }
  uint32_t boxStyle = style != nullptr ? *style : generalStyle();
  platform::userInterface().messageBox(nullptr, shown.data(), "Network Access Error Message",
                                       boxStyle);
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus GetProtocolInfo(RzLink* link, int32_t, int32_t size, char* text) try {
  uint32_t status = 0;
  if (link == nullptr || text == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (na_CheckServer(link->index) != 0) {
    SetApiError(code::kBadLinkIndex, &status);
    return status;
  }
  uint16_t kind = core::linkEntry(link->index)->protocol;
  uint16_t version;
  const char* name;
  if (kind == core::kProtocolTcp) {
    name = "TCPSockets";
    version = core::sharedArea().socketsVersion;
  } else if (kind == core::kProtocolVozuri) {
    name = "VOZURI";
    version = core::sharedArea().vozuriVersion;
  } else {
    SetApiError(code::kNotTcp, &status);
    return status;
  }
  char out[64];
  std::snprintf(out, sizeof out, "PROTOCOL(%s|%d.%d)", name, version >> 8, version & 0xFF);
  uint32_t rc = copyText(out, size, text);
  if (rc != 0) SetApiError(rc, &status);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus GetServerInfo(RzLink* link, int32_t, int32_t size, char* text) try {
  uint32_t status = 0;
  if (link == nullptr || text == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  if (na_CheckLink(link) != 0) {
    SetApiError(code::kBadLinkIndex, &status);
    return status;
  }
  const LinkEntry& e = *core::linkEntry(link->index);
  char out[512];
  if (e.protocol == core::kProtocolTcp && e.port != 0) {
    char serverVersion[16];
    char engineVersion[16];
    versionText(loadLe16(e.hostInfo.data() + wire::kHostInfoServerVersion), serverVersion, sizeof serverVersion);
    versionText(loadLe16(e.hostInfo.data() + wire::kHostInfoEngineVersion), engineVersion, sizeof engineVersion);
    int16_t hostType = static_cast<int16_t>(loadLe16(e.serverStatus.data() + wire::kServerStatusHostType));
    int16_t number = static_cast<int16_t>(loadLe16(e.hostInfo.data() + wire::kHostInfoConnection));
    std::snprintf(out, sizeof out, "SERVER(%s|%s|%s|%s|%d) TALVORN(%s|%s|%s)", hostTypeText(hostType),
                  serverVersion, hostText(e, wire::kHostInfoServerName, wire::kHostInfoNameWidth).c_str(),
                  hostText(e, wire::kHostInfoServerText, wire::kHostInfoTextWidth).c_str(), number,
                  engineVersion,
                  hostText(e, wire::kHostInfoEngineName, wire::kHostInfoNameWidth).c_str(),
                  hostText(e, wire::kHostInfoEngineText, wire::kHostInfoTextWidth).c_str());
  } else {
    std::snprintf(out, sizeof out, "SERVER(%s|%d|%s|%s) TALVORN(%d|%s|%s)", "Unknown", 0, "Unknown",
                  "Unknown", 0, "Unknown", "Unknown");
  }
  uint32_t rc = copyText(out, size, text);
  if (rc != 0) SetApiError(rc, &status);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}
