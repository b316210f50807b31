#include <mutex>

#include "core/api_error.h"
#include "core/api_table.h"
#include "core/link_table.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "transport/connection.h"
#include "transport/socket_binding.h"
#include "razud32/netaccess.h"

using namespace razud;
using core::LinkEntry;

RzStatus na_CloseServer(int32_t linkIndex, void* reserved) {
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
  core::sharedArea().currentProtocol = e->protocol;
  if (e->protocol != core::kProtocolTcp) {
    SetApiError(code::kNotTcp, &status);
    return status;
  }
  void* monitorWindow = e->monitorWindow;
  status = WSOCK_CloseServer(index, e, 0);
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    e->clear();
    e->state = core::kLinkFree;
  }
  (void)monitorWindow;  // no monitor windows on this platform yet
  return status;
}
