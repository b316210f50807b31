/*
 * Binds the process to one sockets library and hands its functions, settings and time limits to
 * the transport. All of it lives in one shared Binding. WSOCK_Initialize fills that under the
 * mutex: it reads the settings file, picks the built-in sockets or loads a library, looks the
 * functions up by name, tries a startup and cleanup, and only then publishes the result through
 * the bound flag. The time limits sit apart in atomics, so they can be read and overridden without
 * the mutex. WSOCK_Terminate closes the TCP links first and drops the binding last.
 */
#include "transport/socket_binding.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "core/api_error.h"
#include "core/lifecycle.h"
#include "core/link_table.h"
#include "core/settings.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "platform/dynamic_library.h"
#include "platform/profile.h"
#include "platform/sockets_library.h"
#include "razud32/kernel.h"
#include "razud32/netaccess.h"

namespace razud::transport {
namespace {

// functions, settings, library and builtIn are written only under mutex while bound is false;
// bound is stored with release order once they are complete.
struct Binding {
  std::mutex mutex;
  SocketFunctions functions;
  WinsockSettings settings;
  // Null both while unbound and for the built-in sockets, so only bound tells whether a binding
  // exists.
  platform::LibraryHandle library = nullptr;
  bool builtIn = false;
  std::atomic<bool> bound{false};
  // RzSetTimeouts: seconds, or -1 to follow the settings file.
  std::atomic<int64_t> connectOverride{-1};
  std::atomic<int64_t> replyOverride{-1};
  // Copies of the two limits in settings, kept as atomics so that effectiveMs needs no lock.
  std::atomic<uint32_t> connectSetting{0};
  std::atomic<uint32_t> replySetting{0};
};

Binding& binding() {
  // Allocated once and never deleted, so references to it stay valid while the process exits.
  static Binding* b = new Binding();
  return *b;
}

void readWinsockSettings(WinsockSettings& s) {
  std::string ini = core::settingsFilePath();
  const char* file = ini.c_str();
  s.highVersion = static_cast<uint16_t>(platform::getProfileInt("Winsock", "HighVersion", s.highVersion, file));
  s.lowVersion = static_cast<uint16_t>(platform::getProfileInt("Winsock", "LowVersion", s.lowVersion, file));
  s.compressData = static_cast<uint16_t>(platform::getProfileInt("Winsock", "CompressData", s.compressData, file));
  // A negative or absurd limit counts as none; a day is the most a limit can be.
  auto seconds = [&](const char* key) {
    int64_t v = platform::getProfileInt("Winsock", key, 0, file);
    // Zero and below become 0, no limit: -5 gives 0, 30 stays 30 and 100000 is cut to 86400.
    return v <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(v, 86400));
  };
  s.connectTimeout = seconds("ConnectTimeout");
  s.replyTimeout = seconds("ReplyTimeout");
  char name[129];
  platform::getProfileString("Winsock", "Library", kDefaultSocketsLibrary, name, sizeof name, file);
  // iscntrl is defined only for unsigned char values and EOF, so a plain char with a negative
  // value must not reach it.
  unsigned char first = static_cast<unsigned char>(name[0]);
  s.library = (first == 0 || first == ' ' || std::iscntrl(first)) ? kDefaultSocketsLibrary : name;
}

// Where the functions come from: the loaded library, or the built-in binding when it is null.
void* lookUp(platform::LibraryHandle lib, const char* name) {
  return lib != nullptr ? platform::librarySymbol(lib, name) : platform::builtInSocketSymbol(name);
}

// Leaves *out untouched when the name is not found, so an optional pointer stays null and can be
// tested later.
template <typename Fn>
bool bindOne(platform::LibraryHandle lib, const char* name, Fn* out) {
  void* p = lookUp(lib, name);
  if (p == nullptr) return false;
  *out = reinterpret_cast<Fn>(p);
  return true;
}

// The caller holds b.mutex. Settings and timeout overrides are left alone, so limits set through
// RzSetTimeouts survive a rebinding.
void unload(Binding& b) {
  if (b.library != nullptr) platform::freeLibrary(b.library);
  b.library = nullptr;
  b.functions = SocketFunctions();
  b.builtIn = false;
  b.bound.store(false, std::memory_order_release);
}

// An override of 0 or more wins over the setting, so 0 switches a configured limit off, while -1
// falls back to the setting.
uint32_t effectiveMs(const std::atomic<int64_t>& override, const std::atomic<uint32_t>& setting) {
  int64_t o = override.load(std::memory_order_relaxed);
  uint64_t seconds = o >= 0 ? static_cast<uint64_t>(o) : setting.load(std::memory_order_relaxed);
  // The cap comes before the multiplication because an override is stored uncapped. The largest
  // result, 86400 * 1000 = 86400000, fits in 32 bits.
  return static_cast<uint32_t>(std::min<uint64_t>(seconds, 86400) * 1000);
}

}  // namespace

