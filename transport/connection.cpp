/*
 * Opens, reconnects and closes the TCP connection of a link, with socket calls made through the
 * table that sockets() returns. Opening resolves port and host into the link's serverAddress,
 * connects and exchanges a greeting; reconnecting reuses that address with another port. In a
 * LinkEntry, socket 0 means no socket, and socketsStarted means the link holds one WSOCK_Register
 * that one WSOCK_Unregister must give back. Socket failures leave their number in the link, where
 * WSOCK_GetServerMsg finds it for its text.
 */
#include "transport/connection.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/api_error.h"
#include "wire/byte_codec.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "transport/exchange.h"
#include "wire/frame.h"
#include "transport/monitor.h"
#include "transport/socket_binding.h"
#include "wire/protocol.h"

using namespace razud;
using core::LinkEntry;

namespace razud::transport {
namespace {

struct ErrorText {
  int number;
  const char* text;
};

// socketErrorText searches from the front and takes the first match, so a new entry needs a number
// not yet listed; the order is otherwise free.
constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Access denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol is wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "ICMP network unreachable"},
    {10052, "Network was reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space is supported"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "Name too long"},
    {10064, "Host is down"},
    {10065, "Host is unreachable"},
    {10066, "Directory not empty"},
    {10067, "EPROCLIM returned"},
    {10068, "EUSERS returned"},
    {10069, "Disk quota exceeded"},
    {10070, "ESTALE returned"},
    {10071, "The object is remote"},
    {10091, "System not ready"},
    {10092, "Version is not supported"},
    {10093, "Not initialized"},
    {11001, "Host not found"},
    {11002, "Try again"},
    {11003, "Non-recoverable error"},
    {11004, "No data record available"},
    // Reported by the TLS sockets library (librazud32-tls).
    {12001, "TLS: the host's certificate is not signed by a trusted authority (CaFile)"},
    {12002, "TLS: the host's certificate does not name the host connected to"},
    {12003, "TLS: the host's certificate has expired or is not yet valid"},
    {12004, "TLS: the host does not speak TLS"},
    {12005, "TLS: the handshake with the host failed"},
    {12006, "TLS: CaFile of section Tls cannot be read"},
};

// A copy of the caller's texts, cut at the terminator or the first ";" or blank.
struct ServerTexts {
  // One byte more than the field, zeroed, so that a text filling its whole field is still
  // terminated.
  char host[kHostFieldSize + 1] = {};
  char port[kPortFieldSize + 1] = {};
};

// Returns width when nothing cuts the text; "host1;4711" gives 5.
size_t cutLength(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != '\0' && field[n] != ';' && field[n] != ' ') ++n;
  return n;
}

ServerTexts takeTexts(uint8_t* description) {
  ServerTexts t;
  uint8_t* host = description + kDescriptionHost;
  uint8_t* port = description + kDescriptionPort;
  size_t hostLength = cutLength(host, kHostFieldSize);
  size_t portLength = cutLength(port, kPortFieldSize);
  // Later steps work on these copies, so they do not depend on whether the description can be
  // written. A text as wide as its field has no cut to mark there.
  std::memcpy(t.host, host, hostLength);
  std::memcpy(t.port, port, portLength);
  // The cut is also made in the caller's description when it can take it.
  if (hostLength < kHostFieldSize && core::callerCanWrite(host + hostLength, 1)) host[hostLength] = '\0';
  if (portLength < kPortFieldSize && core::callerCanWrite(port + portLength, 1)) port[portLength] = '\0';
  return t;
}

// Decides how a text is read: with a leading letter it is looked up as a name, otherwise it is
// parsed as a number or dotted address. The cast is needed because isalpha is undefined for
// negative char values.
bool startsWithLetter(const char* text) {
  return std::isalpha(static_cast<unsigned char>(text[0])) != 0;
}

// Decimal port text: its leading digits; 0 when there are none or the number is no TCP port.
uint16_t decimalPort(const char* text) {
  uint32_t value = 0;
  size_t i = 0;
  while (text[i] == ' ') ++i;
  if (text[i] < '0' || text[i] > '9') return 0;
  for (; text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checked after each digit, so value cannot overflow however long the text is: "65535" passes,
    // "65536" gives 0.
    if (value > 0xFFFF) return 0;
  }
  return static_cast<uint16_t>(value);
}

