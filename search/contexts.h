// The search family's per-process state: the ten search contexts, their creation and ending,
// and the option texts of its calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::search {

inline constexpr size_t kContextCount = 10;
inline constexpr uint16_t kNoHandle = 0xFFFF;
inline constexpr size_t kMaxSourceName = 32;
inline constexpr size_t kMaxProjectName = 128;
inline constexpr size_t kMaxOptionText = 255;

namespace dqs {
inline constexpr uint32_t kBadOptions = 11;
inline constexpr uint32_t kNullArgument = 57;
inline constexpr uint32_t kNotWritable = 43;
inline constexpr uint32_t kNoMemory = 9;
inline constexpr uint32_t kNoFreeContext = 3001;
inline constexpr uint32_t kBadContext = 3002;
inline constexpr uint32_t kNoToken = 3003;
inline constexpr uint32_t kUnknownCommand = 3004;
inline constexpr uint32_t kBadOutputKind = 3005;
inline constexpr uint32_t kTokenCount = 3006;
inline constexpr uint32_t kBadPosition = 3007;
inline constexpr uint32_t kNoProject = 3008;
inline constexpr uint32_t kBadCount = 3009;
inline constexpr uint32_t kRecordTooLong = 3010;
inline constexpr uint32_t kLibraryBase = 4000;
}  // namespace dqs

struct Context {
  uint32_t inUse = 0;
  char sourceName[kMaxSourceName + 1]{};
  char projectName[kMaxProjectName + 1]{};
  uint32_t libraryRegistered = 0;  // QLRegister and QLOpenProject were called
  uint32_t project = 0;            // QLOpenProject's project handle
  int32_t lastLibraryResult = 0;   // of the last QLOpenProject or QLDisplayForm
  uint16_t registration = kNoHandle;
  uint16_t source = kNoHandle;
};

// The context a handle names (low 16 bits, in use), or null.
Context* findContext(uint32_t handle);

// An option text parsed with ParseOptions from a copy of at most 255 characters.
struct Keyword {
  const char* name;
  int32_t shortLength;
  int32_t valueRule;  // 0 none, 1 required
};

class Options {
 public:
  static constexpr size_t kMaxKeywords = 4;
  // Parses text against the keywords; the number of options found, or -1 when the parse
  // failed. A null text parses as an empty one.
  int32_t parse(const char* text, const Keyword* keywords, size_t count);
  bool has(size_t keyword) const { return keyword < count_ && found_[keyword]; }
  // The keyword's value, or null when it was not given.
  const char* value(size_t keyword) const { return has(keyword) ? values_[keyword] : nullptr; }

 private:
  char work_[kMaxOptionText + 1]{};
  bool found_[kMaxKeywords]{};
  const char* values_[kMaxKeywords]{};
  size_t count_ = 0;
};

// Bounded copy that always terminates (size > 0): at most size - 1 characters.
void copyText(char* out, size_t size, const char* text);

}  // namespace razud::search
