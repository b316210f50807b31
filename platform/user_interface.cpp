/*
 * Provides the user interfaces that dialogs and monitors go through: one that only prints to
 * standard error, one that talks on the controlling terminal, and one loaded from the X11 library
 * on request. userInterface() returns the one set by setUserInterface, or the headless one when
 * none is set. Terminal dialogs open /dev/tty for their own duration and hold a mutex, so they run
 * one after another; the progress and status lines go to standard error without that mutex.
 * Monitor windows are heap objects passed around as void pointers until their close call deletes
 * them.
 */
#include "platform/user_interface.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/form_prompt.h"
#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/forms.h"
#include "platform/x11/x11_entry.h"
#include "platform/progress_line.h"

namespace razud::platform {
namespace {

// The answer when nobody can give one: the declining button where there is a choice, else OK. The
// mask removes the other style bits, such as icons, before the comparison.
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

// Replaces only the message box; everything else keeps the behaviour of the base class.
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
      // write may take only part of the text, so the loop goes on from what was taken and gives up
      // on an error.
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
      // The newline is still echoed, so that the next output starts on a fresh line.
      quiet.c_lflag |= ECHONL;
      // TCSAFLUSH also discards input typed before the echo went off.
      restore = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    line->clear();
    bool got = false;
    for (;;) {
      char c;
      ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Set even by a bare Enter, so callers can tell an empty line (true) from the end of input
      // (false).
      got = true;
      if (c == '\n' || c == '\r') break;
      // The rest of a long line is still read up to its end, so it does not turn up as the next
      // answer.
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
// A message box on the terminal: the caption and text, then the answer its buttons allow (a
// plain box waits for Enter; end of input or an empty line gives the style's default button).
int askOnTerminal(Terminal& tty, const std::string& text, const std::string& caption,
                  uint32_t style) {
  tty.write("\n[" + caption + "]\n" + text + "\n");
  uint32_t type = style & kMbTypeMask;
  if (type != kMbYesNo && type != kMbOkCancel) {
    tty.write("(press Enter) ");
    std::string ignored;
    // A limit of 0 stores nothing and just waits for Enter.
    tty.readLine(&ignored, 0, true);
    return kIdOk;
  }
  tty.write(type == kMbYesNo ? "Yes or No? " : "OK or Cancel? ");
  std::string answer;
  if (!tty.readLine(&answer, 16, true) || answer.empty()) return defaultAnswer(style);
  char c = answer[0];
  // Only the first letter counts, and whatever is not a clear yes declines: "yes" gives kIdYes,
  // "maybe" gives kIdNo.
  if (type == kMbYesNo) return (c == 'y' || c == 'Y') ? kIdYes : kIdNo;
  return (c == 'o' || c == 'O') ? kIdOk : kIdCancel;
}

// Draws one line over and over, and keeps the time of the last drawing to limit the rate. Elapsed
// time counts from the construction of the object.
class ProgressBar {
 public:
  void draw(const TransferMonitorView& view) {
    uint32_t now = tickCount();
    bool finished = view.totalBytes > 0 && view.bytesDone >= view.totalBytes;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 milliseconds. The first drawing and a finished transfer are not held back.
    if (drawn_ && !finished && now - lastDraw_ < 100) return;
    lastDraw_ = now;
    // The carriage return goes back to the start of the line, and the escape sequence at the end
    // erases what a longer earlier line left behind.
    std::string line = "\r" + progressLine(view.status, view.bytesDone, view.totalBytes,
                                           now - started_, 79) +
                       "\x1b[K";
    writeAll(line);
    drawn_ = true;
  }
  void finish() {
    // Moves past the progress line, so that later output does not overwrite it.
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

// The mnemonic of a caption ("&Save Settings": 's'), 0 for none; and the caption without "&".
char mnemonic(const std::string& text) {
  size_t amp = text.find('&');
  // An "&" at the very end marks no letter.
  if (amp == std::string::npos || amp + 1 >= text.size()) return 0;
  char c = text[amp + 1];
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
std::string plain(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

// A form as text on the terminal: its pages as a line of tabs, the current page's check boxes
// and fields numbered, the buttons by their mnemonic letter. Typing a number toggles a box or
// asks for a field's new text, "<" and ">" or a page's name turn the page, a letter presses its
// button, and the end of input closes the form.
class TerminalForm final : public FormHost {
 public:
  TerminalForm(Terminal& tty, Form& form) : tty_(tty), form_(form) {}

  // Shows the form, reads a line and runs it as a command until one gives a result other than
  // kFormStays, which becomes the form's result.
  int run() {
    for (;;) {
      show();
      tty_.write("> ");
      std::string line;
      if (!tty_.readLine(&line, 256, true)) return form_.closeResult();
      size_t start = line.find_first_not_of(' ');
      // A blank line only draws the form again.
      if (start == std::string::npos) continue;
      line = line.substr(start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      int result = command(line);
      if (result != kFormStays) return result;
    }
  }

  // Uses the terminal already open. Going through TerminalInterface::messageBox instead would lock
  // the mutex that runForm still holds.
  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return askOnTerminal(tty_, text, caption, style);
  }

  bool chooseSaveFile(const FileChoice& choice, std::string* chosen) override {
    tty_.write(choice.filter + " - save as [" + choice.initial + "]: ");
    std::string name;
    if (!tty_.readLine(&name, choice.limit != 0 ? choice.limit : 4096, true)) return false;
    if (name.empty()) return false;
    // Only a dot after the last slash counts as an extension: "a.b/report" with "txt" becomes
    // "a.b/report.txt". Without a slash, npos + 1 wraps to 0 and the whole name is searched.
    if (!choice.defaultExtension.empty() && name.find('.', name.rfind('/') + 1) == std::string::npos) {
      name += "." + choice.defaultExtension;
    }
    // Cut before the check for an existing file, so that the question is about the name that is
    // returned.
    if (choice.limit != 0 && name.size() > choice.limit) name.resize(choice.limit);
    if (choice.confirmOverwrite && fileExists(name)) {
      if (messageBox(name + " already exists.\nDo you want to replace it?", "Save As",
                     kMbYesNo | kMbIconWarning) != kIdYes) {
        return false;
      }
    }
    *chosen = name;
    return true;
  }

 private:
  // Controls with page 0 belong to the form itself and show on each page.
  bool onPage(const FormControl& c) const { return c.page == 0 || c.page == form_.currentPage(); }

  // The numbered controls of the page showing.
  std::vector<FormControl> numbered() const {
    std::vector<FormControl> out;
    for (const FormControl& c : form_.controls()) {
      // show() and command() both take their numbers from this list, so a number typed means the
      // control that was displayed with it.
      if (onPage(c) && (c.kind == ControlKind::kCheckbox || c.kind == ControlKind::kEdit)) out.push_back(c);
    }
    return out;
  }

  void show() {
    std::string text = "\n[" + form_.caption() + "]\n";
    std::vector<FormPage> pages = form_.pages();
    if (!pages.empty()) {
      for (const FormPage& p : pages) {
        text += p.id == form_.currentPage() ? " <" + p.label + ">" : "  " + p.label + " ";
      }
      text += "\n";
    }
    std::vector<FormControl> controls = form_.controls();
    for (const FormControl& c : controls) {
      // Labels that belong to no page are left out of the text form.
      if (onPage(c) && c.kind == ControlKind::kLabel && c.page != 0) text += c.text + "\n";
    }
    std::vector<FormControl> items = numbered();
    std::string row;
    for (size_t i = 0; i < items.size(); ++i) {
      const FormControl& c = items[i];
      char number[24];
      std::snprintf(number, sizeof number, "%3zu ", i + 1);
      std::string item = number;
      if (c.kind == ControlKind::kCheckbox) {
        item += (c.checked ? "[x] " : "[ ] ") + plain(c.text);
        // Padding to 26 characters lines the boxes up in columns.
        if (item.size() < 26) item.resize(26, ' ');
        row += item + " ";
        // A padded box and its space take 27 characters, so a row of short captions holds three:
        // 54 is not above 60, 81 is. A row also ends before a field, so that items stay in number
        // order.
        if (row.size() > 60 || (i + 1 < items.size() && items[i + 1].kind != ControlKind::kCheckbox)) {
          text += row + "\n";
          row.clear();
        }
      } else {
        if (!row.empty()) text += row + "\n";
        row.clear();
        // A masked field shows one asterisk for each byte of its text, never the text itself.
        text += item + "field: " + (c.masked ? std::string(c.text.size(), '*') : c.text) + "\n";
      }
    }
    // Writes the last row when the list ends with check boxes that did not fill it.
    if (!row.empty()) text += row + "\n";
    std::string buttons;
    for (const FormControl& c : controls) {
      if (!onPage(c) || c.kind != ControlKind::kButton) continue;
      char m = mnemonic(c.text);
      buttons += "  " + plain(c.text) + (m != 0 ? std::string(" (") + m + ")" : std::string());
    }
    for (const FormControl& c : controls) {
      if (c.kind == ControlKind::kGroup && c.id != 0 && onPage(c)) text += c.text + ":";
    }
    text += buttons + "\n";
    if (!pages.empty()) text += "number: toggle or edit; < > or a page name: turn the page\n";
    tty_.write(text);
  }

  int command(const std::string& line) {
    std::vector<FormPage> pages = form_.pages();
    if ((line == "<" || line == ">") && !pages.empty()) {
      size_t at = 0;
      for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == form_.currentPage()) at = i;
      }
      // Turning wraps around at both ends. With three pages, "<" on the first gives (0 + 3 - 1) %
      // 3 = 2, the last; adding the size keeps the unsigned value from going below zero.
      at = line == ">" ? (at + 1) % pages.size() : (at + pages.size() - 1) % pages.size();
      form_.selectPage(pages[at].id);
      return kFormStays;
    }
    for (const FormPage& p : pages) {
      // A label that ends in a period also matches without it. Page names are tried before numbers
      // and button letters, so they win when both would fit.
      if (equalNoCase(line, p.label) || equalNoCase(line + ".", p.label)) {
        form_.selectPage(p.id);
        return kFormStays;
      }
    }
    if (line.find_first_not_of("0123456789") == std::string::npos) {
      std::vector<FormControl> items = numbered();
      size_t n = static_cast<size_t>(std::strtoul(line.c_str(), nullptr, 10));
      // Numbers outside the list are ignored. One too large for strtoul comes back as its maximum
      // value and is refused here as well.
      if (n == 0 || n > items.size()) return kFormStays;
      const FormControl& c = items[n - 1];
      if (c.kind == ControlKind::kCheckbox) {
        form_.setChecked(c.id, !c.checked);
      } else {
        tty_.write("new text [" + (c.masked ? std::string(c.text.size(), '*') : c.text) + "]: ");
        std::string text;
        // An empty answer or the end of input leaves the field's text as it was.
        if (tty_.readLine(&text, c.limit != 0 ? c.limit : 4096, !c.masked) && !text.empty()) {
          form_.setText(c.id, text);
        }
      }
      return kFormStays;
    }
    if (line.size() == 1) {
      char want = static_cast<char>(line[0] >= 'A' && line[0] <= 'Z' ? line[0] - 'A' + 'a' : line[0]);
      for (const FormControl& c : form_.controls()) {
        if (onPage(c) && c.kind == ControlKind::kButton && mnemonic(c.text) == want) {
          // The form is given this object as its host, so a button's action can show message boxes
          // or ask for a file name. Its result decides in run() whether the form closes.
          return form_.press(c.id, *this);
        }
      }
    }
    return kFormStays;
  }

  // Folds only the letters A to Z; other bytes must be equal.
  static bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }

  Terminal& tty_;
  Form& form_;
};

// A monitor window as a status line on standard error (nothing when that is not a terminal):
// the caption and the form's panes and lamps, redrawn in place.
class StatusLine {
 public:
  explicit StatusLine(Form& form) : form_(form) {}
  void draw() {
    std::string line = "\r";
    for (const FormControl& c : form_.controls()) {
      if (c.kind == ControlKind::kPane && !c.text.empty()) line += "[" + c.text + "] ";
      if (c.kind == ControlKind::kLamp) line += c.checked ? "(*)" : "( )";
    }
    // The leading carriage return is counted, which leaves 79 characters for the line, short of
    // the edge of an 80-column terminal, where it could wrap.
    if (line.size() > 80) line.resize(80);
    writeAll(line + "\x1b[K");
  }
  void finish() { writeAll("\n"); }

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
  Form& form_;
};

// Opens the terminal afresh for each dialog and reports kDialogNotShown when there is none, except
// for message boxes, which then go to standard error. The mutex keeps dialogs of several threads
// from mixing their questions and answers.
class TerminalInterface final : public UserInterface {
 public:
  // The spy settings as a text form; the other dialogs keep their own prompts.
  int runForm(void*, Form& form) override {
    // kFormNotDrawn says that this interface does not draw such a form, as opposed to
    // kDialogNotShown for a missing terminal.
    if (form.kind() != FormKind::kSpySettings) return kFormNotDrawn;
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    TerminalForm text(tty, form);
    return text.run();
  }
  // The communications monitor as a status line; the transfer monitor keeps its progress line.
  void* openFormWindow(Form& form) override {
    if (form.kind() != FormKind::kCommsMonitor || ::isatty(STDERR_FILENO) != 1) return nullptr;
    // The line keeps a reference to form, which must outlive it. closeFormWindow deletes the
    // object.
    auto* line = new StatusLine(form);
    line->draw();
    return line;
  }
  // window must come from openFormWindow and not be the null it returns when nothing is drawn.
  void refreshFormWindow(void* window) override { static_cast<StatusLine*>(window)->draw(); }
  void closeFormWindow(void* window) override {
    auto* line = static_cast<StatusLine*>(window);
    line->finish();
    delete line;
  }

  void* openTransferMonitor(const TransferMonitorView& view) override {
    // Without a terminal the caller gets null, and must not pass it to the update or close call.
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
    // The headless box prints the text and gives the default answer, so the caller gets a result
    // even without a terminal.
    if (!tty.ok()) return headlessInterface().messageBox(nullptr, text, caption, style);
    return askOnTerminal(tty, text, caption, style);
  }

  int logonDialog(const LogonDialogRequest& request, LogonDialogAnswer* answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    // The dialog's steps are in askLogon; the two functions passed to it only lend it this
    // terminal, which stays open until it returns.
    return askLogon(request, answer, [&](const std::string& text) { tty.write(text); },
                    [&](std::string* line, size_t limit, bool echo) {
                      return tty.readLine(line, limit, echo);
                    }, "\n");
  }

  int passwordDialog(const PasswordDialogRequest& request, std::string* password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Terminal tty;
    if (!tty.ok()) return kDialogNotShown;
    return askPassword(request, password, [&](const std::string& text) { tty.write(text); },
                       [&](std::string* line, size_t limit, bool echo) {
                         return tty.readLine(line, limit, echo);
                       }, "\n");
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
          // Tabs in a row become single spaces, so its width does not depend on tab stops.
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

// The mutex and the path below are allocated on first use and never destroyed, so they can still
// be used while static objects are torn down at exit.
std::mutex& windowedMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::string& windowedLibrary() {
  static std::string* path = new std::string();
  return *path;
}

// Has an effect only until a provider is loaded or a load failure is remembered; windowedInterface
// does not look at the path after that.
void setWindowedLibrary(const std::string& path) {
  std::lock_guard<std::mutex> lock(windowedMutex());
  windowedLibrary() = path;
}

// Loaded once per process, on first use; never unloaded (its windows may outlive any caller).
UserInterface* windowedInterface(std::string* why) {
  static UserInterface* provider = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> lock(windowedMutex());
  // A loaded provider is returned before DISPLAY is looked at, so later changes to that variable
  // do not matter.
  if (provider != nullptr) return provider;
  const char* display = std::getenv("DISPLAY");
  // Not stored in failure, so a later call succeeds once DISPLAY has been set.
  if (display == nullptr || display[0] == '\0') {
    if (why != nullptr) *why = "no display (DISPLAY is not set)";
    return nullptr;
  }
  // A library that cannot be loaded or lacks its entry point is not tried again; later calls get
  // the same reason.
  if (!failure.empty()) {
    if (why != nullptr) *why = failure;
    return nullptr;
  }
  // Beside the kernel first, then where the dynamic loader looks.
  std::string beside = modulePathOf(reinterpret_cast<const void*>(&windowedInterface));
  // A module at "/opt/razud/lib.so" leads to a search in "/opt/razud/", as the slash is kept.
  size_t slash = beside.rfind('/');
  LibraryHandle library = nullptr;
  if (!windowedLibrary().empty()) {
    library = loadLibrary(windowedLibrary());
  } else if (slash != std::string::npos) {
    library = loadLibrary(beside.substr(0, slash + 1) + kRzX11LibraryName);
  }
  // Also reached when a path set by setWindowedLibrary does not load.
  if (library == nullptr) library = loadLibrary(kRzX11LibraryName);
  if (library == nullptr) {
    failure = std::string("cannot load ") + kRzX11LibraryName + ": " + lastLibraryError();
  } else if (auto entry = reinterpret_cast<decltype(&RzX11Interface)>(librarySymbol(library, kRzX11EntryName))) {
    char reason[256] = {};
    // The entry point returns null when it cannot provide windows and writes the reason into the
    // buffer.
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
  // The acquire pairs with the release in setUserInterface, so a thread that sees the pointer also
  // sees the finished provider behind it.
  UserInterface* p = current.load(std::memory_order_acquire);
  return p != nullptr ? *p : headless;
}

void allowDefaultWindows(bool) {}

// Passing null brings the headless interface back. The provider is not owned here and must live as
// long as it can be in use.
void setUserInterface(UserInterface* provider) { current.store(provider, std::memory_order_release); }

}  // namespace razud::platform
