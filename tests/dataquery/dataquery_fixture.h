// Data source files and a scripted host for the data query tests: replies are queued per wire
// code; database requests without one get a clean status area, relational ones a clean status
// block (a connect the id 77, an open cursor the next cursor id from 5).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/link_table.h"
#include "razud32/dataquery.h"
#include "relational/internal_calls.h"
#include "relational/tables.h"
#include "tests/relational/relational_fixture.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "wire/codes.h"

namespace razud::dataquery::test {

namespace fx = ::razud::testing;
using relational::test::le16;
using relational::test::le32;
using relational::test::QeReply;
using relational::test::zeros;

inline std::vector<uint8_t> bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}
// Fills up with blanks or cuts, so the result has exactly n characters: "AB" with 4 gives "AB" and
// two blanks.
inline std::string padded(const std::string& s, size_t n) {
  return (s + std::string(n, ' ')).substr(0, n);
}

// A database reply: condition word, length word, a 32-bit field at 8 and at 22, then data.
struct DbReply {
  // The status area starts as 42 zero bytes, which is a clean status. The setters change single
  // fields in it.
  std::vector<uint8_t> area = std::vector<uint8_t>(42, 0);
  std::string payload;
  // A negative condition is stored as its 16-bit pattern, so -1 becomes 0xFFFF. Like the other
  // setters it returns the object, so calls can be chained.
  DbReply& condition(int16_t c) {
    storeLe16(area.data(), static_cast<uint16_t>(c));
    return *this;
  }
  DbReply& lengthWord(uint16_t n) {
    storeLe16(area.data() + 2, n);
    return *this;
  }
  DbReply& entries(int32_t n) {
    storeLe32(area.data() + 8, static_cast<uint32_t>(n));
    return *this;
  }
  // The second number of the status, shown after the comma in an explanation such as [888,41].
  DbReply& secondary(uint16_t n) {
    storeLe16(area.data() + 20, n);
    return *this;
  }
  DbReply& indexCount(int32_t n) {
    storeLe32(area.data() + 22, static_cast<uint32_t>(n));
    return *this;
  }
  // Appends, so several calls build one payload in the order they are made.
  DbReply& data(const std::string& s) {
    payload += s;
    return *this;
  }
  // The payload follows the area directly and so starts at byte 42. The builder itself is not
  // changed and can be used again.
  fx::Reply reply() const {
    fx::Reply r;
    r.data = area;
    r.data.insert(r.data.end(), payload.begin(), payload.end());
    return r;
  }
};

// Host catalogue entries.
inline std::string tableEntry(const std::string& name, char setType, char keys) {
  // The parts add up to 36 bytes, the default length word of tableList: 32 + 1 + 1 + 2. A change
  // here has to change that default too.
  return padded(name, 32) + std::string(1, setType) + std::string(1, keys) + le16(0);
}
inline std::string columnEntry(const std::string& name, char type, uint16_t length,
                               uint8_t byte36 = 0, uint16_t word40 = 0) {
  // Offsets: name 0, type 32, the single byte 36, length 38 and the last word 40, with zeros
  // between and after, up to 44 bytes. Tests pass 44 as the length word.
  return padded(name, 32) + std::string(1, type) + zeros(3) +
         std::string(1, static_cast<char>(byte36)) + zeros(1) + le16(length) + le16(word40) +
         zeros(2);
}
inline std::string keyEntry(const std::string& name, const std::string& flags, char type,
                            uint16_t word78 = 0) {
  // The name is written twice, at 0 and 32, then the flags at 64, the type at 72 and the word at
  // 78. The total is 80 bytes.
  return padded(name, 32) + padded(name, 32) + padded(flags, 7) + " " + std::string(1, type) +
         zeros(5) + le16(word78);
}
inline fx::Reply tableList(const std::vector<std::string>& entries, uint16_t lengthWord = 36) {
  // The count comes from the list itself, while the length word is the size of one entry and not
  // of the whole list.
  std::string data = le16(static_cast<uint16_t>(entries.size()));
  for (const std::string& e : entries) data += e;
  return DbReply().lengthWord(lengthWord).data(data).reply();
}

// A relational catalogue reply: the count at 92, the entries from 94 (the data length counts
// the entries).
inline fx::Reply relationalTableList(const std::vector<std::string>& entries) {
  std::string data;
  for (const std::string& e : entries) data += e;
  // The length leaves out the two bytes of the count: three entries of 36 bytes give 108.
  return QeReply()
      .length(static_cast<uint32_t>(data.size()))
      .data(le16(static_cast<uint16_t>(entries.size())) + data)
      .reply();
}

// The sample catalogue: CUSTOMERS (master, with keys), ORDERS (detail, with keys), DATES
// (automatic, no keys).
inline std::vector<std::string> sampleTables() {
  return {tableEntry("CUSTOMERS", 'M', 'Y'), tableEntry("ORDERS", 'D', 'Y'),
          tableEntry("DATES", 'A', 'N')};
}

