// The providers on Windows: headless as everywhere; the terminal one shows message boxes with
// MessageBoxA and the logon, password and About dialogs and the search form on the process's
// console; the native one (platform/win32/native_dialogs.cpp) draws them as windows and is the
// default where the process can show windows.
#include "platform/user_interface.h"

#include "platform/form_prompt.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win32/native_dialogs.h"
#include "platform/win32/window_controls.h"

namespace razud::platform {
namespace {

// Picks the answer for a box that no one can answer, declining where the box offers that. The mask
// strips the icon bits first, so a Yes/No box with a warning icon still gives kIdNo, and a box
// with a lone OK gives kIdOk.
int defaultAnswer(uint32_t style) {
  switch (style & kMbTypeMask) {
    case kMbYesNo:
      return kIdNo;
    case kMbOkCancel:
      return kIdCancel;
    default:
      return kIdOk;
  }
}

class HeadlessInterface final : public UserInterface {
 public:
  // The caller's windows exist whoever draws the kernel's.
  void centreWindow(void* window, void* reference) override {
    win32::centreWindow(static_cast<HWND>(window), static_cast<HWND>(reference));
  }
  void setChildFont(void* window) override { win32::setChildWindowsFont(static_cast<HWND>(window)); }
  // Writes the box to stderr as "caption: text" and returns at once with the default answer, so a
  // process without a user does not wait here.
  int messageBox(void*, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return defaultAnswer(style);
  }
};

// The console of the process, opened for one dialog.
class Console {
 public:
  Console() {
    // CONIN$ and CONOUT$ name the console itself, so the dialog reaches the user even when
    // standard input or output is redirected. Without a console the open fails and ok() turns
    // false, which the dialogs report as kDialogNotShown.
    in_ = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    out_ = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~Console() {
    // The two opens can fail independently, so the handles are tested one by one.
    if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
  }
  // A copy would close the same two handles a second time.
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool ok() const { return in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE; }

  void write(const std::string& text) {
    DWORD done = 0;
    ::WriteConsoleA(out_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  }

  // Reads one line; false at end of input. Characters past limit are dropped, as a field of
  // that length refuses them.
  bool readLine(std::string* line, size_t limit, bool echo) {
    DWORD saved = 0;
    bool restore = false;
    // Echo is switched off only after the old mode was read, so that saved holds something to put
    // back.
    if (!echo && ::GetConsoleMode(in_, &saved)) {
      restore = ::SetConsoleMode(in_, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    line->clear();
    // Tells an empty line from the end of input: Enter alone gives true with an empty line, while
    // a failed or empty first read gives false.
    bool got = false;
    for (;;) {
      char c;
      DWORD n = 0;
      if (!::ReadConsoleA(in_, &c, 1, &n, nullptr) || n == 0) break;
      got = true;
      if (c == '\n') break;
      // Enter arrives as "\r\n", and the carriage return must not reach the answer. With a limit
      // of 3, typing "abcd" and Enter yields "abc": the rest is read and dropped so that it does
      // not spill into the next field.
      if (c == '\r') continue;
      if (line->size() < limit) line->push_back(c);
    }
    if (restore) {
      ::SetConsoleMode(in_, saved);
      // With echo off the user's Enter did not move the cursor, so the line break is written here.
      write("\r\n");
    }
    return got;
  }

 private:
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
};

// The logon, password and form dialogs hold mutex_ from start to finish, so that two threads do
// not mix their prompts and input on the one console. Message boxes are separate windows and do
// not take it.
class DesktopInterface final : public UserInterface {
 public:
  void centreWindow(void* window, void* reference) override {
    win32::centreWindow(static_cast<HWND>(window), static_cast<HWND>(reference));
  }
  void setChildFont(void* window) override { win32::setChildWindowsFont(static_cast<HWND>(window)); }
  int messageBox(void* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    int answer = ::MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), style);
    // MessageBoxA returns 0 when it could not show the box; the caller then gets the same answer
    // as from the headless provider.
    return answer != 0 ? answer : defaultAnswer(style);
  }

  int logonDialog(const LogonDialogRequest& request, LogonDialogAnswer* answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Declared after the lock, so the console handles are closed before the next dialog may start.
    Console con;
    if (!con.ok()) return kDialogNotShown;
    return askLogon(request, answer, [&](const std::string& text) { con.write(text); },
                    [&](std::string* line, size_t limit, bool echo) {
                      return con.readLine(line, limit, echo);
                    }, "\r\n");
  }

  int passwordDialog(const PasswordDialogRequest& request, std::string* password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Console con;
    if (!con.ok()) return kDialogNotShown;
    return askPassword(request, password, [&](const std::string& text) { con.write(text); },
                       [&](std::string* line, size_t limit, bool echo) {
                         return con.readLine(line, limit, echo);
                       }, "\r\n");
  }

  int aboutBox(void* parent, const AboutBoxContent& content) override {
    // The pages become one text: label, rows indented by four spaces, then a blank line.
    std::string text;
    for (const AboutPage& page : content.pages) {
      text += page.label + "\r\n";
      for (const std::string& row : page.rows) text += "    " + row + "\r\n";
      text += "\r\n";
    }
    ::MessageBoxA(static_cast<HWND>(parent), text.c_str(), content.caption.c_str(),
                  MB_OK | MB_ICONINFORMATION);
    return kDialogOk;
  }

  int formDialog(const FormDialogRequest& request, FormDialogAnswer* answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Console con;
    if (!con.ok()) return kDialogNotShown;
    return fillForm(request, answer, [&](const std::string& text) { con.write(text); },
                    [&](std::string* line, size_t limit) { return con.readLine(line, limit, true); },
                    "\r\n");
  }

 private:
  std::mutex mutex_;
};

HeadlessInterface headless;
DesktopInterface desktop;
// Null means that no provider was set; userInterface() then works out the default on each call.
std::atomic<UserInterface*> current{nullptr};

}  // namespace

UserInterface& headlessInterface() { return headless; }
UserInterface& terminalInterface() { return desktop; }

// The native dialogs and windows of this build.
UserInterface* windowedInterface(std::string* why) {
  // The reason is written only on failure and only when the caller passed a string for it.
  if (win32::canShowWindows()) return &win32::nativeInterface();
  if (why != nullptr) *why = "this process cannot show windows (no visible desktop)";
  return nullptr;
}

// The argument is ignored: the native provider is linked into this build, so there is no library
// to load.
void setWindowedLibrary(const std::string&) {}

std::atomic<bool> windowsAllowed{true};

// A provider that was set wins, even when default windows are disallowed. Otherwise the flag is
// tested before canShowWindows(), so a process that disallowed windows early does not create the
// probe window from here.
UserInterface& userInterface() {
  UserInterface* p = current.load(std::memory_order_acquire);
  if (p != nullptr) return *p;
  return windowsAllowed.load(std::memory_order_relaxed) && win32::canShowWindows()
             ? win32::nativeInterface()
             : headless;
}

void allowDefaultWindows(bool allowed) { windowsAllowed.store(allowed, std::memory_order_relaxed); }

// Stores the bare pointer without taking ownership, so the provider must outlive its use; null
// brings the default back. The release store pairs with the acquire load in userInterface(), so a
// reader sees the provider fully built.
void setUserInterface(UserInterface* provider) { current.store(provider, std::memory_order_release); }

}  // namespace razud::platform
