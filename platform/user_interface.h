// Message boxes and dialogs of the kernel go through this interface. Three providers exist
// everywhere, and in the Windows build a fourth, the native windows (platform/win32/), which is
// the default there when the process can show windows:
// - headless (the default otherwise): a message box writes its caption and text to standard error and
//   answers as the style's default button would; every dialog answers kDialogNotShown; the
//   file transfer monitor shows nothing;
// - terminal: message boxes and dialogs on the controlling terminal (/dev/tty), the password
//   typed without echo, fields limited as the dialogs limit them (a search form as one question
//   per field, platform/form_prompt.h); kDialogNotShown when the process has no terminal; the file transfer monitor as a one-line progress bar redrawn in
//   place on standard error (nothing when standard error is not a terminal);
// - an application's own, installed with setUserInterface (in C through the kernel's exported
//   RzSetUserInterface, see include/razud32/diagnostics.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms.h"

namespace razud::platform {

// Message-box style bits (the Windows values, as the DefaultMsgOption setting holds them).
inline constexpr uint32_t kMbOk = 0x0000;
inline constexpr uint32_t kMbOkCancel = 0x0001;
inline constexpr uint32_t kMbYesNo = 0x0004;
inline constexpr uint32_t kMbTypeMask = 0x000F;
inline constexpr uint32_t kMbIconStop = 0x0010;
inline constexpr uint32_t kMbIconWarning = 0x0030;
inline constexpr uint32_t kMbSystemModal = 0x1000;
inline constexpr uint32_t kMbTaskModal = 0x2000;

// Message-box answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Results of the dialogs.
inline constexpr int kDialogOk = 0;
inline constexpr int kDialogCancelled = 100;
inline constexpr int kDialogNotShown = 13;
// runForm of a provider that does not draw that form: the kernel falls back to the provider's
// older call for the dialog (logonDialog, passwordDialog, aboutBox), or to kDialogNotShown.
inline constexpr int kFormNotDrawn = -2;

// The host logon dialog: captions, the fields' initial contents and their limit.
struct LogonDialogRequest {
  std::string windowTitle;
  std::string logonTitle;
  std::string userNameTitle;
  std::string passwordTitle;
  std::string user;      // initial user name
  std::string password;  // initial password
  size_t fieldLimit = 16;
};
struct LogonDialogAnswer {
  std::string user;
  std::string password;
};

// The database password dialog.
struct PasswordDialogRequest {
  std::string windowTitle;
  std::string logonTitle;
  std::string passwordTitle;
  std::string database;  // shown on its own line
  std::string initial;   // initial text of the password field
  size_t fieldLimit = 16;
};

// The About box: its caption and its pages, each a label and rows of tab-separated columns.
struct AboutPage {
  uint16_t id = 0;
  std::string label;
  std::vector<std::string> rows;
};
struct AboutBoxContent {
  std::string caption;
  std::vector<AboutPage> pages;
  void* icon = nullptr;  // the caller's icon (a handle of the window system), or null
};

// What the file transfer monitor shows: a caption, a status line of two panes and a gauge.
struct TransferMonitorView {
  std::string caption;     // window caption
  std::string status;      // pane 1
  std::string total;       // pane 2, "TOTAL: n"
  int64_t bytesDone = 0;
  int64_t totalBytes = 0;
  int percent = -1;        // the gauge, 0 to 100; -1 leaves it as it is
};

// A search form of the query-language library: its fields, each a caption, a width (the most
// characters it takes) and its value in and out; a message line (what the last answer lacked, or
// empty) and the position of the record wanted, in and out.
struct FormField {
  std::string caption;
  size_t width = 0;
  std::string value;
};
struct FormDialogRequest {
  std::string caption;
  std::string message;
  std::vector<FormField> fields;
  int32_t position = 0;
};
struct FormDialogAnswer {
  std::vector<std::string> values;  // one per field, at most its width each
  int32_t position = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Returns the button pressed (kIdOk, kIdCancel, kIdYes, kIdNo).
  virtual int messageBox(void* owner, const std::string& text, const std::string& caption,
                         uint32_t style) = 0;
  // Return kDialogOk with the answer filled, kDialogCancelled or kDialogNotShown. The fields
  // accept at most fieldLimit characters; the kernel cuts what comes back to its own limits.
  virtual int logonDialog(const LogonDialogRequest&, LogonDialogAnswer*) { return kDialogNotShown; }
  virtual int passwordDialog(const PasswordDialogRequest&, std::string*) { return kDialogNotShown; }
  // Shows the About box until the user closes it: kDialogOk, or kDialogNotShown.
  virtual int aboutBox(void* /*parent*/, const AboutBoxContent&) { return kDialogNotShown; }
  // The file transfer monitor: open returns the window, or null when nothing is shown (then
  // neither update nor close is called for it).
  virtual void* openTransferMonitor(const TransferMonitorView&) { return nullptr; }
  virtual void updateTransferMonitor(void* /*window*/, const TransferMonitorView&) {}
  virtual void closeTransferMonitor(void* /*window*/) {}

  // A search form: kDialogOk with the answer filled (a value per field), kDialogCancelled or
  // kDialogNotShown.
  virtual int formDialog(const FormDialogRequest&, FormDialogAnswer*) { return kDialogNotShown; }
  // Forms (platform/forms.h). runForm shows a dialog modally until a button or the close
  // command ends it and returns the form's result; kDialogNotShown when it cannot be shown,
  // kFormNotDrawn when this provider does not draw forms of that kind.
  virtual int runForm(void* /*owner*/, Form& /*form*/) { return kFormNotDrawn; }
  // A window that stays open while the program runs (the monitors): the window, or null when
  // nothing is shown. The form outlives the window; refreshFormWindow redraws it after the
  // form changed; formWindowAlive is false once the user (or anything else) closed it.
  virtual void* openFormWindow(Form& /*form*/) { return nullptr; }
  virtual void refreshFormWindow(void* /*window*/) {}
  virtual bool formWindowAlive(void* /*window*/) { return true; }
  virtual void closeFormWindow(void* /*window*/) {}
  // The window utilities: centre window on reference (on the screen when null), and give
  // every child of window the variable-pitch font. Nothing to do for text providers.
  virtual void centreWindow(void* /*window*/, void* /*reference*/) {}
  virtual void setChildFont(void* /*window*/) {}
};

// The provider in force; never null. Until one is installed: the native windows in the Windows
// build when the process can show them, headless otherwise.
UserInterface& userInterface();
// Whether the default may be the native windows of the Windows build ([General] Windows of the
// settings file, read at initialisation; 1 unless it says 0). Elsewhere the default is headless
// whatever it says, and windows are chosen with RZ_UI_WINDOWS.
void allowDefaultWindows(bool allowed);
// Installs a provider (null restores the default). The caller keeps ownership.
void setUserInterface(UserInterface* provider);
// The built-in providers.
UserInterface& headlessInterface();
UserInterface& terminalInterface();
// The windowed provider (librazud32-x11.so on Linux, loaded on first use; the Windows build's
// own windows), or null when there is no display or it cannot be loaded; *why says which.
UserInterface* windowedInterface(std::string* why);
// Where windowedInterface loads the library from instead (a program that carries the kernel
// inside itself, such as the tests, names the file). Takes effect before the first load.
void setWindowedLibrary(const std::string& path);

}  // namespace razud::platform
