/*
 * Splits a user exit value into its name, text and data, and answers the call. parseUserExitValue
 * checks each length against the bytes that remain and yields views; runUserExit then picks a
 * built-in exit or fills in a configured template.
 */
#include "host/common/user_exits.h"

#include <cctype>
#include <cstring>

#include "wire/byte_codec.h"

namespace razud::host {

// The views in the result point into value, which must outlive them. Example: "ECHO", NUL, NUL, 2,
// 0, "hi" is 10 bytes; the text is empty, the length stands at offset 6 and the data at 8.
std::optional<UserExitCall> parseUserExitValue(const uint8_t* value, size_t length) {
  const char* p = reinterpret_cast<const char*>(value);
  const void* nul1 = std::memchr(p, '\0', length);
  if (!nul1) return std::nullopt;
  size_t nameLength = static_cast<size_t>(static_cast<const char*>(nul1) - p);
  size_t textStart = nameLength + 1;
  const void* nul2 = std::memchr(p + textStart, '\0', length - textStart);
  if (!nul2) return std::nullopt;
  size_t textLength = static_cast<size_t>(static_cast<const char*>(nul2) - (p + textStart));
  size_t lengthAt = textStart + textLength + 1;
  // lengthAt is at most length, since both NULs were found inside the value, so the subtraction
  // cannot wrap.
  if (length - lengthAt < 2) return std::nullopt;
  size_t dataLength = loadLe16(value + lengthAt);
  size_t dataStart = lengthAt + 2;
  if (dataLength > length - dataStart) return std::nullopt;
  UserExitCall call;
  call.name = std::string_view(p, nameLength);
  call.text = std::string_view(p + textStart, textLength);
  call.data = std::string_view(p + dataStart, dataLength);
  return call;
}

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Goes through the template once. Inserted values are not scanned again, so a "{USER}" inside the
// client's data stays as it is.
std::string expandTemplate(std::string_view templ, const UserExitCall& call,
                           const SessionInfo& session) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '{') {
      out += templ[i];
      continue;
    }
    std::string_view rest = templ.substr(i);
    auto take = [&](std::string_view token, std::string_view value) {
      if (rest.substr(0, token.size()) != token) return false;
      out += value;
      // The loop's own ++i steps over the token's last character.
      i += token.size() - 1;
      return true;
    };
    if (take("{{", "{")) continue;
    if (take("{TEXT}", call.text)) continue;
    if (take("{DATA}", call.data)) continue;
    if (take("{USER}", session.user)) continue;
    if (take("{CONNECTION}", std::to_string(session.connectionNumber))) continue;
    // A brace that starts no known token is kept as text.
    out += '{';
  }
  return out;
}

}  // namespace

std::optional<std::string> runUserExit(const std::map<std::string, std::string>& exits,
                                       const UserExitCall& call, const SessionInfo& session) {
  std::string name = upper(call.name);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // The built-in names come first, so a configured exit called ECHO or UPPER is not reached.
  if (name == "ECHO") return std::string(call.data);
  if (name == "UPPER") return upper(call.data);
  auto exit = exits.find(name);
  if (exit == exits.end()) return std::nullopt;
  return expandTemplate(exit->second, call, session);
}

}  // namespace razud::host
