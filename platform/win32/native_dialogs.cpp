/*
 * Shows the program's dialogs with the system's own controls. The logon, password and About
 * dialogs run from named templates through runDialog, which hands the dialog procedure a state
 * struct living on the caller's stack; the procedure keeps the pointer under DWLP_USER, and the
 * logon and password ones copy the typed text into it on OK. Other forms go through runFormDialog,
 * and the search dialog is built as such a form. A form drawn in a communications monitor is
 * remembered in forms_ by its window, guarded by mutex_, so that a refresh can find it again.
 */
#include "platform/win32/native_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/form_dialogs.h"
#include "platform/win32/monitor_windows.h"
#include "platform/win32/resource_ids.h"
#include "platform/win32/window_controls.h"

namespace razud::platform::win32 {
namespace {

// The size given to GetDlgItemTextA includes the terminating zero: a limit of 8 needs a buffer of
// 9 and yields at most 8 characters. The resize then drops the unused zeros; an empty field gives
// an empty string.
std::string dialogItemText(HWND dialog, int id, size_t limit) {
  std::string text(limit + 1, '\0');
  UINT n = ::GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size()));
  text.resize(std::min<size_t>(n, limit));
  return text;
}

// The font reaches the controls that exist at this moment; controls made later have to be given
// theirs separately, as aboutProc does for its pages.
void opened(HWND dialog, HFONT font) {
  centreWindow(dialog, nullptr);
  setChildWindowsFont(dialog, font);
}

