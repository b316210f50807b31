// One session of razud-host's database service over a small database in a folder of its own,
// for the fuzz targets that feed request blocks to it (database and relational codes alike).
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/request_handler.h"
#include "host/store/database.h"
#include "host/store/schema.h"
#include "wire/byte_codec.h"

class HostFuzzWorld {
 public:
  // tag names the temporary folder; configure adjusts the settings before the service starts.
  HostFuzzWorld(const char* tag, const std::function<void(razud::host::HostConfig&)>& configure) {
    std::string pattern = std::string("/tmp/razud-fuzz-") + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    std::string dir = mkdtemp(name.data());
    std::string error;
    auto schema = razud::host::store::parseSchema(
        "DATABASE F; ITEMS: K X4; N X12; Q I; P P8;"
        " SETS: M MANUAL ENTRIES K(KEY), N; A AUTOMATIC ENTRIES Q(KEY);"
        " D DETAIL ENTRIES K(PATH M), Q(PATH A), P, N; INDEXES: M N; D N;",
        &error);
    razud::host::store::Database::create(dir + "/F.db", *schema);
    config.dataDir = dir;
    config.filesDir = dir;
    config.logDir = dir;
    configure(config);
    service = razud::host::makeDatabaseService(config);
    session = service->newSession(info);
  }
  ~HostFuzzWorld() {
    session.reset();
    service.reset();
    std::error_code ec;
    std::filesystem::remove_all(config.dataDir, ec);
  }
  // Hands one request block to the session; returns the size of the reply it wrote.
  size_t call(uint16_t code, const uint8_t* data, size_t size) {
    razud::ByteWriter writer(reply.data(), reply.size());
    session->handle(code, data, size, writer);
    return writer.size();
  }

  razud::host::HostConfig config;

 private:
  std::unique_ptr<razud::host::DatabaseService> service;
  razud::host::SessionInfo info;
  std::unique_ptr<razud::host::RequestHandler> session;
  std::vector<uint8_t> reply = std::vector<uint8_t>(65535);
};
