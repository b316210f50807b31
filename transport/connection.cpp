#include "transport/connection.h"

#include <cstring>
#include <mutex>

#include "core/api_error.h"
#include "core/status_codes.h"
#include "transport/exchange.h"
#include "transport/monitor.h"
#include "transport/socket_binding.h"

using namespace razud;
using core::LinkEntry;

uint32_t WSOCK_CloseServer(int32_t, LinkEntry* entry, uint16_t) {
  uint32_t status = 0;
  if (!transport::socketsBound()) status = WSOCK_Initialize();
  if (status == 0) {
    transport::monitorStatus(entry, 0, "Closing socket.");
    if (entry->socket != 0) {
      if (transport::sockets().closesocket(entry->socket) != 0) {
        transport::storeSocketError(entry);
        SetApiError(code::kSocketError, &status);
      } else {
        entry->socket = 0;
      }
    }
  }
  if (entry->socketsStarted != 0) {
    entry->socketsStarted = 0;
    WSOCK_Unregister();
  }
  return status;
}

namespace razud::transport::testing {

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
  if (!e->send.allocate() || !e->receive.allocate() || !e->work.allocate()) {
    e->clear();
    e->state = core::kLinkFree;
    WSOCK_Unregister();
    return code::kNoBuffers;
  }
  e->protocol = core::kProtocolTcp;
  e->socket = socket;
  e->socketsStarted = 1;
  std::memcpy(e->serverStatus.data(), serverStatus, e->serverStatus.size());
  e->state = core::kLinkInUse;
  return 0;
}

}  // namespace razud::transport::testing