// A dialog that could not be made leaves a repaint of what was under it.
int notShown(HWND owner) {
  ::RedrawWindow(owner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return kDialogNotShown;
}

// Runs a template of the kernel's resources modally; the focus goes back where it was.
int runDialog(const char* name, HWND owner, DLGPROC proc, void* state) {
  // The same value DialogBoxParamA returns when it fails, so callers handle both cases with one
  // test.
  if (!canShowWindows()) return -1;
  HWND focus = ::GetFocus();
  // Blocks until EndDialog, which is why state may live on the caller's stack. The pointer arrives
  // as lParam of WM_INITDIALOG.
  INT_PTR rc = ::DialogBoxParamA(kernelModule(), name, owner, proc, reinterpret_cast<LPARAM>(state));
  // The window that had the focus may have been destroyed while the dialog ran its message loop.
  if (focus != nullptr && ::IsWindow(focus)) ::SetFocus(focus);
  return static_cast<int>(rc);
}

// Null until WM_INITDIALOG has stored the pointer. A dialog procedure gets some messages, such as
// WM_SETFONT, before that. State has to be the type passed to runDialog for this dialog.
template <typename State>
State* stateOf(HWND dialog) {
  return reinterpret_cast<State*>(::GetWindowLongPtrA(dialog, DWLP_USER));
}

// --- host logon ---------------------------------------------------------------------------

struct LogonState {
  const LogonDialogRequest* request;
  // Filled on OK alone, so a cancelled dialog leaves the caller's answer untouched.
  LogonDialogAnswer typed;
};

// Fills the controls from the request and, on OK, reads both fields back before ending the dialog,
// since the controls are gone once runDialog returns. EM_LIMITTEXT restrains typing but not text
// set by the program; a preset value longer than fieldLimit is cut when dialogItemText reads it.
INT_PTR CALLBACK logonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const LogonDialogRequest& r = *reinterpret_cast<LogonState*>(lParam)->request;
      ::SetWindowTextA(dialog, r.windowTitle.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_LOGON_PROMPT, r.logonTitle.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_LOGON_USER_LABEL, r.userNameTitle.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_LOGON_PASSWORD_LABEL, r.passwordTitle.c_str());
      ::SendDlgItemMessageA(dialog, RZ_IDC_LOGON_USER, EM_LIMITTEXT, r.fieldLimit, 0);
      ::SendDlgItemMessageA(dialog, RZ_IDC_LOGON_PASSWORD, EM_LIMITTEXT, r.fieldLimit, 0);
      // The password first, then the user name, whose text is selected.
      ::SetDlgItemTextA(dialog, RZ_IDC_LOGON_PASSWORD, r.password.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_LOGON_USER, r.user.c_str());
      ::SendDlgItemMessageA(dialog, RZ_IDC_LOGON_USER, EM_SETSEL, 0, -1);
      opened(dialog, nullptr);
      ::SetFocus(::GetDlgItem(dialog, RZ_IDC_LOGON_USER));
      // FALSE tells the dialog manager to leave the focus where SetFocus put it; TRUE would move
      // it to the first control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = stateOf<LogonState>(dialog);
        state->typed.user = dialogItemText(dialog, RZ_IDC_LOGON_USER, state->request->fieldLimit);
        state->typed.password =
            dialogItemText(dialog, RZ_IDC_LOGON_PASSWORD, state->request->fieldLimit);
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {  // also the window's close command
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// --- database password ---------------------------------------------------------------------

struct PasswordState {
  const PasswordDialogRequest* request;
  std::string typed;
};

// Follows the same course as logonProc with a single field. The preset password is selected, so
// the first key typed replaces it.
INT_PTR CALLBACK passwordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const PasswordDialogRequest& r = *reinterpret_cast<PasswordState*>(lParam)->request;
      ::SetWindowTextA(dialog, r.windowTitle.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_BASE_PROMPT, r.logonTitle.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_BASE_DATABASE, r.database.c_str());
      ::SetDlgItemTextA(dialog, RZ_IDC_BASE_PASSWORD_LABEL, r.passwordTitle.c_str());
      ::SendDlgItemMessageA(dialog, RZ_IDC_BASE_PASSWORD, EM_LIMITTEXT, r.fieldLimit, 0);
      ::SetDlgItemTextA(dialog, RZ_IDC_BASE_PASSWORD, r.initial.c_str());
      ::SendDlgItemMessageA(dialog, RZ_IDC_BASE_PASSWORD, EM_SETSEL, 0, -1);
      // This dialog is drawn in the fixed-pitch font.
      opened(dialog, static_cast<HFONT>(::GetStockObject(ANSI_FIXED_FONT)));
      ::SetFocus(::GetDlgItem(dialog, RZ_IDC_BASE_PASSWORD));
      // As in logonProc, FALSE keeps the focus set above.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = stateOf<PasswordState>(dialog);
        // Has to be read before EndDialog, while the field still exists.
        state->typed = dialogItemText(dialog, RZ_IDC_BASE_PASSWORD, state->request->fieldLimit);
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// --- About box -------------------------------------------------------------------------------

constexpr uint16_t kCopyrightPage = 1020;

// The two columns of a row: "\tA\tB" (the leading tab starts the row) or "A\tB".
std::pair<std::string, std::string> columns(const std::string& row) {
  // The view saves a copy and stays valid because row outlives it. "\tA\tB\tC" gives "A" and "B
  // C": the leading tab is dropped, the next one splits, and further tabs become spaces.
  std::string_view text(row);
  if (!text.empty() && text.front() == '\t') text.remove_prefix(1);
  size_t tab = text.find('\t');
  // A row without a separating tab goes whole into the first column.
  if (tab == std::string_view::npos) return {std::string(text), {}};
  std::string second(text.substr(tab + 1));
  std::replace(second.begin(), second.end(), '\t', ' ');
  return {std::string(text.substr(0, tab)), second};
}

// Lives on the stack of aboutBox for as long as the dialog runs. An index into pageControls is
// both the page's place in content->pages and its tab number, so pages and tabs have to be added
// in the same order.
struct AboutState {
  const AboutBoxContent* content = nullptr;
  HWND tabs = nullptr;
  std::vector<std::vector<HWND>> pageControls;
  // Owned by the dialog: made in WM_INITDIALOG and deleted in WM_DESTROY.
  HBRUSH background = nullptr;
};

// A page number that matches no entry, such as the -1 of a tab control without a selection, hides
// all pages.
void showPage(AboutState* state, int page) {
  for (size_t i = 0; i < state->pageControls.size(); ++i) {
    for (HWND control : state->pageControls[i]) {
      ::ShowWindow(control, static_cast<int>(i) == page ? SW_SHOW : SW_HIDE);
    }
  }
}

// Adds WS_CHILD but not WS_VISIBLE, so a control stays hidden until showPage shows it, unless the
// caller passes that style. For a child window the menu argument carries the control's id.
HWND child(HWND dialog, const char* className, const char* text, DWORD style, const RECT& r,
           int id) {
  return ::CreateWindowExA(0, className, text, WS_CHILD | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           kernelModule(), nullptr);
}

// Lays out the icon, two texts, a rule and a block of text below it. Rows 0 and 1 go beside the
// icon, row 2 is not drawn, and the rest fill the block.
std::vector<HWND> copyrightPage(HWND dialog, const AboutPage& page, const RECT& area, HICON icon) {
  std::vector<HWND> controls;
  // A page with too few rows gets blank texts instead of a read past the end.
  auto line = [&](size_t i) { return i < page.rows.size() ? page.rows[i].c_str() : ""; };
  int x = area.left + 12;
  int y = area.top + 12;
  // Leaves the same margin of 12 on both sides: with an area from 10 to 410, x is 22 and width
  // 376, so the controls end at 398.
  int width = area.right - x - 12;
  HWND picture = child(dialog, WC_STATICA, "", SS_ICON, {x, y, x + 32, y + 32}, RZ_IDC_ABOUT_ICON);
  ::SendMessageA(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  controls.push_back(picture);
  controls.push_back(child(dialog, WC_STATICA, line(0), SS_LEFT | SS_NOPREFIX,
                           {x + 44, y + 4, x + width, y + 22}, RZ_IDC_ABOUT_TITLE));
  controls.push_back(child(dialog, WC_STATICA, line(1), SS_LEFT | SS_NOPREFIX,
                           {x + 44, y + 26, x + width, y + 60}, RZ_IDC_ABOUT_KERNEL_COPYRIGHT));
  controls.push_back(child(dialog, WC_STATICA, "", SS_ETCHEDHORZ,
                           {x, y + 70, x + width, y + 72}, RZ_IDC_ABOUT_RULE));
  std::string caller;
  // The line break goes before each row but the first one joined: with five rows the text is row
  // 3, a break, row 4.
  for (size_t i = 3; i < page.rows.size(); ++i) caller += (i > 3 ? "\n" : "") + page.rows[i];
  controls.push_back(child(dialog, WC_STATICA, caller.c_str(), SS_LEFT | SS_NOPREFIX,
                           {x, y + 80, x + width, area.bottom - 8}, RZ_IDC_ABOUT_CALLER_COPYRIGHT));
  return controls;
}

std::vector<HWND> listPage(HWND dialog, const AboutPage& page, const RECT& area, int index) {
  HWND list = child(dialog, WC_LISTVIEWA, "",
                    WS_BORDER | WS_VSCROLL | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL,
                    {area.left + 6, area.top + 6, area.right - 6, area.bottom - 6},
                    RZ_IDC_ABOUT_LIST + index);
  // Column headings by page; the support centres' first row is its heading.
  std::pair<std::string, std::string> heading{"Object", "Description"};
  size_t first = 0;
  // Here row 0 becomes the heading and first moves to 1, so row 1 is list item 0. If the page has
  // no rows, the default heading stays.
  if (page.id == 1025 && !page.rows.empty()) {
    heading = columns(page.rows[0]);
    first = 1;
  } else if (page.id == 1040) {
    heading = {"Type", "Description"};
  }
  // Takes off the two margins of 6, the scroll bar and 4 spare pixels, so that the columns fit
  // without a horizontal scroll bar. An area 400 wide with a scroll bar of 17 leaves 367, split
  // into 146 and 221; the second column takes the remainder, so rounding loses nothing.
  int width = area.right - area.left - 12 - ::GetSystemMetrics(SM_CXVSCROLL) - 4;
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = width * 2 / 5;
  // The field is not const, but inserting a column merely reads the text and copies it.
  column.pszText = const_cast<char*>(heading.first.c_str());
  ::SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  column.cx = width - width * 2 / 5;
  column.iSubItem = 1;
  column.pszText = const_cast<char*>(heading.second.c_str());
  ::SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
  for (size_t i = first; i < page.rows.size(); ++i) {
    auto [a, b] = columns(page.rows[i]);
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i - first);
    item.pszText = a.data();
    // The control returns the index the row really got, and the second column has to be set on
    // that one. It copies the texts, so a and b may go out of scope after each pass.
    int at = static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = at;
    item.iSubItem = 1;
    item.pszText = b.data();
    ::SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&item));
  }
  return {list};
}