// Bytes 2 and 3 of the address hold the port in network order: 4711 (0x1267) is stored as 12 67.
// The rest of the address is left alone, which lets WSOCK_OpenServer2 change the port by itself.
void setAddressPort(LinkEntry* entry, uint16_t port) {
  uint16_t network = sockets().htons(port);
  std::memcpy(entry->serverAddress.data() + 2, &network, 2);
}

// Closes the link's socket when it has one. False (socket error stored) when closing failed.
bool closeSocket(LinkEntry* entry) {
  if (entry->socket == 0) return true;
  int rc = sockets().closesocket(entry->socket);
  if (rc != 0) {
    storeSocketError(entry);
    return false;
  }
  // Cleared only after a successful close; after a failure the link still names the socket.
  entry->socket = 0;
  return true;
}

// Creates a stream socket and connects it to the link's server address. Returns 0 or the code.
uint32_t connectSocket(LinkEntry* entry, const char* newSocketText, const char* connectingText) {
  monitorStatus(entry, 0, "%s", newSocketText);
  RzSocket s = sockets().socket(2, 1, 6);
  // A socket numbered 0 is refused too, because 0 in the link means that it has none.
  if (s == RZ_INVALID_SOCKET || s == 0) {
    storeSocketError(entry);
    return code::kSocketError;
  }
  // Stored before connecting: this function does not close the socket when the connect fails, and
  // both callers find it here to clean up.
  entry->socket = s;
  monitorStatus(entry, 0, "%s", connectingText);
  uint32_t limit = connectTimeoutMs();
  const auto* address = entry->serverAddress.data();
  int length = static_cast<int>(entry->serverAddress.size());
  // The timed connect is used when a limit is set and the bound library offers it; otherwise the
  // plain connect runs without this limit.
  int rc = limit != 0 && sockets().connectWithin != nullptr
               ? sockets().connectWithin(entry->socket, address, length, static_cast<int32_t>(limit))
               : sockets().connect(entry->socket, address, length);
  if (rc != 0) {
    storeSocketError(entry);
    return code::kSocketError;
  }
  return 0;
}

// Sends the greeting header and reads the server's answer within the connect time limit: 58
// when it refuses; 1 when the answer is neither acceptance (class 0) nor refusal, or when the
// limit passes (socket error 10060).
uint32_t greet(LinkEntry* entry, uint32_t* status) {
  // Callers must go by the return value: a failed send is returned as WSOCK_Send gave it, without
  // being written to *status here.
  wire::MessageHeader greeting;
  greeting.fixed = wire::kFixedApi;
  uint8_t head[wire::kHeaderSize];
  wire::encodeHeader(greeting, head);
  uint32_t rc = WSOCK_Send(entry, nullptr, head, sizeof head);
  if (rc != 0) return rc;
  // The answer overwrites the greeting in head, and a whole header has to arrive before it is
  // decoded.
  rc = receiveWithin(entry, head, sizeof head, Deadline::after(connectTimeoutMs(), code::kSocketError));
  if (rc != 0) {
    SetApiError(rc, status);
    return *status;
  }
  uint16_t answer = wire::decodeHeader(head).messageClass;
  if (answer == wire::kClassRefused) {
    SetApiError(code::kRefused, status);
    return code::kRefused;
  }
  if (answer != wire::kClassApi) {
    SetApiError(code::kSocketError, status);
    return code::kSocketError;
  }
  return 0;
}

}  // namespace

// The texts are string literals, so the caller must not free them and may keep the pointer.
const char* socketErrorText(int error) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.number == error) return e.text;
  }
  return "Unknown";
}

}  // namespace razud::transport