const SocketFunctions& sockets() { return binding().functions; }
bool socketsBound() { return binding().bound.load(std::memory_order_acquire); }
uint32_t connectTimeoutMs() { return effectiveMs(binding().connectOverride, binding().connectSetting); }
uint32_t replyTimeoutMs() { return effectiveMs(binding().replyOverride, binding().replySetting); }
bool builtInSockets() { return binding().builtIn; }
const WinsockSettings& winsockSettings() { return binding().settings; }

void testing::setSocketFunctions(const SocketFunctions* functions, bool builtIn) {
  Binding& b = binding();
  std::lock_guard<std::mutex> lock(b.mutex);
  // Frees a library loaded earlier. The handle then stays null, so a later unload of the replaced
  // functions has nothing to free.
  unload(b);
  if (functions != nullptr) {
    b.functions = *functions;
    b.builtIn = builtIn;
    b.bound.store(true, std::memory_order_release);
  }
}

}  // namespace razud::transport

using namespace razud;

// Works before or after binding, since WSOCK_Initialize writes the settings but not the overrides.
// Each call replaces both limits, and any negative value is stored as -1.
RzStatus RzSetTimeouts(int32_t connectSeconds, int32_t replySeconds) try {
  transport::Binding& b = transport::binding();
  b.connectOverride.store(connectSeconds < 0 ? -1 : connectSeconds);
  b.replyOverride.store(replySeconds < 0 ? -1 : replySeconds);
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}

uint32_t WSOCK_Initialize() {
  transport::Binding& b = transport::binding();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.bound.load(std::memory_order_relaxed)) return 0;  // another thread was first
  uint32_t status = 0;
  transport::readWinsockSettings(b.settings);
  b.connectSetting = b.settings.connectTimeout;
  b.replySetting = b.settings.replyTimeout;
  // The default name is the platform's own sockets: its built-in binding, or the system's
  // sockets library where the default name's library does not exist.
  std::string file = b.settings.library;
  bool builtIn = false;
  if (file == transport::kDefaultSocketsLibrary) {
    file = platform::defaultSocketsLibraryFile();
    builtIn = file.empty();
  }
  if (!builtIn) {
    b.library = platform::loadLibrary(file);
    if (b.library == nullptr) {
      SetApiError(code::kNoSocketsLibrary, &status);
      // Nothing needs undoing here: the handle is null and no function has been bound yet.
      return status;
    }
  }
  b.builtIn = builtIn;
  auto& f = b.functions;
  auto* lib = b.library;
  // The chain stops at the first name that is missing; whatever was bound by then is cleared by
  // the unload below.
  bool all = transport::bindOne(lib, "closesocket", &f.closesocket) &&
             transport::bindOne(lib, "connect", &f.connect) &&
             transport::bindOne(lib, "htons", &f.htons) &&
             transport::bindOne(lib, "ntohs", &f.ntohs) &&
             transport::bindOne(lib, "recv", &f.recv) &&
             transport::bindOne(lib, "send", &f.send) &&
             transport::bindOne(lib, "socket", &f.socket) &&
             transport::bindOne(lib, "WSACleanup", &f.WSACleanup) &&
             transport::bindOne(lib, "WSAGetLastError", &f.WSAGetLastError) &&
             transport::bindOne(lib, "WSAStartup", &f.WSAStartup);
  if (all) {
    all = transport::bindOne(lib, "gethostbyname", &f.gethostbyname);
    // The look-up stands before all, so it runs even after an earlier miss, and one miss still
    // makes the result false.
    all = transport::bindOne(lib, "gethostbyaddr", &f.gethostbyaddr) && all;
    all = transport::bindOne(lib, "getservbyname", &f.getservbyname) && all;
    all = transport::bindOne(lib, "inet_addr", &f.inet_addr) && all;
  }
  if (all) {
    // Optional: without them a call keeps no time limit and a busy close waits for the call.
    transport::bindOne(lib, "shutdown", &f.shutdown);
    transport::bindOne(lib, "RzWaitSocket", &f.waitSocket);
    transport::bindOne(lib, "RzConnectWithin", &f.connectWithin);
    // A library named in the settings keeps the receives it has always been given.
    if (lib == nullptr) transport::bindOne(lib, "RzReceiveWithin", &f.receiveWithin);
    // A library that keeps no time limits of its own (the system's Windows Sockets) gets the
    // platform's, built on its own select.
    if (lib != nullptr && (f.waitSocket == nullptr || f.connectWithin == nullptr)) {
      platform::SocketTimeLimits limits = platform::socketTimeLimitsOver(lib);
      // Only the gaps are filled: a library that exports one of the two functions keeps its own.
      if (f.waitSocket == nullptr) f.waitSocket = limits.waitSocket;
      if (f.connectWithin == nullptr) f.connectWithin = limits.connectWithin;
    }
  }
  if (!all) {
    SetApiError(code::kMissingSocketsFunction, &status);
    transport::unload(b);
    return status;
  }
  if (lib != nullptr) {
    // A library with settings of its own (the TLS sockets library's section Tls) learns which
    // settings file this kernel reads.
    using SettingsFileFn = int(RZ_SOCKAPI*)(const char*);
    SettingsFileFn settingsFile = nullptr;
    if (transport::bindOne(lib, "RzSocketsSettingsFile", &settingsFile)) {
      // Passed on before WSOCK_Register, so the library knows the file by the time WSAStartup
      // runs.
      settingsFile(core::settingsFilePath().c_str());
    }
  }
  // A trial startup, undone at once by the cleanup, so the library's startup count is balanced
  // when the binding is published. A failure of either leaves bound false.
  status = WSOCK_Register();
  if (status == 0) {
    status = WSOCK_Unregister();
    if (status == 0) {
      b.bound.store(true, std::memory_order_release);
      core::onKernelCleanup(core::CleanupStage::kSockets, &WSOCK_Terminate);
    }
  }
  // Undoes the binding after a failed trial. A relaxed load is enough because bound is written
  // under the mutex held here.
  if (!b.bound.load(std::memory_order_relaxed)) transport::unload(b);
  return status;
}