// Builds the tab strip and the controls of all pages during WM_INITDIALOG; a later tab change
// merely shows one set and hides the others.
INT_PTR CALLBACK aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      auto* state = reinterpret_cast<AboutState*>(lParam);
      const AboutBoxContent& content = *state->content;
      state->background = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
      ::SetWindowTextA(dialog, content.caption.c_str());
      // The page tabs take the frame's place.
      HWND frame = ::GetDlgItem(dialog, RZ_IDC_ABOUT_FRAME);
      // GetWindowRect answers in screen coordinates, while child places controls relative to the
      // dialog's client area, hence the mapping of both corners.
      RECT r{};
      ::GetWindowRect(frame, &r);
      ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      ::ShowWindow(frame, SW_HIDE);
      // The tab and list view classes have to be registered before a control of theirs can be
      // created.
      initCommonControls();
      // The page controls are siblings of the tab control, not its children; WS_CLIPSIBLINGS keeps
      // it from painting over them.
      state->tabs = child(dialog, WC_TABCONTROLA, "", WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, r,
                          RZ_IDC_ABOUT_TABS);
      opened(dialog, nullptr);
      ::SendMessageA(state->tabs, WM_SETFONT,
                     reinterpret_cast<WPARAM>(::GetStockObject(ANSI_VAR_FONT)), FALSE);
      for (size_t i = 0; i < content.pages.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<char*>(content.pages[i].label.c_str());
        item.lParam = content.pages[i].id;
        ::SendMessageA(state->tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
      }
      // TCM_ADJUSTRECT shrinks the tab control's rectangle to the space inside it. It comes after
      // the font and the tabs are set, because the height of the tab row depends on them.
      RECT area = r;
      ::SendMessageA(state->tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
      HICON icon = content.icon != nullptr
                       ? static_cast<HICON>(content.icon)
                       : ::LoadIconA(kernelModule(), MAKEINTRESOURCEA(RZ_IDI_KERNEL));
      for (size_t i = 0; i < content.pages.size(); ++i) {
        const AboutPage& page = content.pages[i];
        std::vector<HWND> controls = page.id == kCopyrightPage
                                         ? copyrightPage(dialog, page, area, icon)
                                         : listPage(dialog, page, area, static_cast<int>(i));
        // These controls were made after opened ran, so they get their font here. HWND_TOP puts
        // them above the tab control, which otherwise covers them.
        for (HWND c : controls) {
          ::SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(ANSI_VAR_FONT)),
                         FALSE);
          ::SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        state->pageControls.push_back(std::move(controls));
      }
      ::SendMessageA(state->tabs, TCM_SETCURSEL, 0, 0);
      // TCM_SETCURSEL sends no TCN_SELCHANGE, so the first page has to be shown by hand.
      showPage(state, 0);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      auto* state = stateOf<AboutState>(dialog);
      // List views send WM_NOTIFY too, so the sender is checked along with the code.
      if (state != nullptr && header->hwndFrom == state->tabs && header->code == TCN_SELCHANGE) {
        showPage(state, static_cast<int>(::SendMessageA(state->tabs, TCM_GETCURSEL, 0, 0)));
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      auto* state = stateOf<AboutState>(dialog);
      if (state == nullptr || state->background == nullptr) break;
      // Gives the text the same background colour as the brush; without it the text would stand on
      // a differently coloured strip.
      if (message == WM_CTLCOLORSTATIC) {
        ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
      }
      // Colour messages are an exception among dialog messages: the procedure returns the brush
      // itself, not TRUE.
      return reinterpret_cast<INT_PTR>(state->background);
    }
    case WM_COMMAND:
      // Closing by either command ends with IDOK, so aboutBox can take any other result to mean
      // that the dialog was not shown.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      break;
    case WM_DESTROY: {
      auto* state = stateOf<AboutState>(dialog);
      if (state != nullptr && state->background != nullptr) {
        ::DeleteObject(state->background);
        // Colour messages may still come while the children are destroyed; with null here they
        // fall back to the system's colours.
        state->background = nullptr;
      }
      break;
    }
    default:
      break;
  }
  return FALSE;
}