// On success the link keeps its socket and its registration until WSOCK_CloseServer. Once
// registration has succeeded, any failure breaks out of the block below to the common cleanup,
// which gives both back and returns the code. The two earlier returns have nothing to undo.
uint32_t WSOCK_OpenServer(LinkEntry* entry, uint8_t* description, int32_t, uint16_t) {
  using namespace transport;
  uint32_t status = 0;
  if (!socketsBound()) {
    status = WSOCK_Initialize();
    if (status != 0) return status;
  }
  status = WSOCK_Register();
  if (status != 0) return status;
  // Set as soon as the registration is held, since the cleanup goes by this flag when it decides
  // whether to unregister.
  entry->socketsStarted = 1;

  ServerTexts texts = takeTexts(description);
  if (entry->monitorWindow != nullptr) {
    char title[128];
    std::snprintf(title, sizeof title, "%s Connection to Host %s", "TCPSockets", texts.host);
    // The title is set for this one message and cleared right after; a long host name is cut to
    // fit the 128 bytes.
    entry->monitor.title = title;
    monitorStatus(entry, 0, "Verifying details.");
    entry->monitor.title.clear();
  }

  // The block runs once; it exists so that break can reach the cleanup from any step.
  do {
    uint16_t port = 0;
    if (startsWithLetter(texts.port)) {
      RzServEnt* service = sockets().getservbyname(texts.port, "tcp");
      if (service == nullptr) {
        storeSocketError(entry);
        SetApiError(code::kSocketError, &status);
        break;
      }
      // The service entry holds its port in network order, while the rest of this function works
      // with the host's order.
      port = sockets().ntohs(static_cast<uint16_t>(service->s_port));
    } else {
      port = decimalPort(texts.port);
    }
    // The field is signed, so 40000 is stored as -25536. Casting it back to uint16_t, as
    // WSOCK_OpenServer2 does with its argument, restores 40000.
    entry->port = static_cast<int16_t>(port);
    if (port == 0) {
      SetApiError(code::kNoPort, &status);
      break;
    }

    uint32_t address = 0;
    if (startsWithLetter(texts.host)) {
      RzHostEnt* host = sockets().gethostbyname(texts.host);
      if (host == nullptr) {
        storeSocketError(entry);
        SetApiError(code::kSocketError, &status);
        break;
      }
      // The address structure has room for four address bytes, so other lengths are refused. The
      // first address of the list is taken and no other is tried.
      if (host->h_length != 4 || host->h_addr_list == nullptr || host->h_addr_list[0] == nullptr) {
        SetApiError(code::kNoHostAddress, &status);
        break;
      }
      std::memcpy(&address, host->h_addr_list[0], 4);
    } else {
      address = sockets().inet_addr(texts.host);
      // Mapping the parse error to 0 lets the one test below cover both a malformed and an
      // all-zero address.
      if (address == RZ_INADDR_NONE) address = 0;
    }
    if (address == 0) {
      SetApiError(code::kNoHostAddress, &status);
      break;
    }

    // Layout: the family in bytes 0 and 1, the port in 2 and 3, the address in 4 to 7, the rest
    // zero. The address is already in network order and is copied without swapping.
    entry->serverAddress.fill(0);
    storeLe16(entry->serverAddress.data(), 2);
    setAddressPort(entry, port);
    std::memcpy(entry->serverAddress.data() + 4, &address, 4);

    uint32_t rc = connectSocket(entry, "Create socket ...", "Connecting ...");
    if (rc != 0) {
      SetApiError(rc, &status);
      break;
    }
    rc = greet(entry, &status);
    if (rc != 0) {
      // Needed because greet may return a code that it did not write to status.
      status = rc;
      break;
    }
    monitorStatus(entry, 0, "Connected.");
    return 0;
  } while (false);

  monitorStatus(entry, 0, "Not connected.");
  if (entry->socket != 0) {
    // Closed directly rather than through closeSocket, which on failure would overwrite the socket
    // error that explains why the connection was not made.
    sockets().closesocket(entry->socket);
    entry->socket = 0;
  }
  if (entry->socketsStarted != 0) {
    WSOCK_Unregister();
    entry->socketsStarted = 0;
  }
  return status;
}