// Takes no lock, because WSOCK_Initialize calls it with the non-recursive mutex held. The
// functions must already be bound.
uint32_t WSOCK_Register() {
  transport::Binding& b = transport::binding();
  uint32_t status = 0;
  RzWsaData data{};
  // WSAStartup expects the major version in the low byte and the minor in the high byte: major 2
  // and minor 1 give 0x0102.
  uint16_t asked = static_cast<uint16_t>((b.settings.highVersion & 0xFF) | ((b.settings.lowVersion & 0xFF) << 8));
  int result = b.functions.WSAStartup(asked, &data);
  // WSAStartup returns its error directly, as WSAGetLastError cannot be relied on after a failed
  // startup. A success records 0.
  core::sharedArea().lastSocketError = result;
  if (result != 0) {
    SetApiError(code::kSocketError, &status);
    return status;
  }
  core::sharedArea().socketsVersion = data.wVersion;
  uint16_t offeredMajor = data.wVersion & 0xFF;
  uint16_t offeredMinor = data.wVersion >> 8;
  if (offeredMajor != b.settings.highVersion && offeredMinor != b.settings.lowVersion) {
    // The startup itself succeeded, so it must be paired with a cleanup before the version is
    // refused.
    b.functions.WSACleanup();
    SetApiError(code::kSocketsVersion, &status);
  }
  return status;
}

// Returns 0 when nothing is bound. A failed cleanup returns the raw socket error number, without
// going through SetApiError.
uint32_t WSOCK_Unregister() {
  transport::Binding& b = transport::binding();
  if (b.functions.WSACleanup == nullptr) return 0;
  int r = b.functions.WSACleanup();
  return r == 0 ? 0 : static_cast<uint32_t>(b.functions.WSAGetLastError());
}

void WSOCK_Terminate() {
  transport::Binding& b = transport::binding();
  for (int i = 0; i < core::kLinkCount; ++i) {
    core::LinkEntry* e = core::linkEntry(i);
    bool tcp;
    {
      // The table lock covers only the test and is released before na_CloseServer is called.
      std::lock_guard<std::mutex> lock(core::linkTableMutex());
      tcp = e->state == core::kLinkInUse && e->protocol == core::kProtocolTcp;
    }
    if (tcp) {
      int32_t reserved = 0;
      na_CloseServer(static_cast<int16_t>(i), &reserved);
    }
  }
  // Taken after the loop, because closing the links still needs the bound functions that unload
  // clears.
  std::lock_guard<std::mutex> lock(b.mutex);
  transport::unload(b);
}
