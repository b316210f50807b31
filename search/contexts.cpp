// Search contexts: dqsRegister, dqsUnregister and the ending of a context, at the caller's
// request, after a failed registration and at kernel shutdown.
#include "search/contexts.h"

#include <cstring>
#include <iterator>

#include "core/lifecycle.h"
#include "core/writable.h"
#include "razud32/options.h"
#include "razud32/search.h"
#include "search/data_query_calls.h"
#include "search/query_library.h"

namespace razud::search {
namespace {

Context contexts[kContextCount];

// The values are positions in kRegisterKeywords and must follow its order.
enum RegisterKeyword { kDqOptions, kProject };
constexpr Keyword kRegisterKeywords[] = {{"DQOPTIONS", 1, 1}, {"PROJECT", 1, 1}};
constexpr Keyword kUnregisterKeywords[] = {{"UNREGALL", 1, 0}};

// Undoes the steps in reverse order: library project, library context, data source, registration.
// Steps that were not reached are skipped by their flag or by kNoHandle, so a half-made context
// can be ended too. The results of the calls are ignored, and the final reset clears inUse, which
// frees the entry.
void endContext(Context& c) {
  const QueryLibrary& library = queryLibrary();
  if (c.libraryRegistered != 0 && library.bound) {
    library.closeProject(c.project);
    library.unregisterContext();
  }
  const DataQueryCalls& dq = dataQuery();
  if (c.source != kNoHandle) dq.closeSource(c.registration, c.source, nullptr);
  if (c.registration != kNoHandle) dq.unregisterSources(c.registration, nullptr);
  c = Context{};
}

// The handle 0 plays no part here, since UNREGALL ends every context in use.
void unregisterAll() { dqsUnregister(0, "UNREGALL"); }

void registerCleanup() {
  static bool registered = false;
  if (!registered) {
    core::onKernelCleanup(core::CleanupStage::kSearch, &unregisterAll);
    registered = true;
  }
}

uint32_t registerContext(const char* name, const char* options, uint16_t* handle) {
  if (name == nullptr || handle == nullptr) return dqs::kNullArgument;
  // Must come before the store that follows. The kNoHandle written there stays in place on the
  // failures below, and findContext refuses it.
  if (!core::callerCanWrite(handle, sizeof *handle)) return dqs::kNotWritable;
  *handle = kNoHandle;
  Options parsed;
  if (options != nullptr && options[0] != '\0' &&
      parsed.parse(options, kRegisterKeywords, std::size(kRegisterKeywords)) < 0) {
    return dqs::kBadOptions;
  }
  registerCleanup();
  size_t index = 0;
  while (index < kContextCount && contexts[index].inUse != 0) ++index;
  if (index == kContextCount) return dqs::kNoFreeContext;
  Context& c = contexts[index];
  c = Context{};
  // The context keeps the first 32 characters; the data source is opened by the whole name,
  // so that a longer name never opens another data source.
  copyText(c.sourceName, sizeof c.sourceName, name);
  c.inUse = 1;

  const DataQueryCalls& dq = dataQuery();
  char empty[1] = "";
  // The options are null when DQOPTIONS was not given. Opening the source needs the registration
  // handle, so it runs only after this call succeeds.
  uint32_t rc = dq.registerSources(parsed.value(kDqOptions), &c.registration);
  if (rc == 0) rc = dq.openSource(c.registration, name, empty, &c.source);
  if (rc != 0) {
    // Drops the registration if only the opening failed, and gives back the entry taken above.
    endContext(c);
    return rc;
  }
  *handle = static_cast<uint16_t>(index);
  if (const char* project = parsed.value(kProject))
    copyText(c.projectName, sizeof c.projectName, project);
  return 0;
}

uint32_t unregisterContext(uint32_t handle, const char* options) {
  Options parsed;
  if (options != nullptr && options[0] != '\0' &&
      parsed.parse(options, kUnregisterKeywords, std::size(kUnregisterKeywords)) < 0) {
    return dqs::kBadOptions;
  }
  // With no options nothing was parsed, has(0) is false and just the named context ends. With
  // UNREGALL the handle is not looked at, and finding no context in use is still a success.
  if (parsed.has(0)) {
    for (Context& c : contexts) {
      if (c.inUse != 0) endContext(c);
    }
    return 0;
  }
  Context* c = findContext(handle);
  if (c == nullptr) return dqs::kBadContext;
  endContext(*c);
  return 0;
}

}  // namespace

Context* findContext(uint32_t handle) {
  // Only the low 16 bits count, so 0x10003 names entry 3, while kNoHandle lies past the table.
  const uint16_t index = static_cast<uint16_t>(handle);
  if (index >= kContextCount || contexts[index].inUse == 0) return nullptr;
  return &contexts[index];
}

int32_t Options::parse(const char* text, const Keyword* keywords, size_t count) {
  count_ = count < kMaxKeywords ? count : kMaxKeywords;
  for (size_t i = 0; i < count_; ++i) {
    found_[i] = false;
    values_[i] = nullptr;
  }
  // The copy is a member, so pointers into it stay good as long as the object lives. The
  // descriptors are local, which is why flags and values are taken over below.
  copyText(work_, sizeof work_, text);
  RzOptionDescriptor descriptors[kMaxKeywords]{};
  for (size_t i = 0; i < count_; ++i) {
    copyText(descriptors[i].name, sizeof descriptors[i].name, keywords[i].name);
    descriptors[i].nameLength = keywords[i].shortLength;
    descriptors[i].valueRule = keywords[i].valueRule;
  }
  RzOptionError error{};
  const int32_t n = ParseOptions(work_, descriptors, static_cast<int32_t>(count_), &error);
  if (n < 0) return -1;
  for (size_t i = 0; i < count_; ++i) {
    found_[i] = descriptors[i].found != 0;
    // A null value becomes an empty text, so value() returns null only for a keyword that was not
    // found.
    values_[i] = descriptors[i].value != nullptr ? descriptors[i].value : "";
  }
  return n;
}

void copyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  // Leaves one byte for the terminator: a 40-character name into 33 bytes keeps 32 characters. A
  // null text gives an empty one.
  const size_t n = text == nullptr ? 0 : ::strnlen(text, size - 1);
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace razud::search

using namespace razud::search;

RzStatus dqsRegister(const char* dataSource, const char* options, uint16_t* context) try {
  return registerContext(dataSource, options, context);
} catch (...) {
  return dqs::kNoMemory;
}

RzStatus dqsUnregister(uint32_t context, const char* options) try {
  return unregisterContext(context, options);
} catch (...) {
  return dqs::kNoMemory;
}