// Needs the server address that an earlier WSOCK_OpenServer stored, since only its port is
// replaced. Apart from a failed WSOCK_Initialize, any failure is returned as kReconnectFailed; the
// specific code goes to SetApiError. The registration is kept even then, so the link still needs
// WSOCK_CloseServer.
uint32_t WSOCK_OpenServer2(LinkEntry* entry, int16_t port, uint16_t) {
  using namespace transport;
  uint32_t status = 0;
  if (!socketsBound()) {
    status = WSOCK_Initialize();
    if (status != 0) return status;
  }
  do {
    monitorStatus(entry, 0, "Closing old socket ...");
    // If the old socket cannot be closed, no new one is created, as its number would replace the
    // old one in the link. The cleanup below then tries the close once more and clears the field
    // whatever the outcome.
    if (!closeSocket(entry)) {
      SetApiError(code::kSocketError, &status);
      break;
    }
    entry->port = port;
    setAddressPort(entry, static_cast<uint16_t>(port));
    uint32_t rc = connectSocket(entry, "Create new socket ....", "Connecting to new socket ...");
    if (rc != 0) {
      SetApiError(rc, &status);
      break;
    }
    if (greet(entry, &status) != 0) break;
    monitorStatus(entry, 0, "Connected.");
    return 0;
  } while (false);
  if (entry->socket != 0) {
    sockets().closesocket(entry->socket);
    entry->socket = 0;
  }
  return code::kReconnectFailed;
}

// The registration is given back even when closing the socket failed. Clearing socketsStarted
// makes a second call skip the unregistering, and with socket 0 there is nothing left to close
// either.
uint32_t WSOCK_CloseServer(int32_t, LinkEntry* entry, uint16_t) {
  uint32_t status = 0;
  if (!transport::socketsBound()) status = WSOCK_Initialize();
  if (status == 0) {
    transport::monitorStatus(entry, 0, "Closing socket.");
    if (!transport::closeSocket(entry)) SetApiError(code::kSocketError, &status);
  }
  if (entry->socketsStarted != 0) {
    entry->socketsStarted = 0;
    WSOCK_Unregister();
  }
  return status;
}

uint32_t WSOCK_GetServerMsg(const LinkEntry* entry, char* text, size_t capacity, uint16_t) {
  if (text == nullptr || capacity == 0) return 0;
  // The atomic load keeps the read whole if another thread stores an error atomically at that
  // moment; the cast is there because atomic_ref is given a non-const type. A null entry counts as
  // error 0, which reads "Unknown".
  int error = entry != nullptr ? std::atomic_ref<int32_t>(const_cast<int32_t&>(entry->lastSocketError)).load(std::memory_order_relaxed) : 0;
  // Error 10061 gives "WinSock Error 10061: Connection refused"; a text longer than capacity is
  // cut and still terminated.
  std::snprintf(text, capacity, "WinSock Error %d: %s", error, transport::socketErrorText(error));
  return 0;
}

namespace razud::transport::testing {

// Sets up a link around a socket that is already connected, with no lookup, connect or greeting.
// The index is checked before registering, so a bad one leaves nothing to undo. On failure the
// socket is not stored in the link and stays with the caller.
uint32_t attachConnectedSocket(int index, RzSocket socket, const uint8_t serverStatus[12]) {
  if (!socketsBound()) {
    uint32_t rc = WSOCK_Initialize();
    if (rc != 0) return rc;
  }
  LinkEntry* e = core::linkEntry(index);
  if (e == nullptr) return code::kBadLinkIndex;
  uint32_t rc = WSOCK_Register();
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> lock(core::linkTableMutex());
  e->clear();
  // One or two buffers may already be allocated when another fails, so the entry is cleared again,
  // marked free and the registration given back.
  if (!e->send.allocate() || !e->receive.allocate() || !e->work.allocate()) {
    e->clear();
    e->state = core::kLinkFree;
    WSOCK_Unregister();
    return code::kNoBuffers;
  }
  e->protocol = core::kProtocolTcp;
  e->socket = socket;
  // Records the registration made above, so that WSOCK_CloseServer gives it back as for a link
  // opened normally.
  e->socketsStarted = 1;
  std::memcpy(e->serverStatus.data(), serverStatus, e->serverStatus.size());
  e->state = core::kLinkInUse;
  return 0;
}

}  // namespace razud::transport::testing
