// dqsCommand: a command's tokens, its row of the command table, and the data query calls (or
// the query-language library calls) it runs.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "core/writable.h"
#include "platform/dynamic_library.h"
#include "platform/profile.h"
#include "razud32/search.h"
#include "search/contexts.h"
#include "search/data_query_calls.h"
#include "search/query_library.h"
#include "search/tokenizer.h"
#include "wire/byte_codec.h"

namespace razud::search {
namespace {

enum Command { kNone, kCompress, kDelete, kFetch, kWord, kMultiple, kMultiFind, kShow, kTransfer };

struct CommandWord {
  const char* word;
  Command code;
};
constexpr CommandWord kCommands[] = {
    {"COMPRESS", kCompress}, {"DELETE", kDelete},       {"FETCH", kFetch},
    {"WORD", kWord},         {"MULTIPLE", kMultiple},   {"MULTIFIND", kMultiFind},
    {"SHOW", kShow},         {"TRANSFER", kTransfer}};

// The values index kShowKeywords, because Options::has and Options::value take a keyword's
// position in that array, so the two must keep the same order.
enum ShowKeyword { kAssign, kAutoSearch, kPosition, kReset };
constexpr Keyword kShowKeywords[] = {
    {"ASSIGN", 2, 1}, {"AUTOSEARCH", 2, 0}, {"POSITION", 1, 1}, {"RESET", 1, 0}};

struct OutputKind {
  const char* word;
  int mode;
};
constexpr OutputKind kOutputKinds[] = {{"$SI", 0}, {"$RR", 10}, {"$SIRR", 20}, {"$ID", 200}};

// Records and keys are fetched here, as large as any reply, and only what the caller's
// buffer takes is copied on.
constexpr size_t kWorkSize = 65536;
uint8_t work[kWorkSize];

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares whole words without regard to ASCII case. The last test holds only when both words end
// together, so SHO does not match SHOW.
bool sameWord(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
  }
  return *a == *b;
}

Command lookUp(const char* word) {
  for (const CommandWord& c : kCommands) {
    if (sameWord(word, c.word)) return c.code;
  }
  return kNone;
}

// Carries out one command over a borrowed context, tokens and buffer, which must outlive the
// object. It upper-cases table and column names in place in the tokens, and show also changes the
// context.
class Run {
 public:
  Run(Context& c, Tokens& t, const char* options, uint16_t length, void* result)
      : c_(c), t_(t), options_(options), length_(length), result_(static_cast<uint8_t*>(result)) {}

  // Token counts include the command word and must match exactly, since the cases index the tokens
  // right after the check. WORD is in the table but ends, like an unlisted word, in
  // kUnknownCommand.
  uint32_t dispatch() {
    switch (lookUp(t_[0])) {
      case kCompress:
        if (!tokens(5)) return dqs::kTokenCount;
        upperCase({3, 4});
        return hitCount(t_[3], t_[4], ";", "MODE=30");
      case kMultiple: {
        if (!tokens(8)) return dqs::kTokenCount;
        upperCase({3, 5});
        // Room for a token of kMaxCommandLength characters, the semicolon and the terminator. A
        // last token of 10 goes out as "10;".
        char value[kMaxCommandLength + 2];
        std::snprintf(value, sizeof value, "%s;", t_[7]);
        return hitCount(t_[3], t_[5], value, "");
      }
      case kMultiFind:
        // The column is the word after the command: MULTIFIND column IN table.
        if (!tokens(4)) return dqs::kTokenCount;
        upperCase({1, 3});
        return hitCount(t_[3], t_[1], "& ", "MODE=1");
      case kFetch:
        if (t_.count() == 7) return fetchRecord();
        if (t_.count() == 8) return fetchKeys();
        return dqs::kTokenCount;
      case kDelete: {
        if (!tokens(4)) return dqs::kTokenCount;
        int32_t count = 0;
        // The count that comes back is dropped: the caller gets only the status, and its result
        // buffer stays untouched.
        return dq().saveIndexQuery(c_.registration, c_.source, "NOSAVE REMOVE",
                                   static_cast<int32_t>(std::strlen(t_[3])), t_[3], &count);
      }
      case kTransfer:
        return transfer();
      case kShow:
        return show();
      case kWord:
      case kNone:
        break;
    }
    return dqs::kUnknownCommand;
  }

 private:
  static const DataQueryCalls& dq() { return dataQuery(); }
  bool tokens(size_t n) const { return t_.count() == n; }
  void upperCase(std::initializer_list<size_t> which) {
    for (size_t i : which) t_.upperCase(i);
  }
  bool writable(size_t n) const { return n == 0 || core::callerCanWrite(result_, n); }

