// dqsCommand over arbitrary command and option texts, on a context whose data query layer is a
// stand-in that fills buffers as far as the input says. The result buffer is exactly the
// result length, so any write past it is caught.
//   byte 0-1: result length (little-endian); byte 2: bytes the stand-in fetches, in units of
//   64 (0 to 16320); then the command text up to a NUL, then the option text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "razud32/search.h"
#include "search/data_query_calls.h"

namespace {

size_t fetchSize = 0;

RzStatus RAZUD_CALL registerSources(const char*, uint16_t* handle) {
  *handle = 0;
  return 0;
}
RzStatus RAZUD_CALL unregisterSources(uint32_t, const char*) { return 0; }
RzStatus RAZUD_CALL openSource(uint32_t, const char*, void*, uint16_t* source) {
  *source = 0;
  return 0;
}
RzStatus RAZUD_CALL closeSource(uint32_t, uint32_t, const char*) { return 0; }
RzStatus RAZUD_CALL query(uint32_t, uint32_t, const char* table, const char* column,
                          const char* value, const char* options, int32_t* hits) {
  *hits = static_cast<int32_t>(std::strlen(table) + std::strlen(column) + std::strlen(value) +
                               std::strlen(options));
  return 0;
}
RzStatus RAZUD_CALL save(uint32_t, uint32_t, const char* options, int32_t nameLength, char* name,
                         int32_t* count) {
  if (nameLength > 0 && std::strstr(options, "NOSAVE") == nullptr) {
    std::memset(name, 'N', size_t(nameLength) - 1);
    name[nameLength - 1] = '\0';
  } else if (nameLength > 0 && std::strlen(name) != size_t(nameLength)) {
    std::abort();  // DELETE names its token by the token's length
  }
  *count = 1;
  return 0;
}
RzStatus RAZUD_CALL fetch(uint32_t, uint32_t, const char*, const char*, const char*,
                          int32_t* count, void* buffer, uint32_t*) {
  std::memset(buffer, 'R', fetchSize);
  *count = 1;
  return 0;
}
RzStatus RAZUD_CALL keys(uint32_t, uint32_t, const char*, void*, uint32_t, int32_t* count,
                         void* buffer) {
  std::memset(buffer, 'K', fetchSize);
  if (*count > 0 && fetchSize / 4 < size_t(*count)) *count = int32_t(fetchSize / 4);
  return 0;
}
int32_t RAZUD_CALL explain(uint32_t, uint32_t, int32_t, int32_t, int32_t, char*, uint32_t*) {
  return 0;
}
size_t fetched(uint32_t, uint32_t) { return fetchSize; }

const razud::search::DataQueryCalls kCalls = {registerSources, unregisterSources, openSource,
                                              closeSource,     query,             save,
                                              fetch,           keys,              explain,
                                              fetched};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static uint16_t context = [] {
    razud::search::testing::setDataQueryCalls(&kCalls);
    uint16_t handle = 0xFFFF;
    if (dqsRegister("SOURCE", nullptr, &handle) != 0) std::abort();
    return handle;
  }();
  const uint16_t length = static_cast<uint16_t>(data[0] | data[1] << 8);
  fetchSize = size_t(data[2]) * 64;
  const char* text = reinterpret_cast<const char*>(data + 3);
  const size_t rest = size - 3;
  const size_t commandLength = ::strnlen(text, rest);
  const std::string command(text, commandLength);
  const bool hasOptions = commandLength < rest;
  const std::string options =
      hasOptions ? std::string(text + commandLength + 1, rest - commandLength - 1) : std::string();
  std::vector<uint8_t> result(length);
  uint8_t none = 0;
  dqsCommand(context, command.c_str(), hasOptions ? options.c_str() : nullptr, length,
             length == 0 ? &none : result.data());
  return 0;
}
