#include "platform/form_prompt.h"

#include <cstdint>

namespace razud::platform {
namespace {

// A decimal number of at most nine digits, or -1.
int32_t parsePosition(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int fillForm(const FormDialogRequest& request, FormDialogAnswer* answer,
             const std::function<void(const std::string&)>& write,
             const std::function<bool(std::string*, size_t)>& readLine,
             const std::string& lineEnd) {
  write(lineEnd + "[" + request.caption + "]" + lineEnd);
  if (!request.message.empty()) write(request.message + lineEnd);
  write("(Enter keeps a value, - clears it, end of input cancels)" + lineEnd);
  FormDialogAnswer filled;
  for (const FormField& field : request.fields) {
    write(field.caption + " [" + field.value + "]: ");
    std::string typed;
    if (!readLine(&typed, field.width)) return kDialogCancelled;
    if (typed.empty()) {
      filled.values.push_back(field.value.substr(0, field.width));
    } else if (typed == "-") {
      filled.values.emplace_back();
    } else {
      filled.values.push_back(typed);
    }
  }
  filled.position = request.position;
  for (;;) {
    write("Position [" + std::to_string(request.position) + "]: ");
    std::string typed;
    if (!readLine(&typed, 9)) return kDialogCancelled;
    if (typed.empty()) break;
    int32_t n = parsePosition(typed);
    if (n >= 0) {
      filled.position = n;
      break;
    }
    write("A position is a number." + lineEnd);
  }
  *answer = std::move(filled);
  return kDialogOk;
}

int askLogon(const LogonDialogRequest& request, LogonDialogAnswer* answer,
             const std::function<void(const std::string&)>& write, const ConsoleRead& readLine,
             const std::string& lineEnd) {
  write(lineEnd + "[" + request.windowTitle + "]" + lineEnd + request.logonTitle + lineEnd);
  std::string user;
  write(request.userNameTitle + (request.user.empty() ? "" : " [" + request.user + "]") + " ");
  if (!readLine(&user, request.fieldLimit, true)) return kDialogCancelled;
  if (user.empty()) user = request.user;
  std::string password;
  write(request.passwordTitle + " ");
  if (!readLine(&password, request.fieldLimit, false)) return kDialogCancelled;
  if (password.empty()) password = request.password;
  answer->user = user;
  answer->password = password;
  return kDialogOk;
}

int askPassword(const PasswordDialogRequest& request, std::string* password,
                const std::function<void(const std::string&)>& write, const ConsoleRead& readLine,
                const std::string& lineEnd) {
  write(lineEnd + "[" + request.windowTitle + "]" + lineEnd + request.logonTitle + lineEnd +
        request.database + lineEnd + request.passwordTitle + " ");
  std::string typed;
  if (!readLine(&typed, request.fieldLimit, false)) return kDialogCancelled;
  *password = typed.empty() ? request.initial : typed;
  return kDialogOk;
}

}  // namespace razud::platform