  // COMPRESS, MULTIPLE, MULTIFIND: the hit count goes out also when the query fails.
  uint32_t hitCount(const char* table, const char* column, const char* value,
                    const char* options) {
    int32_t hits = 0;
    const uint32_t rc =
        dq().queryViaIndex(c_.registration, c_.source, table, column, value, options, &hits);
    // Little-endian order lets a short buffer take the low part: 300 hits into two bytes gives 2C
    // 01. A length of zero writes nothing and still returns the query's status.
    uint8_t bytes[4];
    storeLe32(bytes, static_cast<uint32_t>(hits));
    const size_t n = length_ < 4 ? length_ : 4;
    // A failed query outranks an unwritable buffer, so the caller sees the query's own status.
    if (!writable(n)) return rc != 0 ? rc : dqs::kNotWritable;
    std::memcpy(result_, bytes, n);
    return rc;
  }

  // A position or a count: a decimal number from 1 up, else 0.
  static int32_t ordinal(const char* token) {
    // Zero is the refusal value, which the callers turn into kBadPosition or kBadCount; negative
    // numbers end there too.
    const int32_t n = platform::leadingInteger(token);
    return n > 0 ? n : 0;
  }

  uint32_t fetchRecord() {
    upperCase({1, 3});
    const int32_t position = ordinal(t_[6]);
    if (position == 0) return dqs::kBadPosition;
    char options[64];
    // Positions count from 1 and offsets from 0, so position 5 asks for OFFSET=4.
    std::snprintf(options, sizeof options, "ASCIIC RESET OFFSET=%ld",
                  static_cast<long>(position - 1));
    // Clears one byte more than the longest accepted record, which keeps the remains of an earlier
    // fetch out of the text that strnlen measures below.
    std::memset(work, 0, RZ_DQS_FETCH_RECORD_MAX + 1);
    int32_t count = 1;
    const uint32_t rc = dq().fetchViaIndex(c_.registration, c_.source, t_[3], t_[1], options,
                                           &count, work, nullptr);
    if (rc != 0) return rc;
    // The record must fit the 260 bytes the command delivers: a longer one is refused rather
    // than cut short without a word.
    if (dq().fetchedBytes(c_.registration, c_.source) > RZ_DQS_FETCH_RECORD_MAX)
      return dqs::kRecordTooLong;
    if (!writable(length_)) return dqs::kNotWritable;
    const char* record = reinterpret_cast<const char*>(work);
    const size_t n = ::strnlen(record, length_ < RZ_DQS_FETCH_RECORD_MAX ? length_
                                                                         : RZ_DQS_FETCH_RECORD_MAX);
    std::memcpy(result_, record, n);
    // Zeroes the rest of the caller's length. A 20-character record in a 50-byte buffer is
    // followed by 30 zeros, while one that fills the buffer gets no terminator.
    std::memset(result_ + n, 0, length_ - n);
    return 0;
  }

  uint32_t fetchKeys() {
    t_.upperCase(4);
    const int32_t position = ordinal(t_[7]);
    if (position == 0) return dqs::kBadPosition;
    int32_t count = ordinal(t_[1]);
    if (count == 0) return dqs::kBadCount;
    char empty[1] = "";
    const uint32_t rc = dq().fetchKeys(c_.registration, c_.source, t_[4], empty,
                                       static_cast<uint32_t>(position - 1), &count, work);
    if (rc != 0) return rc;
    constexpr size_t kKeysAt = 6;
    size_t keys = dq().fetchedBytes(c_.registration, c_.source);
    if (keys > kWorkSize) keys = kWorkSize;
    // The first six bytes are kept for the count and the rest takes keys. A length of 106 leaves
    // room for 100 bytes, so 250 fetched bytes are cut to 100; a length of 6 or less leaves none.
    const size_t room = length_ > kKeysAt ? length_ - kKeysAt : 0;
    if (keys > room) keys = room;
    char number[16];
    std::snprintf(number, sizeof number, "%06d", static_cast<int>(count));
    const size_t head = length_ < kKeysAt ? length_ : kKeysAt;
    // Head and keys are checked as one range before either is written. They are contiguous,
    // because there are keys to copy only when the head has its full six bytes.
    if (!writable(head + keys)) return dqs::kNotWritable;
    if (keys > 0) std::memcpy(result_ + kKeysAt, work, keys);
    std::memcpy(result_, number, head);
    return 0;
  }