// --- search form ---------------------------------------------------------------------------------

// A search form of the query-language library: a field per request field (at most its width),
// the position of the record wanted, OK and "&Cancel". A position that is not a number is
// refused with a message line, and the dialog stays.
class SearchForm final : public Form {
 public:
  // Labels have id 0, the buttons 1 and 2, and field i has 100 + i, so setText gets the index back
  // by subtraction. 99 keeps the position clear of the fields.
  static constexpr uint16_t kPosition = 99;
  static constexpr uint16_t kFirstField = 100;

  explicit SearchForm(const FormDialogRequest& request)
      : request_(request), message_(request.message), position_(std::to_string(request.position)) {
    // Cut here and again in setText, so a value stays within its field's width.
    for (const FormField& f : request.fields) values_.push_back(f.value.substr(0, f.width));
  }
  FormKind kind() const override { return FormKind::kSearch; }
  std::string caption() const override { return request_.caption; }
  int width() const override { return 460; }
  // Has to follow the layout in controls(). With two fields it is 96 + 30 * 3 = 186; the buttons
  // start at 36 + 60 + 44 = 140 and end at 168, leaving 18 below.
  int height() const override { return 96 + 30 * static_cast<int>(request_.fields.size() + 1); }
  // Built anew from the current values on each call, so a changed message_ or field text appears
  // at the next redraw.
  std::vector<FormControl> controls() const override {
    std::vector<FormControl> out;
    auto add = [&out](uint16_t id, ControlKind kind, const std::string& text, int x, int y, int w,
                      int h) -> FormControl& {
      FormControl c;
      c.id = id;
      c.kind = kind;
      c.text = text;
      c.x = x, c.y = y, c.width = w, c.height = h;
      out.push_back(c);
      // The reference is good until the next push_back, so callers use it within the same
      // statement.
      return out.back();
    };
    add(0, ControlKind::kLabel, message_, 12, 10, 436, 18);
    int y = 36;
    for (size_t i = 0; i < request_.fields.size(); ++i, y += 30) {
      add(0, ControlKind::kLabel, request_.fields[i].caption, 12, y + 3, 150, 18);
      // 8 pixels a character plus 16, counting at least 4 characters: width 2 gives 48, width 20
      // gives 176, and from 33 on the result stays at 280.
      int w = std::min<int>(280, 16 + 8 * static_cast<int>(std::max<size_t>(request_.fields[i].width, 4)));
      add(static_cast<uint16_t>(kFirstField + i), ControlKind::kEdit, values_[i], 168, y, w, 22).limit =
          request_.fields[i].width;
    }
    add(0, ControlKind::kLabel, "Position:", 12, y + 3, 150, 18);
    // Nine digits at most, 999999999, fit the int32_t that answer() returns. setText cuts to the
    // same length.
    add(kPosition, ControlKind::kEdit, position_, 168, y, 96, 22).limit = 9;
    y += 44;
    add(1, ControlKind::kButton, "OK", 126, y, 96, 28).isDefault = true;
    add(2, ControlKind::kButton, "&Cancel", 238, y, 96, 28).isCancel = true;
    return out;
  }
  uint16_t initialFocus() const override { return request_.fields.empty() ? kPosition : kFirstField; }
  void setText(uint16_t id, const std::string& text) override {
    if (id == kPosition) position_ = text.substr(0, 9);
    // Id 101 gives field 1. For an id below 100 the subtraction wraps to a huge number, and the
    // tests in the next line reject it.
    size_t field = static_cast<size_t>(id) - kFirstField;
    if (id >= kFirstField && field < values_.size()) {
      values_[field] = text.substr(0, request_.fields[field].width);
    }
  }
  // kFormStays keeps the dialog open. A refused position changes message_, which controls() puts
  // in the top label.
  int press(uint16_t id, FormHost&) override {
    if (id == 2) return kDialogCancelled;
    if (id != 1) return kFormStays;
    // Digits alone pass: "0" and "007" are accepted, while an empty text, "-1" and "12a" are
    // refused.
    bool number = !position_.empty() && position_.find_first_not_of("0123456789") == std::string::npos;
    if (!number) {
      message_ = "A position is a number.";
      return kFormStays;
    }
    return kDialogOk;
  }
  int closeResult() const override { return kDialogCancelled; }

