// A scripted relational host for the qe call tests: a data source file naming the wire
// fixture, relational replies built field by field, and helpers that connect and open cursors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "relational/tables.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "platform/testing/test_memory.h"

namespace razud::relational::test {

namespace fx = ::razud::testing;

inline std::string operator""_b(const char* text, size_t n) { return std::string(text, n); }
inline std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}
inline std::string zeros(size_t n) { return std::string(n, '\0'); }
inline std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A relational reply: the 92-byte status block and the data after it. The data length field
// follows the data unless set explicitly.
struct QeReply {
  std::vector<uint8_t> block = std::vector<uint8_t>(92, 0);
  std::string payload;
  int64_t dataLength = -1;

  QeReply& code(int32_t c) { return field(0, static_cast<uint32_t>(c)); }
  QeReply& count(uint32_t n) { return field(12, n); }
  QeReply& length(uint32_t n) { dataLength = n; return *this; }
  QeReply& rowLength(uint32_t n) { return field(48, n); }
  QeReply& field(size_t offset, uint32_t v) { storeLe32(block.data() + offset, v); return *this; }
  QeReply& data(const std::string& s) { payload += s; return *this; }
  fx::Reply reply() const {
    fx::Reply r;
    r.data = block;
    storeLe32(r.data.data() + 16, dataLength >= 0 ? static_cast<uint32_t>(dataLength)
                                                  : static_cast<uint32_t>(payload.size()));
    r.data.insert(r.data.end(), payload.begin(), payload.end());
    return r;
  }
};

// A page that cannot be written. It is mapped once, when the program starts, and never
// unmapped: the writability probe keeps a cache of the process's writable mappings, and a page
// mapped read-only where a writable mapping was before could be taken for writable.
inline void* mapReadOnlyPage() { return ::razud::testing::mapPages(1, ::razud::testing::PageAccess::kRead); }
inline void* const kReadOnlyPage = mapReadOnlyPage();
class ReadOnlyPage {
 public:
  void* get() const { return kReadOnlyPage; }
};

inline constexpr uint32_t kServerConnection = 77;  // id the scripted host gives a connect

class RelationalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.setResponder([this](const fx::RecordedRequest& r) { return answer(r); });
    writeDataSources("");
    std::memset(&status_, 0x55, sizeof status_);
  }
  void TearDown() override {
    qe_Disconnect();
    for (auto& c : connectionTable()) c.clear();
    for (auto& c : cursorTable()) c.clear();
    fx::closeAllLinks();
  }

  // The data source file: data source SALES, its dictionary on server alpha (the fixture), and
  // whatever a test adds.
  void writeDataSources(const std::string& extra) {
    dq_ = dir_.write("DQ.INI",
                     "[DataSources]\nSALES=relational\n"
                     "[DataSource SALES]\nDictionary=SALESDICT\n"
                     "[Dictionary SALESDICT]\nFileSpec=SALESDB\nAccessOptions=READ\n"
                     "UserName=clerk\nPassword=!8212~\nServer=alpha\n"
                     "[Server ALPHA]\nProtocol=TCPSockets\nHost=127.0.0.1\nPort=" +
                         std::to_string(fixture_.port()) + "\n" + extra);
  }

  // Replies in order for the relational requests that follow; without one a request gets a
  // status block of zeros (a connect its id 77, an open cursor the next cursor id from 5).
  void script(const QeReply& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.push_back(r.reply());
  }
  void script(const fx::Reply& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_.push_back(r);
  }

  int32_t connect(const char* options = "") {
    int32_t handle = -1;
    RzQeStatus st{};
    EXPECT_EQ(0u, qeconnect(dq_.c_str(), options, &st, "", "", &handle));
    return handle;
  }
  int32_t openCursor(int32_t connection, const char* options = "") {
    int32_t handle = -1;
    RzQeStatus st{};
    EXPECT_EQ(0u, qeopencursor(connection, options, &st, &handle));
    return handle;
  }

  // Relational requests only (the link's host information request is left out).
  std::vector<fx::RecordedRequest> relationalRequests() const {
    std::vector<fx::RecordedRequest> out;
    for (auto& r : fixture_.requests())
      if (r.header.wireCode >= 4000 && r.header.wireCode <= 4370) out.push_back(r);
    return out;
  }
  std::string lastRequest() const {
    auto all = relationalRequests();
    return all.empty() ? std::string("<none>") : bytesOf(all.back().data);
  }
  uint16_t lastWireCode() const {
    auto all = relationalRequests();
    return all.empty() ? 0 : all.back().header.wireCode;
  }
  size_t requestCount() const { return relationalRequests().size(); }
  int32_t code() const { return status_.code; }

  fx::WireFixture fixture_;
  fx::ScratchDir dir_;
  std::string dq_;
  RzQeStatus status_;

 private:
  fx::Reply answer(const fx::RecordedRequest& r) {
    if (r.header.wireCode < 4000 || r.header.wireCode > 4370) return fx::Reply::status(0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scripted_.empty()) {
      fx::Reply reply = scripted_.front();
      scripted_.pop_front();
      return reply;
    }
    if (r.header.wireCode == 4010) return QeReply().data(le32(kServerConnection)).reply();
    if (r.header.wireCode == 4100) return QeReply().data(le32(nextCursorId_++)).reply();
    return QeReply().reply();
  }

  std::mutex mutex_;
  std::deque<fx::Reply> scripted_;
  uint32_t nextCursorId_ = 5;
};

}  // namespace razud::relational::test
