// A link to the scripted host for the database call tests, replies built field by field, and a
// counter of the errors the kernel shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "core/settings.h"
#include "razud32/database.h"
#include "platform/testing/test_memory.h"
#include "tests/support/wire_fixture.h"

namespace razud::database::test {

namespace fx = ::razud::testing;

// Bytes from a literal that may hold NULs: bytes("AB\0C", 4) or "..."_b.
inline std::string operator""_b(const char* text, size_t n) { return std::string(text, n); }
inline std::string blanks(size_t n) { return std::string(n, ' '); }
inline std::string le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

// A database reply: status area (condition, length word, further 32-bit status fields) and data.
struct ReplyBuilder {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(42, 0);

  ReplyBuilder& condition(int16_t c) { storeLe16(bytes.data(), static_cast<uint16_t>(c)); return *this; }
  ReplyBuilder& lengthWord(uint16_t n) { storeLe16(bytes.data() + 2, n); return *this; }
  ReplyBuilder& status32(size_t offset, uint32_t v) { storeLe32(bytes.data() + offset, v); return *this; }
  ReplyBuilder& u16(uint16_t v) { bytes.push_back(static_cast<uint8_t>(v)); bytes.push_back(static_cast<uint8_t>(v >> 8)); return *this; }
  ReplyBuilder& u32(uint32_t v) { u16(static_cast<uint16_t>(v)); return u16(static_cast<uint16_t>(v >> 16)); }
  ReplyBuilder& data(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
  ReplyBuilder& filler(size_t n, uint8_t v) { bytes.insert(bytes.end(), n, v); return *this; }
  fx::Reply reply() const {
    fx::Reply r;
    r.data = bytes;
    return r;
  }
};

// Counts the errors shown through SetApiError while a test runs.
struct ShownErrors {
  static std::vector<uint32_t>& codes() {
    static std::vector<uint32_t> shown;
    return shown;
  }
  static void record(uint32_t code, uint16_t) { codes().push_back(code); }
};

using ReadOnlyPage = fx::ReadOnlyPage;

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = fx::attachLink(fixture_, 0);
    core::setGeneralSetting(core::GeneralKey::kDisplayErrors, 1);
    core::setErrorPresenter(&ShownErrors::record);
    ShownErrors::codes().clear();
    std::memset(status_, 0x55, sizeof status_);
  }
  void TearDown() override {
    core::setErrorPresenter(nullptr);
    core::setGeneralSetting(core::GeneralKey::kDisplayErrors, 0);
    fx::detachLink(link_);
  }

  const fx::RecordedRequest lastRequest() const {
    auto all = fixture_.requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? fx::RecordedRequest{} : all.back();
  }
  std::string requestBytes(size_t offset, size_t n) const {
    auto r = lastRequest();
    if (offset + n > r.data.size()) return "<short request>";
    return std::string(reinterpret_cast<const char*>(r.data.data()) + offset, n);
  }
  const std::vector<uint32_t>& shown() const { return ShownErrors::codes(); }

  fx::WireFixture fixture_;
  RzLink link_{};
  int16_t status_[21];
};

}  // namespace razud::database::test