  // Meant for use after press has returned kDialogOk, when position_ is known to hold digits. Base
  // 10 is given explicitly, so "010" is 10 and not octal.
  FormDialogAnswer answer() const {
    FormDialogAnswer a;
    a.values = values_;
    a.position = static_cast<int32_t>(std::strtol(position_.c_str(), nullptr, 10));
    return a;
  }

 private:
  FormDialogRequest request_;
  std::string message_;
  std::string position_;
  std::vector<std::string> values_;
};

// --- the provider ------------------------------------------------------------------------------

class NativeInterface final : public UserInterface {
 public:
  int messageBox(void* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    // The headless interface answers when no window can be shown, and again below when MessageBoxA
    // returns 0, its sign of failure, so the caller gets an answer in both cases.
    if (!canShowWindows()) return headlessInterface().messageBox(owner, text, caption, style);
    int answer = ::MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), style);
    if (answer == 0) return headlessInterface().messageBox(owner, text, caption, style);
    return answer;
  }

  // The owner is the calling thread's active window, or null if it has none. A result that is
  // neither IDOK nor IDCANCEL, such as the -1 of runDialog, means the dialog did not run.
  int logonDialog(const LogonDialogRequest& request, LogonDialogAnswer* answer) override {
    LogonState state{&request, {}};
    HWND owner = ::GetActiveWindow();
    int rc = runDialog("API SECURITY SCREEN", owner, logonProc, &state);
    if (rc == IDOK) {
      *answer = state.typed;
      return kDialogOk;
    }
    return rc == IDCANCEL ? kDialogCancelled : notShown(owner);
  }

  // Writes *password on OK alone; after a cancel or a failure the caller's string is unchanged.
  int passwordDialog(const PasswordDialogRequest& request, std::string* password) override {
    PasswordState state{&request, {}};
    HWND owner = ::GetActiveWindow();
    int rc = runDialog("API DATABASE SECURITY SCREEN", owner, passwordProc, &state);
    if (rc == IDOK) {
      *password = state.typed;
      return kDialogOk;
    }
    return rc == IDCANCEL ? kDialogCancelled : notShown(owner);
  }

  int aboutBox(void* parent, const AboutBoxContent& content) override {
    AboutState state;
    state.content = &content;
    HWND owner = static_cast<HWND>(parent);
    int rc = runDialog("ABOUT", owner, aboutProc, &state);
    return rc == IDOK ? kDialogOk : notShown(owner);
  }

  int formDialog(const FormDialogRequest& request, FormDialogAnswer* answer) override {
    SearchForm form(request);
    int rc = win32::runFormDialog(::GetActiveWindow(), form, nullptr);
    // The values are taken while form still exists; other results, kDialogNotShown among them,
    // pass through without touching *answer.
    if (rc == kDialogOk) *answer = form.answer();
    return rc;
  }

  void* openTransferMonitor(const TransferMonitorView& view) override {
    return openTransferWindow(view);
  }
  void updateTransferMonitor(void* window, const TransferMonitorView& view) override {
    updateTransferWindow(window, view);
  }
  void closeTransferMonitor(void* window) override { closeTransferWindow(window); }

  // Forms: the logon, password and About forms are drawn from their own templates (the calls
  // above); every other form in a dialog of its controls, the spy settings in the "Debug
  // Properties" template.
  int runForm(void* owner, Form& form) override {
    switch (form.kind()) {
      case FormKind::kLogon:
      case FormKind::kDatabasePassword:
      case FormKind::kAbout:
        return kFormNotDrawn;
      case FormKind::kSpySettings:
        return win32::runFormDialog(owner, form, "Debug Properties");
      default:
        return win32::runFormDialog(owner, form, nullptr);
    }
  }

  // The communications monitor in its TarnCommsMon window; the transfer monitor falls back to
  // openTransferMonitor.
  void* openFormWindow(Form& form) override {
    if (form.kind() != FormKind::kCommsMonitor) return nullptr;
    // The first view carries just the title; the refresh below fills the panes and lamps from the
    // form.
    CommsMonitorView view;
    view.title = form.caption();
    MonitorWindow window = openCommsWindow(view);
    if (window == nullptr) return nullptr;
    {
      // The lock ends with this block because refreshFormWindow takes the same mutex through
      // formOf, and locking a std::mutex twice on one thread may deadlock. The form is stored by
      // pointer, so it has to outlive its entry.
      std::lock_guard<std::mutex> lock(mutex_);
      forms_[window] = &form;
    }
    refreshFormWindow(window);
    return window;
  }
  void refreshFormWindow(void* window) override {
    Form* form = formOf(window);
    // A window that was not opened here, or has been closed through closeFormWindow, has no form
    // and is left alone.
    if (form == nullptr) return;
    // Starts from empty texts and lamps that are off, so whatever the form no longer lists is
    // cleared in the window.
    CommsMonitorShown shown;
    for (const FormControl& c : form->controls()) {
      if (c.kind == ControlKind::kTitle) shown.title = c.text;
      // Pane ids 1 to 3 become indexes 0 to 2; the range test keeps the write inside the array.
      if (c.kind == ControlKind::kPane && c.id >= 1 && c.id <= 3) shown.panes[c.id - 1] = c.text;
      if (c.kind == ControlKind::kLamp && c.id == 4) shown.sendImage = c.value;
      if (c.kind == ControlKind::kLamp && c.id == 5) shown.receiveImage = c.value;
    }
    showCommsWindow(window, shown);
  }
  bool formWindowAlive(void* window) override { return monitorWindowAlive(window); }
  void closeFormWindow(void* window) override {
    {
      // The entry goes first, so a refresh that comes during the closing finds no form. The lock
      // is released before the window is destroyed, since that runs its window procedure.
      std::lock_guard<std::mutex> lock(mutex_);
      forms_.erase(window);
    }
    closeCommsWindow(window);
  }

  void centreWindow(void* window, void* reference) override {
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    win32::centreWindow(static_cast<HWND>(window), static_cast<HWND>(reference));
  }
  void setChildFont(void* window) override { setChildWindowsFont(static_cast<HWND>(window)); }

 private:
  // The lock covers the lookup alone, not the use of the result, so the form has to stay alive
  // until its caller is done with it.
  Form* formOf(void* window) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = forms_.find(window);
    return it != forms_.end() ? it->second : nullptr;
  }

  std::mutex mutex_;
  // Borrowed forms by window handle; an entry stays until closeFormWindow, even if the window has
  // gone before.
  std::map<void*, Form*> forms_;
};

}  // namespace

UserInterface& nativeInterface() {
  // Made at the first call, once even if several threads arrive together, so all callers share one
  // forms_ table.
  static NativeInterface native;
  return native;
}

}  // namespace razud::platform::win32
