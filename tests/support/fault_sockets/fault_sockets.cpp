// The fault-injecting sockets library (see fault_sockets.h).
#include "tests/support/fault_sockets/fault_sockets.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/bsd_sockets.h"
#include "platform/socket_abi.h"
#include "platform/testing/socket_shutdown.h"

// Stands between the kernel and the platform's sockets and makes a chosen call go wrong. Each
// exported socket function first passes through enter, which counts the call and returns a fault
// mode if the armed fault strikes now; the function then fails through failWith, bends its work,
// or forwards to the bsd function of the same job. The test steers this through
// fault_sockets_control, which shares its state with the socket functions under one mutex. An
// injected error number is kept per thread until WSAGetLastError asks for it.
#define FAULT_EXPORT extern "C" __attribute__((visibility("default")))

namespace bsd = razud::platform::bsd;

namespace {

// Guards the state from counts to servicePort. It is not recursive, so enter releases it before
// failWith or a platform call runs.
std::mutex mutex;
int counts[kFaultCallCount] = {};
int armedCall = -1;
int armedMode = 0;
int armedCountdown = 0;
int armedError = 0;
bool triggered = false;
uint16_t offeredVersion = 0;
int servicePort = 0;
thread_local int injectedError = 0;  // error number of the last injected failure, or 0

// Counts the call; returns the fault mode when this call is the armed one, else 0.
int enter(FaultSocketCall call) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counts[call];
  // A new call forgets the last injected error, so a later real failure reports the platform's own
  // number. WSAGetLastError is exempt, or it would wipe the number it is about to return.
  if (call != kFaultWsaGetLastError) injectedError = 0;
  if (armedCall != call) return 0;
  // Only calls of the armed function use up the countdown. Armed with 2, the first two pass (2 to
  // 1, 1 to 0) and the third strikes.
  if (armedCountdown > 0) {
    --armedCountdown;
    return 0;
  }
  // Disarmed as it strikes, so one arming gives one fault; triggered stays set until the next arm
  // or reset.
  armedCall = -1;
  triggered = true;
  return armedMode;
}

int typicalError(FaultSocketCall call) {
  switch (call) {
    case kFaultConnect: return 10061;
    case kFaultRecv: return 10054;
    case kFaultSend: return 10054;
    case kFaultSocket: return 10024;
    case kFaultConnectWithin: return 10061;
    case kFaultWsaStartup: return 10091;
    case kFaultGetHostByName: return 11001;
    case kFaultGetServByName: return 11004;
    default: return 10022;
  }
}

// Takes the lock itself, so it must not be called with the mutex held. An error number set by the
// test wins over the typical one.
int failWith(FaultSocketCall call) {
  std::lock_guard<std::mutex> lock(mutex);
  injectedError = armedError != 0 ? armedError : typicalError(call);
  return injectedError;
}

// Handles that do not fit an int are skipped, since the cast would turn them into another number.
void shutDown(RzSocket s) {
  if (s <= 0x7FFFFFFF) faultShutDown(static_cast<int>(s));
}

RzServEnt service{};
char serviceName[] = "razudtest";
char serviceProtocol[] = "tcp";
char* noAliases[1] = {nullptr};

}  // namespace

FAULT_EXPORT int fault_sockets_control(int op, int a, int b, int c) {
  std::lock_guard<std::mutex> lock(mutex);
  switch (op) {
    case kFaultReset:
      // A reset leaves servicePort as it is; only kFaultService changes it. The error number is
      // cleared here but not by arming, so a test sets it after the reset.
      std::memset(counts, 0, sizeof counts);
      armedCall = -1;
      armedError = 0;
      triggered = false;
      offeredVersion = 0;
      return 0;
    case kFaultArm:
      armedCall = a;
      armedMode = b;
      armedCountdown = c;
      triggered = false;
      return 0;
    case kFaultSetError:
      armedError = a;
      return 0;
    case kFaultCalls:
      return a >= 0 && a < kFaultCallCount ? counts[a] : -1;
    case kFaultOpenSockets:
      return bsd::openSocketCount();
    case kFaultOfferVersion:
      offeredVersion = static_cast<uint16_t>(a);
      return 0;
    case kFaultService:
      servicePort = a;
      return 0;
    case kFaultTriggered:
      return triggered ? 1 : 0;
    default:
      return -1;
  }
}

FAULT_EXPORT int closesocket(RzSocket s) {
  if (enter(kFaultCloseSocket) == kFaultFail) {
    // The descriptor goes all the same, as a failing close does on this platform.
    bsd::closesocket(s);
    failWith(kFaultCloseSocket);
    return RZ_SOCKET_ERROR;
  }
  return bsd::closesocket(s);
}

FAULT_EXPORT int connect(RzSocket s, const void* address, int length) {
  int mode = enter(kFaultConnect);
  if (mode == kFaultFail) {
    failWith(kFaultConnect);
    return RZ_SOCKET_ERROR;
  }
  return bsd::connect(s, address, length);
}

FAULT_EXPORT uint16_t htons(uint16_t v) {
  return enter(kFaultHtons) == kFaultFail ? 0 : bsd::htons(v);
}

FAULT_EXPORT uint16_t ntohs(uint16_t v) {
  return enter(kFaultNtohs) == kFaultFail ? 0 : bsd::ntohs(v);
}

