// What a user-interface provider sees of a dialog or a window of the kernel: a form. The kernel's
// dialogs (the spy settings, logon, database password, About) and its monitor windows are
// models behind this interface; a provider draws a form's controls where the form places them,
// hands typing and clicks back to it (setText, setChecked, selectPage, press) and redraws from
// controls() afterwards. Nothing here draws: each provider (terminal, windowed, the Windows
// build's own) renders the same form its own way, and tests drive the forms directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace razud::platform {

// Which of the kernel's forms it is, for providers that draw some forms their own way.
enum class FormKind : uint16_t {
  kSpySettings = 1,   // "Debug Properties"
  kLogon = 2,         // "API SECURITY SCREEN": user name and password
  kDatabasePassword = 3,
  kAbout = 4,
  kCommsMonitor = 5,  // a link's communications monitor (a window, not a dialog)
  kTransferMonitor = 6,
  kSearch = 7,        // a search form of the query-language library (formDialog)
};

enum class ControlKind : uint8_t {
  kLabel,     // static text
  kTitle,     // text drawn straight on the form's surface
  kGroup,     // a frame with a caption
  kRule,      // a horizontal line
  kCheckbox,  // text and a check state
  kEdit,      // an input field: text, limit, masked
  kButton,    // a push button
  kList,      // rows of tab-separated columns under column headings
  kGauge,     // a percentage bar: value 0 to 100, -1 empty
  kPane,      // a pane of a status bar: text
  kLamp,      // a two-state indicator: checked lit
};

struct FormControl {
  uint16_t id = 0;  // control id; 0 for texts nobody addresses
  ControlKind kind = ControlKind::kLabel;
  std::string text;  // label, caption, field contents, pane text
  uint16_t page = 0;  // the page that shows it; 0 on every page (and on forms without pages)
  int x = 0, y = 0, width = 0, height = 0;  // pixels within the form's client area
  bool checked = false;    // check box state; lamp lit
  bool masked = false;     // an edit field that shows its text as asterisks
  size_t limit = 0;        // an edit field's most characters (0 no limit)
  bool isDefault = false;  // the button Enter presses
  bool isCancel = false;   // the button Escape presses
  int value = -1;          // gauge percentage; lamp image number
  std::vector<std::string> columns;  // list column headings
  std::vector<std::string> rows;     // list rows, columns separated by tabs
};

struct FormPage {
  uint16_t id = 0;
  std::string label;
};

// A save-as file chooser's request.
struct FileChoice {
  std::string filter;            // e.g. "Text Files (*.TXT)"
  std::string pattern;           // e.g. "*.TXT"
  std::string defaultExtension;  // e.g. "txt"
  std::string initial;           // the name to start from
  bool confirmOverwrite = true;  // ask before an existing file is chosen
  size_t limit = 0;              // most characters of the name
};

// What a form may ask of the provider that draws it while a button is being pressed.
class FormHost {
 public:
  virtual ~FormHost() = default;
  // A message box over the form; returns the button pressed (kIdOk, kIdYes, ... of
  // user_interface.h).
  virtual int messageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  // A save-as chooser; false when cancelled.
  virtual bool chooseSaveFile(const FileChoice& choice, std::string* chosen) = 0;
};

// press() of a button that leaves the form open.
inline constexpr int kFormStays = -1;

class Form {
 public:
  virtual ~Form() = default;
  virtual FormKind kind() const = 0;
  virtual std::string caption() const = 0;
  // Client area in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Texts in a fixed-pitch font instead of the variable-pitch one.
  virtual bool fixedPitch() const { return false; }
  // Pages (tabs), in order; empty for a form of one page.
  virtual std::vector<FormPage> pages() const { return {}; }
  virtual uint16_t currentPage() const { return 0; }
  virtual void selectPage(uint16_t /*pageId*/) {}
  // Everything the form shows, in drawing order (controls of every page; a provider shows
  // those of page 0 and of the current page).
  virtual std::vector<FormControl> controls() const = 0;
  // The control that has the focus when the form opens (0 none).
  virtual uint16_t initialFocus() const { return 0; }
  // Input. An edit field keeps at most its limit of characters (what goes past is refused).
  virtual void setText(uint16_t /*id*/, const std::string& /*text*/) {}
  virtual void setChecked(uint16_t /*id*/, bool /*checked*/) {}
  // A button pressed: kFormStays, or the result that ends the dialog.
  virtual int press(uint16_t /*id*/, FormHost& /*host*/) { return kFormStays; }
  // The result when the window's close command ends the dialog.
  virtual int closeResult() const = 0;

  // Helpers for providers and tests.
  FormControl control(uint16_t id) const;  // a copy; a default control when there is none
};

// Where a provider draws the tab of page index (of pageCount): one row along the top of the
// form, all tabs of one width, so that every provider (and a test that clicks them) agrees.
struct FormRect {
  int x = 0, y = 0, width = 0, height = 0;
};
inline FormRect tabRect(int formWidth, size_t pageCount, size_t index) {
  int count = pageCount == 0 ? 1 : static_cast<int>(pageCount);
  int each = (formWidth - 16) / count;
  if (each > 120) each = 120;
  return FormRect{8 + static_cast<int>(index) * each, 8, each - 2, 26};
}

inline const FormControl* findControl(const std::vector<FormControl>& controls, uint16_t id) {
  for (const FormControl& c : controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

inline FormControl Form::control(uint16_t id) const {
  std::vector<FormControl> all = controls();
  const FormControl* c = findControl(all, id);
  return c != nullptr ? *c : FormControl{};
}

}  // namespace razud::platform
