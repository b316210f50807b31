// Opening and closing a database, and the database password prompt of the open call.
#include <cstring>
#include <string>
#include <string_view>

#include "database/call.h"
#include "core/status_codes.h"
#include "database/call_options.h"
#include "diagnostics/dialogs.h"
#include "razud32/database.h"
#include "wire/status_area.h"
#include "wire/codes.h"

namespace razud::database {
namespace {


constexpr size_t kPasswordWidth = 8;
constexpr char kPrompt[] = "$PROMPT";
// Without the NUL, so the comparison in ra_OpenDBx matches a prefix and a parenthesised text may
// follow.
constexpr size_t kPromptLength = sizeof kPrompt - 1;

constexpr Keyword kOpenKeywords[] = {{"QE", 2, kNoValue}};
// In the order of kPromptKeywords: each value is an index into it.
enum PromptKeyword { kTitle, kText, kDefault, kPromptLabel };
constexpr Keyword kPromptKeywords[] = {
    {"TITLE", 2, kValueRequired},
    {"TEXT", 2, kValueRequired},
    {"DEFAULT", 1, kValueRequired},
    {"PROMPT", 1, kValueRequired},
};

// The password dialog for a "$PROMPT" password. Returns 0 with *typed set, 11 when the
// parenthesised text is rejected, or the dialog's result.
uint32_t promptForPassword(DatabaseCall& call, const char* base, const char* password,
                           std::string* typed) {
  CallOptions captions;
  if (password[kPromptLength] == '(') {
    const char* inner = password + kPromptLength + 1;
    // The search stops at the NUL or at the work size, whichever is first. Without a ')' the
    // parser gets the largest work length as its bound.
    const char* close = static_cast<const char*>(
        std::memchr(inner, ')', ::strnlen(inner, CallOptions::kWorkSize - 1)));
    size_t length = close ? static_cast<size_t>(close - inner) : CallOptions::kWorkSize - 1;
    // Empty parentheses are an error, so "$PROMPT()" is rejected while a bare "$PROMPT" goes on to
    // the dialog with no captions read.
    if (!captions.parse(inner, kPromptKeywords, Skip::kEmpty, length) ||
        (inner[0] == '\0' || inner[0] == ')')) {
      return call.rejectOptions();
    }
  }
  const char* name = base + 2;
  size_t nameLen = 0;
  // nameLength() would count the closing ';' or blank as part of the name; this loop leaves it
  // out, so "DB;" reaches the dialog as "DB".
  while (nameLen < kBaseFieldSize - 2 && name[nameLen] != '\0' && name[nameLen] != ';' &&
         name[nameLen] != ' ') {
    ++nameLen;
  }
  diagnostics::PasswordPromptOptions options;
  options.title = captions.value(kTitle);
  options.text = captions.value(kText);
  options.defaultValue = captions.value(kDefault);
  options.prompt = captions.value(kPromptLabel);
  uint32_t rc = diagnostics::promptDatabasePassword(std::string_view(name, nameLen), {}, options, typed);
  if (rc != 0) return call.frame().fail(rc);
  return 0;
}

}  // namespace
}  // namespace razud::database

using namespace razud;
using namespace razud::database;

RzStatus ra_OpenDBx(RzLink* link, char* base, const char* password, const int16_t* mode,
                    int16_t* status, const char* options) try {
  DatabaseCall call(wire::kApiOpenDB);
  if (!call.require({link, base, password, mode, status, options})) return call.finish();

  // Lives to the end of the call, because passwordText may point into it while the request is
  // built.
  std::string prompted;
  const char* passwordText = password;
  size_t passwordLength = nameLength(password, kPasswordWidth);
  if (std::strncmp(password, kPrompt, kPromptLength) == 0) {
    if (promptForPassword(call, base, password, &prompted) != 0) return call.finish();
    passwordText = prompted.c_str();
    // A typed password is cut to 8 bytes but not measured by the name rule, so a blank or ';' in
    // it is sent.
    passwordLength = prompted.size() < kPasswordWidth ? prompted.size() : kPasswordWidth;
  }

  // Opened before the options are parsed, so a link failure is returned ahead of an option error.
  // A prompt has already been answered by then.
  if (call.frame().open(link) != 0) return call.finish();
  CallOptions parsed;
  if (!parsed.parse(options, kOpenKeywords, Skip::kEmpty)) return call.rejectOptions();
  const bool whole = parsed.has(0);

  bool go = call.transact(link, 138, 44, status, [&](RequestBuilder& r) {
    r.base(0, base, whole)
        .bytes(128, kPasswordWidth, passwordText, passwordLength)
        .i16(136, *mode);
  });
  // The first two bytes of base become the identifier from the reply; RequestBuilder::base copies
  // those two into the requests of later calls.
  if (go) call.copyOut(base, wire::kReplyData, 2);
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_OpenDB(RzLink* link, char* base, const char* password, const int16_t* mode,
                   int16_t* status) try {
  return ra_OpenDBx(link, base, password, mode, status, "");
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus ra_CloseDB(RzLink* link, const char* base, const char* dataset, const int16_t* mode,
                    int16_t* status) try {
  DatabaseCall call(wire::kApiCloseDB);
  if (!call.require({link, base, dataset, mode, status})) return call.finish();
  call.transact(link, 162, 65535, status, [&](RequestBuilder& r) {
    r.base(0, base).name(128, 32, dataset).i16(160, *mode);
  });
  return call.finish();
} catch (...) {
  return razud::code::kNoBuffers;
}