FAULT_EXPORT int recv(RzSocket s, char* buffer, int length, int flags) {
  int mode = enter(kFaultRecv);
  if (mode == kFaultFail) {
    failWith(kFaultRecv);
    return RZ_SOCKET_ERROR;
  }
  // A request of 0 bytes stays 0; a longer one is cut to a single byte and skips the loop below.
  if (mode == kFaultShort) return bsd::recv(s, buffer, length > 1 ? 1 : length, flags);
  if (mode == kFaultClose) shutDown(s);
  // Waits for every byte asked (or the end of the connection, or an error), so that the number
  // of receives a call makes does not depend on how the bytes happen to arrive.
  int have = 0;
  while (have < length) {
    int n = bsd::recv(s, buffer + have, length - have, flags);
    // Bytes already received win over an error: with 4 of 10 in the buffer the call returns 4, and
    // the error is left unreported by this call.
    if (n < 0) return have > 0 ? have : n;
    if (n == 0) break;
    have += n;
  }
  return have;
}

FAULT_EXPORT int send(RzSocket s, const char* buffer, int length, int flags) {
  int mode = enter(kFaultSend);
  if (mode == kFaultFail) {
    failWith(kFaultSend);
    return RZ_SOCKET_ERROR;
  }
  // A one-byte send goes out whole, because one byte less would be a send of nothing. A send of 10
  // passes on 9 and returns the platform's count.
  if (mode == kFaultShort && length > 1) return bsd::send(s, buffer, length - 1, flags);
  if (mode == kFaultClose) shutDown(s);
  // After kFaultClose the send still runs, so the result and the error number are the platform's,
  // not injected ones.
  return bsd::send(s, buffer, length, flags);
}

FAULT_EXPORT RzSocket socket(int family, int type, int protocol) {
  if (enter(kFaultSocket) == kFaultFail) {
    failWith(kFaultSocket);
    return RZ_INVALID_SOCKET;
  }
  return bsd::socket(family, type, protocol);
}

FAULT_EXPORT int WSACleanup() {
  if (enter(kFaultWsaCleanup) == kFaultFail) {
    bsd::WSACleanup();  // the start is given back even though failure is reported
    failWith(kFaultWsaCleanup);
    return RZ_SOCKET_ERROR;
  }
  return bsd::WSACleanup();
}

FAULT_EXPORT int WSAGetLastError() {
  // The fault here is an answer of 0, as if no error had happened.
  if (enter(kFaultWsaGetLastError) == kFaultFail) return 0;
  return injectedError != 0 ? injectedError : bsd::WSAGetLastError();
}

FAULT_EXPORT int WSAStartup(uint16_t requested, RzWsaData* data) {
  // The error number is the return value itself here, unlike the calls that return
  // RZ_SOCKET_ERROR.
  if (enter(kFaultWsaStartup) == kFaultFail) return failWith(kFaultWsaStartup);
  int rc = bsd::WSAStartup(requested, data);
  std::lock_guard<std::mutex> lock(mutex);
  // The version is replaced only after a successful start, so the platform's start is real and
  // still needs its WSACleanup.
  if (rc == 0 && offeredVersion != 0 && data != nullptr) data->wVersion = offeredVersion;
  return rc;
}

FAULT_EXPORT RzHostEnt* gethostbyname(const char* name) {
  if (enter(kFaultGetHostByName) == kFaultFail) {
    failWith(kFaultGetHostByName);
    return nullptr;
  }
  return bsd::gethostbyname(name);
}

FAULT_EXPORT RzHostEnt* gethostbyaddr(const char* address, int length, int type) {
  if (enter(kFaultGetHostByAddr) == kFaultFail) {
    failWith(kFaultGetHostByAddr);
    return nullptr;
  }
  return bsd::gethostbyaddr(address, length, type);
}

FAULT_EXPORT RzServEnt* getservbyname(const char* name, const char* protocol) {
  if (enter(kFaultGetServByName) == kFaultFail) {
    failWith(kFaultGetServByName);
    return nullptr;
  }
  // The port is copied out under the lock, which is released before the platform's lookup can run.
  int port;
  {
    std::lock_guard<std::mutex> lock(mutex);
    port = servicePort;
  }
  if (port != 0 && name != nullptr && std::strcmp(name, serviceName) == 0) {
    service.s_name = serviceName;
    service.s_aliases = noAliases;
    // Uses bsd::htons directly, so the conversion is not counted as a call of the exported htons
    // and cannot set off its fault.
    service.s_port = static_cast<int16_t>(bsd::htons(static_cast<uint16_t>(port)));
    service.s_proto = serviceProtocol;
    return &service;
  }
  return bsd::getservbyname(name, protocol);
}

FAULT_EXPORT int shutdown(RzSocket s, int how) {
  if (enter(kFaultShutdown) == kFaultFail) {
    failWith(kFaultShutdown);
    return RZ_SOCKET_ERROR;
  }
  return bsd::shutdown(s, how);
}

FAULT_EXPORT int RzWaitSocket(RzSocket s, int writing, int32_t milliseconds) {
  int mode = enter(kFaultWaitSocket);
  if (mode == kFaultFail) {
    failWith(kFaultWaitSocket);
    return RZ_SOCKET_ERROR;
  }
  if (mode == kFaultShort) return 0;  // the time ran out
  return bsd::waitSocket(s, writing, milliseconds);
}

FAULT_EXPORT int RzConnectWithin(RzSocket s, const void* address, int length, int32_t milliseconds) {
  if (enter(kFaultConnectWithin) == kFaultFail) {
    failWith(kFaultConnectWithin);
    return RZ_SOCKET_ERROR;
  }
  return bsd::connectWithin(s, address, length, milliseconds);
}

FAULT_EXPORT uint32_t inet_addr(const char* text) {
  // Failure looks just like text that is not an address; no error number is injected.
  return enter(kFaultInetAddr) == kFaultFail ? RZ_INADDR_NONE : bsd::inet_addr(text);
}
