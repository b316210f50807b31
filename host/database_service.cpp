// The database service as razud-host runs it: the store, with the relational layer (built on
// the store) installed to answer the sessions' relational requests.
#include <memory>

#include "host/relational/relational_session.h"
#include "host/request_handler.h"
#include "host/store/relational_handler.h"
#include "host/store/service.h"

namespace razud::host {

namespace {
class RelationalSessionHandler final : public store::RelationalHandler {
 public:
  RelationalSessionHandler(store::Service& service, SessionInfo& session)
      : session_(service, session) {}
  void handle(uint16_t wireCode, const uint8_t* request, size_t size,
              std::vector<uint8_t>* reply) override {
    session_.handle(wireCode, request, size, reply);
  }
  int holdCheckMs(uint32_t holdMs) override { return session_.holdCheckMs(holdMs); }
  bool holdCheck(uint32_t holdMs) override { return session_.holdCheck(holdMs); }

 private:
  relational::RelationalSession session_;
};
}  // namespace

std::unique_ptr<DatabaseService> makeDatabaseService(const HostConfig& config, Logger* logger) {
  auto service = std::make_unique<store::Service>(config, logger);
  service->setRelationalLayer(
      [](store::Service& s, SessionInfo& session) -> std::unique_ptr<store::RelationalHandler> {
        return std::make_unique<RelationalSessionHandler>(s, session);
      });
  return service;
}

}  // namespace razud::host