// Connects the data query calls to a host inside the test. script queues replies, answer hands
// them out or falls back to a default, and the request functions read back what was sent.
class DataQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.setResponder([this](const fx::RecordedRequest& r) { return answer(r); });
  }
  void TearDown() override {
    // Data sources go first, while their links still work. The connection and cursor tables belong
    // to the process, so they are cleared and the remaining links closed, or the next test would
    // find them in use.
    dqUnregister(kNoHandleArg, "UNREGALL");
    ::qe_Disconnect();
    for (auto& c : relational::connectionTable()) c.clear();
    for (auto& c : relational::cursorTable()) c.clear();
    fx::closeAllLinks();
  }
  static constexpr uint32_t kNoHandleArg = 0xFFFF;

  std::string serverSection() const {
    // The section is named ALPHA while the dictionaries say alpha, so every open also relies on
    // server names matching in any case.
    return "[Server ALPHA]\nProtocol=TCPSockets\nHost=127.0.0.1\nPort=" +
           std::to_string(fixture_.port()) + "\n";
  }
  // A file with data sources IMG (TurboIMAGE, dictionary IMGDICT) and REL (Quennetics,
  // dictionary RELDICT) on the fixture, with extra lines for the dictionary of IMG.
  std::string standardFile(
      const std::string& imageDictionary = "FileSpec=SALESDB\nPassword=READER\n") const {
    // The dictionary text is inserted right before the next section header, so it must end with a
    // line end.
    return "[DataSources]\nIMG=image source\nREL=relational source\n"
           "[DataSource IMG]\nDictionary=IMGDICT\n[DataSource REL]\nDictionary=RELDICT\n"
           "[Dictionary IMGDICT]\nType=TurboIMAGE\nServer=alpha\n" +
           imageDictionary +
           "[Dictionary "
           "RELDICT]\nType=Quennetics\nServer=alpha\nFileSpec=SALESQ\nUserName=clerk\nPassword="
           "pw\n" +
           serverSection();
  }
  uint16_t registerFile(const std::string& contents, uint32_t expected = 0) {
    // Each call overwrites the same DQ.INI in the scratch directory. Earlier registrations keep
    // their handles.
    path_ = dir_.write("DQ.INI", contents);
    uint16_t handle = 0;
    EXPECT_EQ(expected, dqRegister(("INI=" + path_).c_str(), &handle));
    return handle;
  }
  // Scripts the table list of an open and opens name.
  uint16_t open(uint16_t reg, const char* name, uint32_t expected = 0) {
    // The marker is neither a slot number nor 0xFFFF, so a call that writes no handle can be
    // recognised. The table list comes from answer's default unless a test has queued another.
    uint16_t source = 0xEEEE;
    EXPECT_EQ(expected, dqOpenDataSource(reg, name, nullptr, &source)) << name;
    return source;
  }

  void script(uint16_t wireCode, const fx::Reply& reply) {
    // The queues are shared with answer, which runs for the host side, so both take the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[wireCode].push_back(reply);
  }
  void script(uint16_t wireCode, const DbReply& reply) { script(wireCode, reply.reply()); }
  void script(uint16_t wireCode, const QeReply& reply) { script(wireCode, reply.reply()); }

  std::vector<fx::RecordedRequest> requestsOf(uint16_t wireCode) const {
    std::vector<fx::RecordedRequest> out;
    for (auto& r : fixture_.requests())
      if (r.header.wireCode == wireCode) out.push_back(r);
    return out;
  }
  std::string lastRequestOf(uint16_t wireCode) const {
    auto all = requestsOf(wireCode);
    // Gives an empty string when no such request was made, so check the size before reading at an
    // offset.
    return all.empty() ? std::string()
                       : std::string(all.back().data.begin(), all.back().data.end());
  }

  fx::WireFixture fixture_;
  fx::ScratchDir dir_;
  std::string path_;

 private:
  fx::Reply answer(const fx::RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripted_.find(r.header.wireCode);
    // A queued reply goes before all defaults. It is removed when used, so the next request of
    // that code gets the next reply or the default again.
    if (it != scripted_.end() && !it->second.empty()) {
      fx::Reply reply = it->second.front();
      it->second.pop_front();
      return reply;
    }
    const uint16_t code = r.header.wireCode;
    if (code == wire::kWireQeConnect) return QeReply().data(le32(77)).reply();
    if (code == wire::kWireQeOpenCursor) return QeReply().data(le32(nextCursorId_++)).reply();
    if (code == wire::kWireQeGetTables) return relationalTableList(sampleTables());
    // The codes that need content are tested before this range, which answers what is left with a
    // clean status block.
    if (code >= 4000 && code <= 4370) return QeReply().reply();
    if (code == wire::kWireGetTables) return tableList(sampleTables());
    if (code == wire::kWireOpenDB) return DbReply().data(le16(1)).reply();  // the base id
    return fx::Reply::status(0);
  }

  std::mutex mutex_;
  std::map<uint16_t, std::deque<fx::Reply>> scripted_;
  uint32_t nextCursorId_ = 5;
};

}  // namespace razud::dataquery::test
