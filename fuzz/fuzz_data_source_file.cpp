// The data source file reader: registration of arbitrary file contents, the enumeration of its
// data sources, and the values the open reads for each of them (without connecting).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "dataquery/source_file.h"
#include "razud32/dataquery.h"
#include "relational/internal_calls.h"

namespace {

// The path is picked once, on the first call, and every later input in the process reuses it. The
// random suffix keeps fuzzers running side by side from overwriting each other's file.
const std::string& scratchFile() {
  static const std::string path = [] {
    std::random_device random;
    return (std::filesystem::temp_directory_path() / ("fuzz_dq_" + std::to_string(random()))).string();
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace razud::dataquery;
  const std::string& path = scratchFile();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  uint16_t reg = 0;
  const std::string options = "INI=" + path;
  // A refused registration is a valid outcome for arbitrary bytes, so the checks below apply only
  // to files the reader accepts.
  if (dqRegister(options.c_str(), &reg) == 0) {
    // Starts at -1 so that a call reporting success without storing a count fails the range check.
    int32_t count = -1;
    if (dqGetDataSourceCount(reg, nullptr, &count) != 0 || count < 0 || count > 64)
      __builtin_trap();
    RzDqSourceInfo info;
    int32_t listed = 0;
    // The call takes no position: each success yields another source, and the first nonzero code
    // ends the loop.
    while (dqGetDataSourceInfo(reg, nullptr, 0, &info) == 0) {
      ++listed;
      if (std::strlen(info.name) > 32 || std::strlen(info.description) > 80) __builtin_trap();
      if (info.type != RZ_DQ_TURBOIMAGE && info.type != RZ_DQ_QUENNETICS) __builtin_trap();
      char dictionary[kRegisterValueMax + 1];
      char value[kPasswordMax + 1];
      // The value read here is the name under which the later reads look up their settings.
      readSourceValue(path.c_str(), "DataSource", info.name, "Dictionary", dictionary,
                      kRegisterValueMax);
      if (std::strlen(dictionary) > kRegisterValueMax) __builtin_trap();
      for (const char* key : {"Server", "FileSpec", "AccessOptions", "UserName"}) {
        readSourceValue(path.c_str(), "Dictionary", dictionary, key, value, kAccessOptionsMax);
        if (std::strlen(value) > kAccessOptionsMax) __builtin_trap();
      }
      readSourceValue(path.c_str(), "Dictionary", dictionary, "AccessOptions", value,
                      kAccessOptionsMax);
      (void)openModeOf(value);
      char password[kPasswordMax + 3];
      readSourceValue(path.c_str(), "Dictionary", dictionary, "Password", password, kPasswordMax);
      razud::relational::scramblePassword(razud::relational::ScrambleDirection::kUnscramble,
                                          password, sizeof password);
      if (std::strlen(password) > kPasswordMax) __builtin_trap();
    }
    // An enumeration that stops early is caught here too: with a count of 3, an error on the third
    // call leaves listed at 2.
    if (listed != count) __builtin_trap();
  }
  // Runs after a refused registration as well, since it does not depend on reg.
  dqUnregister(0xFFFF, "UNREGALL");
  std::error_code ignored;
  std::filesystem::remove(path, ignored);  // written anew for every input; none is left behind
  return 0;
}
