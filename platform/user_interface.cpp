#include "platform/user_interface.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"
#include "platform/form_prompt.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/x11/x11_entry.h"
#include "platform/progress_line.h"

namespace razud::platform {
namespace {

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
  int messageBox(void*, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return defaultAnswer(style);
  }
};

// The controlling terminal, opened for one dialog.
class Terminal {
 public:
  Terminal() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return fd_ >= 0; }

  void write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads one line; false at end of input. Characters past limit are dropped, as a field of
  // that length refuses them.
  bool readLine(std::string* line, size_t limit, bool echo) {
    termios saved{};
    bool restore = false;
    if (!echo && ::tcgetattr(fd_, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      quiet.c_lflag |= ECHONL;
      restore = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    line->clear();
    bool got = false;
    for (;;) {
      char c;
      ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got = true;
      if (c == '\n' || c == '\r') break;
      if (line->size() < limit) line->push_back(c);
    }
    if (restore) ::tcsetattr(fd_, TCSAFLUSH, &saved);
    return got;
  }

 private:
  int fd_ = -1;
};

// The transfer monitor as a progress line on standard error, redrawn in place at most ten
// times a second (and once more when the transfer reaches its total).
class ProgressBar {
 public:
  void draw(const TransferMonitorView& view) {
    uint32_t now = tickCount();
    bool finished = view.totalBytes > 0 && view.bytesDone >= view.totalBytes;
    if (drawn_ && !finished && now - lastDraw_ < 100) return;
    lastDraw_ = now;
    std::string line = "\r" + progressLine(view.status, view.bytesDone, view.totalBytes,
                                           now - started_, 79) +
                       "\x1b[K";
    writeAll(line);
    drawn_ = true;
  }
  void finish() {
    if (drawn_) writeAll("\n");
  }

 private:
  static void writeAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  bool drawn_ = false;
  uint32_t started_ = tickCount();
  uint32_t lastDraw_ = 0;
};

class TerminalInterface final : public UserInterface {
 public:
  void* openTransferMonitor(const TransferMonitorView& view) override {
    if (::isatty(STDERR_FILENO) != 1) return nullptr;
    auto* bar = new ProgressBar();
    bar->draw(view);
    return bar;
  }
  void updateTransferMonitor(void* window, const TransferMonitorView& view) override {
    static_cast<ProgressBar*>(window)->draw(view);
  }
  void closeTransferMonitor(void* window) override {
    auto* bar = static_cast<ProgressBar*>(window);
    bar->finish();
    delete bar;
  }

  int messageBox(void*, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return headlessInterface().messageBox(nullptr, text, caption, style);
    tty.write("\n[" + caption + "]\n" + text + "\n");
    uint32_t type = style & kMbTypeMask;
    if (type != kMbYesNo && type != kMbOkCancel) {
      tty.write("(press Enter) ");
      std::string ignored;
      tty.readLine(&ignored, 0, true);
      return kIdOk;
    }
    tty.write(type == kMbYesNo ? "Yes or No? " : "OK or Cancel? ");
    std::string answer;
    if (!tty.readLine(&answer, 16, true) || answer.empty()) return defaultAnswer(style);
    char c = answer[0];
    if (type == kMbYesNo) return (c == 'y' || c == 'Y') ? kIdYes : kIdNo;
    return (c == 'o' || c == 'O') ? kIdOk : kIdCancel;
  }

  int logonDialog(const LogonDialogRequest& request, LogonDialogAnswer* answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    tty.write("\n[" + request.windowTitle + "]\n" + request.logonTitle + "\n");
    std::string user;
    tty.write(request.userNameTitle + (request.user.empty() ? "" : " [" + request.user + "]") + " ");
    if (!tty.readLine(&user, request.fieldLimit, true)) return kDialogCancelled;
    if (user.empty()) user = request.user;
    std::string password;
    tty.write(request.passwordTitle + " ");
    if (!tty.readLine(&password, request.fieldLimit, false)) return kDialogCancelled;
    if (password.empty()) password = request.password;
    answer->user = user;
    answer->password = password;
    return kDialogOk;
  }

  int passwordDialog(const PasswordDialogRequest& request, std::string* password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    tty.write("\n[" + request.windowTitle + "]\n" + request.logonTitle + "\n" + request.database +
              "\n" + request.passwordTitle + " ");
    std::string typed;
    if (!tty.readLine(&typed, request.fieldLimit, false)) return kDialogCancelled;
    *password = typed.empty() ? request.initial : typed;
    return kDialogOk;
  }

  int aboutBox(void*, const AboutBoxContent& content) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    std::string text = "\n[" + content.caption + "]\n";
    for (const AboutPage& page : content.pages) {
      text += "-- " + page.label + " --\n";
      for (const std::string& row : page.rows) {
        std::string shown = row;
        for (char& c : shown) {
          if (c == '\t') c = ' ';
        }
        text += shown + "\n";
      }
    }
    tty.write(text + "(press Enter) ");
    std::string ignored;
    tty.readLine(&ignored, 0, true);
    return kDialogOk;
  }

  int formDialog(const FormDialogRequest& request, FormDialogAnswer* answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    return fillForm(request, answer,
                    [&](const std::string& text) { tty.write(text); },
                    [&](std::string* line, size_t limit) { return tty.readLine(line, limit, true); });
  }

 private:
  std::mutex mutex_;
};

HeadlessInterface headless;
TerminalInterface terminal;
std::atomic<UserInterface*> current{nullptr};

}  // namespace

UserInterface& headlessInterface() { return headless; }
UserInterface& terminalInterface() { return terminal; }

// Loaded once per process, on first use; never unloaded (its windows may outlive any caller).
UserInterface* windowedInterface(std::string* why) {
  static std::mutex mutex;
  static UserInterface* provider = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> lock(mutex);
  if (provider != nullptr) return provider;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    if (why != nullptr) *why = "no display (DISPLAY is not set)";
    return nullptr;
  }
  if (!failure.empty()) {
    if (why != nullptr) *why = failure;
    return nullptr;
  }
  // Beside the kernel first, then where the dynamic loader looks.
  std::string beside = modulePathOf(reinterpret_cast<const void*>(&windowedInterface));
  size_t slash = beside.rfind('/');
  LibraryHandle library = nullptr;
  if (slash != std::string::npos) library = loadLibrary(beside.substr(0, slash + 1) + kRzX11LibraryName);
  if (library == nullptr) library = loadLibrary(kRzX11LibraryName);
  if (library == nullptr) {
    failure = std::string("cannot load ") + kRzX11LibraryName + ": " + lastLibraryError();
  } else if (auto entry = reinterpret_cast<decltype(&RzX11Interface)>(librarySymbol(library, kRzX11EntryName))) {
    char reason[256] = {};
    provider = entry(display, reason, sizeof reason);
    if (provider == nullptr) {
      // The display may come up later: a failed open is tried again next time.
      if (why != nullptr) *why = reason;
      freeLibrary(library);
      return nullptr;
    }
  } else {
    failure = std::string(kRzX11LibraryName) + " has no " + kRzX11EntryName;
    freeLibrary(library);
  }
  if (provider == nullptr && why != nullptr) *why = failure;
  return provider;
}

UserInterface& userInterface() {
  UserInterface* p = current.load(std::memory_order_acquire);
  return p != nullptr ? *p : headless;
}

void setUserInterface(UserInterface* provider) { current.store(provider, std::memory_order_release); }

}  // namespace razud::platform
