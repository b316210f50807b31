// The seam through which a session of the database service hands its relational requests
// (wire codes 4000-4999) to the relational layer. That layer is built on the service, so the
// service only knows this interface; whoever makes the service installs the layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/host_config.h"

namespace razud::host::store {

class Service;

// One session's relational connections and cursors.
class RelationalHandler {
 public:
  virtual ~RelationalHandler() = default;
  // Answers one relational request: reply receives the whole reply block, relational status
  // block first.
  virtual void handle(uint16_t wireCode, const uint8_t* request, size_t size,
                      std::vector<uint8_t>* reply) = 0;
  // The write-lock watchdog, as for the database calls' transactions: how long the session may
  // wait for its next request before holdCheck must run (-1: no connection holds a writing
  // transaction), and the check itself: a writing transaction that has lasted holdMs while a
  // writer of its database waits is rolled back, and false says the session is to end.
  virtual int holdCheckMs(uint32_t /*holdMs*/) { return -1; }
  virtual bool holdCheck(uint32_t /*holdMs*/) { return true; }
};

// Makes the relational handler of a session, on its first relational request.
using RelationalLayer = std::function<std::unique_ptr<RelationalHandler>(Service&, SessionInfo&)>;

}  // namespace razud::host::store