  uint32_t transfer() {
    if (!tokens(5)) return dqs::kTokenCount;
    const OutputKind* kind = nullptr;
    for (const OutputKind& k : kOutputKinds) {
      if (sameWord(t_[1], k.word)) kind = &k;
    }
    if (kind == nullptr) return dqs::kBadOutputKind;
    char options[16];
    std::snprintf(options, sizeof options, "MODE=%d", kind->mode);
    int32_t count = 0;
    // The caller's result buffer itself is passed as the name, with its length as the name length,
    // where DELETE passes a token.
    return dq().saveIndexQuery(c_.registration, c_.source, options, length_,
                               reinterpret_cast<char*>(result_), &count);
  }

  uint32_t show() {
    Options parsed;
    if (parsed.parse(options_, kShowKeywords, std::size(kShowKeywords)) < 1)
      return dqs::kBadOptions;
    if (c_.projectName[0] == '\0') return dqs::kNoProject;
    if (!tokens(2)) return dqs::kTokenCount;
    const QueryLibrary& library = queryLibrary();
    if (c_.libraryRegistered == 0) {
      if (uint32_t rc = dqs_QL_Initialize()) return rc;
      library.registerContext();
      // Set as soon as the library has registered the context, so that endContext can unregister
      // it there even when opening the project fails below.
      c_.libraryRegistered = 1;
      c_.lastLibraryResult = library.openProject(c_.projectName, 0, c_.registration, c_.source,
                                                 &c_.project);
      // Results 0 and 1 both count as success; another result is added to kLibraryBase, so 7 comes
      // back as 4007.
      if (c_.lastLibraryResult != 0 && c_.lastLibraryResult != 1)
        return dqs::kLibraryBase + static_cast<uint32_t>(c_.lastLibraryResult);
    }
    int32_t count = 0;
    int32_t position =
        parsed.has(kPosition) ? platform::leadingInteger(parsed.value(kPosition)) : 0;
    c_.lastLibraryResult = library.displayForm(
        c_.project, platform::activeWindow(), t_[1], parsed.has(kReset) ? 1 : 0,
        parsed.has(kAutoSearch) ? 1 : 0, parsed.value(kAssign), &count, &position);
    if (c_.lastLibraryResult != 0 && c_.lastLibraryResult != 1)
      return dqs::kLibraryBase + static_cast<uint32_t>(c_.lastLibraryResult);
    if (length_ == 0) return 0;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld %ld", static_cast<long>(count),
                                static_cast<long>(position));
    const size_t whole = static_cast<size_t>(n) + 1;
    // The terminator is counted in, so a short buffer still gets a terminated text: "3 12" needs
    // five bytes, and a length of 4 gives "3 1". The return for a zero length above keeps copied -
    // 1 from wrapping.
    const size_t copied = whole < length_ ? whole : length_;
    if (!writable(copied)) return dqs::kNotWritable;
    std::memcpy(result_, text, copied - 1);
    result_[copied - 1] = '\0';
    return 0;
  }

  Context& c_;
  Tokens& t_;
  const char* options_;
  uint16_t length_;
  uint8_t* result_;
};

uint32_t command(uint32_t handle, const char* text, const char* options, uint16_t length,
                 void* result) {
  // The result pointer must be non-null even for a command that writes nothing to it, such as
  // DELETE.
  if (text == nullptr || result == nullptr) return dqs::kNullArgument;
  Context* c = findContext(handle);
  if (c == nullptr) return dqs::kBadContext;
  Tokens tokens;
  tokens.split(text);
  if (tokens.count() == 0) return dqs::kNoToken;
  return Run(*c, tokens, options, length, result).dispatch();
}

}  // namespace
}  // namespace razud::search

using namespace razud::search;

// Every exception becomes kNoMemory, whatever was thrown, so that none leaves the exported call.
RzStatus dqsCommand(uint32_t context, const char* command, const char* options,
                    uint16_t resultLength, void* result) try {
  return razud::search::command(context, command, options, resultLength, result);
} catch (...) {
  return dqs::kNoMemory;
}

// Takes the same path as dqsCommand and accepts the same commands, not just those that return a
// hit count.
RzStatus dqsHitCountCommand(uint32_t context, const char* command, const char* options,
                            uint16_t resultLength, void* result) try {
  return razud::search::command(context, command, options, resultLength, result);
} catch (...) {
  return dqs::kNoMemory;
}

RzStatus dqsExplainStatus(uint32_t, RzStatus status, uint16_t length, char* text,
                          uint32_t* composite) try {
  if (text == nullptr || composite == nullptr) return dqs::kNullArgument;
  // Needs no registered context: the context argument is ignored and both handles go out as
  // kNoHandle.
  const int32_t n = dataQuery().explainStatus(kNoHandle, kNoHandle, static_cast<int32_t>(status),
                                              0, length, text, composite);
  return static_cast<uint16_t>(n);
} catch (...) {
  return dqs::kNoMemory;
}
