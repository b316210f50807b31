/*
 * Shows a Form as a native dialog and carries what the user does back into it. attachFormDialog
 * stores a FormBinding as a property of the dialog window; the binding makes a tab strip for the
 * pages and a child window per form control. formDialogMessage finds the binding by that property
 * and passes messages to it. A user's change goes into the Form first, then sync copies the form's
 * state out to the windows. runFormDialog does all this modally, attaching at WM_INITDIALOG and
 * detaching at WM_DESTROY. The binding holds a reference to the Form, which must outlive it.
 */
#include "platform/win32/form_dialogs.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/user_interface.h"
#include "platform/win32/window_controls.h"

namespace razud::platform::win32 {

constexpr const char* kBindingProperty = "RazudFormBinding";
constexpr int kTabsId = 0x7F00;

// One native control per form control, in the form's order.
struct NativeControl {
  // sync compares the form with this copy to skip needless updates, and controlOf looks controls
  // up in it.
  FormControl shown;  // what it shows now
  HWND window = nullptr;
};

class FormBinding {
 public:
  FormBinding(HWND dialog, Form& form) : dialog_(dialog), form_(form) {}

  // The order matters: make needs the font, the tab strip must exist before the controls that are
  // raised above it, and sync shows the controls, so the focus comes last.
  void build() {
    initCommonControls();
    ::SetWindowTextA(dialog_, form_.caption().c_str());
    font_ = static_cast<HFONT>(::GetStockObject(form_.fixedPitch() ? ANSI_FIXED_FONT : ANSI_VAR_FONT));
    resize();
    std::vector<FormPage> pages = form_.pages();
    // Without pages tabs_ stays null, which handle and sync test before using it.
    if (!pages.empty()) {
      RECT client{};
      ::GetClientRect(dialog_, &client);
      // The strip and its frame behind the pages' controls, above the controls of every page.
      int bottom = pagesBottom();
      // The tabs where every provider draws them (tabRect), all of one width.
      FormRect first = tabRect(form_.width(), pages.size(), 0);
      tabs_ = ::CreateWindowExA(0, WC_TABCONTROLA, "",
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | TCS_FIXEDWIDTH,
                                first.x, first.y, client.right - 2 * first.x, bottom - first.y, dialog_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabsId)),
                                kernelModule(), nullptr);
      ::SendMessageA(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
      ::SendMessageA(tabs_, TCM_SETITEMSIZE, 0, MAKELPARAM(first.width, first.height));
      for (size_t i = 0; i < pages.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        // The structure wants a writable pointer, but inserting a tab only reads the text.
        item.pszText = const_cast<char*>(pages[i].label.c_str());
        item.lParam = pages[i].id;
        ::SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
      }
    }
    makeControls();
    sync();
    centreWindow(dialog_, nullptr);
    uint16_t focus = form_.initialFocus();
    if (focus != 0 && ::GetDlgItem(dialog_, focus) != nullptr) {
      ::SetFocus(::GetDlgItem(dialog_, focus));
    }
  }

  // True when handled.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    switch (message) {
      case WM_COMMAND:
        return command(LOWORD(wParam), HIWORD(wParam), result);
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (tabs_ != nullptr && header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
          // TCN_SELCHANGE arrives after the strip has switched, so this is the new tab. Tabs were
          // inserted in the order of pages(), so the index finds the page.
          int index = static_cast<int>(::SendMessageA(tabs_, TCM_GETCURSEL, 0, 0));
          std::vector<FormPage> pages = form_.pages();
          if (index >= 0 && static_cast<size_t>(index) < pages.size()) form_.selectPage(pages[index].id);
          sync();
          *result = TRUE;
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  bool ended() const { return ended_; }
  int result() const { return result_; }

 private:
  int pagesBottom() const {
    // The tab frame reaches down to the first control shown on every page below the pages'
    // own (the dialog's buttons and their groups), or near the bottom.
    int bottom = form_.height() - 8;
    int pagesTop = form_.height();
    for (const FormControl& c : form_.controls()) {
      if (c.page != 0) pagesTop = std::min(pagesTop, c.y);
    }
    for (const FormControl& c : form_.controls()) {
      // With height 300, page controls from y 40 and a shared button at y 260, bottom goes from
      // 292 to 254. A shared control at y 10 lies above the pages and is passed over.
      if (c.page == 0 && c.y > pagesTop) bottom = std::min(bottom, c.y - 6);
    }
    return bottom;
  }

  void resize() {
    // The form's size is that of the client area. The call below moves the edges outwards: with
    // 3-pixel borders a width of 200 becomes -3 to 203, so the window is 206 wide.
    RECT r{0, 0, form_.width(), form_.height()};
    DWORD style = static_cast<DWORD>(::GetWindowLongA(dialog_, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(::GetWindowLongA(dialog_, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
    ::SetWindowPos(dialog_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  HWND make(const FormControl& c) {
    const char* className = WC_STATICA;
    // WS_VISIBLE is left out: sync shows the controls that belong to the current page.
    DWORD style = WS_CHILD;
    DWORD exStyle = 0;
    switch (c.kind) {
      case ControlKind::kLabel:
      case ControlKind::kTitle:
        style |= SS_LEFT | SS_NOPREFIX;
        break;
      case ControlKind::kPane:
        style |= SS_LEFT | SS_NOPREFIX | SS_SUNKEN;
        break;
      case ControlKind::kRule:
        style |= SS_ETCHEDHORZ;
        break;
      case ControlKind::kLamp:
        style |= SS_CENTER | SS_SUNKEN;
        break;
      case ControlKind::kGroup:
        className = WC_BUTTONA;
        style |= BS_GROUPBOX;
        break;
      case ControlKind::kCheckbox:
        className = WC_BUTTONA;
        style |= BS_AUTOCHECKBOX | WS_TABSTOP;
        break;
      case ControlKind::kButton:
        className = WC_BUTTONA;
        style |= (c.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        break;
      case ControlKind::kEdit:
        className = WC_EDITA;
        style |= ES_AUTOHSCROLL | WS_TABSTOP | (c.masked ? ES_PASSWORD : 0);
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kList:
        className = WC_LISTVIEWA;
        style |= LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | WS_VSCROLL | WS_TABSTOP;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kGauge:
        className = PROGRESS_CLASSA;
        break;
    }
    // A control whose form id is 0 gets 0xFFFF as its child id.
    HWND w = ::CreateWindowExA(exStyle, className, "", style, c.x, c.y, c.width, c.height, dialog_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id != 0 ? c.id : 0xFFFF)),
                               kernelModule(), nullptr);
    // The null window still takes a place in natives_, so positions keep matching the form; sync
    // skips it.
    if (w == nullptr) return nullptr;
    ::SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Above the tab strip.
    ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // With a limit of 0 the edit keeps the system's own default limit.
    if (c.kind == ControlKind::kEdit && c.limit > 0) ::SendMessageA(w, EM_LIMITTEXT, c.limit, 0);
    if (c.kind == ControlKind::kGauge) ::SendMessageA(w, PBM_SETRANGE32, 0, 100);
    if (c.kind == ControlKind::kList) fillList(w, c);
    return w;
  }

  static void fillList(HWND list, const FormControl& c) {
    ::SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // Deleting column 0 moves the others down, so this repeats until no column is left and the
    // message fails.
    while (::SendMessageA(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    // A report list needs a column to show its rows, so a list without titles gets one untitled
    // column.
    size_t columns = std::max<size_t>(c.columns.size(), 1);
    // Room is kept for the vertical scroll bar and the borders. A control 226 wide with a 17-pixel
    // bar leaves 203, so three columns get 67 each.
    int width = c.width - ::GetSystemMetrics(SM_CXVSCROLL) - 6;
    for (size_t i = 0; i < columns; ++i) {
      LVCOLUMNA column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      column.cx = static_cast<int>(width / static_cast<int>(columns));
      column.iSubItem = static_cast<int>(i);
      std::string title = i < c.columns.size() ? c.columns[i] : "";
      column.pszText = title.data();
      ::SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::vector<std::string> cells;
      std::string_view row(c.rows[r]);
      for (;;) {
        size_t tab = row.find('\t');
        // Without a further tab, substr takes the rest of the row. An empty row still gives one
        // empty cell, so cells[0] exists below; "a", two tabs and "b" give three cells, the middle
        // one empty.
        cells.emplace_back(row.substr(0, tab));
        if (tab == std::string_view::npos) break;
        row.remove_prefix(tab + 1);
      }
      LVITEMA item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.pszText = cells[0].data();
      // The list returns the index the row really got, and the other cells are set by that index.
      int at = static_cast<int>(::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
      // Cells beyond the last column are dropped; columns without a cell stay blank.
      for (size_t i = 1; i < cells.size() && i < columns; ++i) {
        LVITEMA sub{};
        sub.iSubItem = static_cast<int>(i);
        sub.pszText = cells[i].data();
        ::SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&sub));
      }
    }
  }

  // Rebuilds every window, leaving natives_[i] for control i of the form. sync relies on this
  // match.
  void makeControls() {
    for (NativeControl& n : natives_) {
      if (n.window != nullptr) ::DestroyWindow(n.window);
    }
    natives_.clear();
    for (const FormControl& c : form_.controls()) {
      NativeControl n;
      n.window = make(c);
      // make has already filled a list, so its rows and columns count as shown.
      n.shown = c;
      n.shown.text.assign(1, static_cast<char>(1));  // differs from any text: the first sync sets it
      natives_.push_back(std::move(n));
    }
  }

  // Every native control from the form: texts, checks, values, which page shows.
  void sync() {
    std::vector<FormControl> controls = form_.controls();
    // With an unchanged count, control i of the form is taken to be window i.
    if (controls.size() != natives_.size()) {
      makeControls();
    }
    // Setting an edit's text makes it send EN_CHANGE at once. command ignores notifications while
    // this is set; otherwise they would write into the form and enter sync again.
    syncing_ = true;
    uint16_t page = form_.currentPage();
    // Selecting a tab by message sends no TCN_SELCHANGE, so this does not come back through
    // handle.
    if (tabs_ != nullptr) {
      std::vector<FormPage> pages = form_.pages();
      for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].id == page &&
            ::SendMessageA(tabs_, TCM_GETCURSEL, 0, 0) != static_cast<LRESULT>(i)) {
          ::SendMessageA(tabs_, TCM_SETCURSEL, i, 0);
        }
      }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
      const FormControl& c = controls[i];
      NativeControl& n = natives_[i];
      if (n.window == nullptr) continue;
      // A text is set when it changed and the window does not hold it yet. What the user has just
      // typed is already there, and setting it again would move the caret to the start.
      if (c.kind == ControlKind::kList) {
        if (c.rows != n.shown.rows || c.columns != n.shown.columns) fillList(n.window, c);
      } else if (c.kind == ControlKind::kGauge) {
        ::SendMessageA(n.window, PBM_SETPOS, static_cast<WPARAM>(c.value < 0 ? 0 : c.value), 0);
      } else if (c.text != n.shown.text && windowText(n.window) != c.text) {
        ::SetWindowTextA(n.window, c.text.c_str());
      }
      if (c.kind == ControlKind::kCheckbox) {
        ::SendMessageA(n.window, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      // Page 0 marks a control shared by all pages, such as the dialog's buttons.
      bool show = c.page == 0 || c.page == page;
      if ((::IsWindowVisible(n.window) != FALSE) != show) {
        ::ShowWindow(n.window, show ? SW_SHOWNA : SW_HIDE);
      }
      n.shown = c;
    }
    syncing_ = false;
  }

  // The pointer leads into natives_, which makeControls empties, so it must not be used after a
  // sync.
  const FormControl* controlOf(uint16_t id) const {
    for (const NativeControl& n : natives_) {
      if (n.shown.id == id) return &n.shown;
    }
    return nullptr;
  }

  bool command(uint16_t id, uint16_t code, INT_PTR* result) {
    if (syncing_) return false;
    const FormControl* c = controlOf(id);
    // Enter and Escape (and the close command) without a control of those numbers.
    if (c == nullptr && (id == IDOK || id == IDCANCEL)) {
      // Enter acts as the default button and Escape as the cancel button, whatever their ids: with
      // a default button numbered 101, IDOK becomes a click on 101. Without a cancel button Escape
      // ends the dialog with closeResult; without a default button Enter is swallowed.
      for (const NativeControl& n : natives_) {
        if (n.shown.kind == ControlKind::kButton &&
            (id == IDOK ? n.shown.isDefault : n.shown.isCancel)) {
          return command(n.shown.id, BN_CLICKED, result);
        }
      }
      if (id == IDCANCEL) end(form_.closeResult());
      *result = TRUE;
      return true;
    }
    // An id the form does not know is left to the dialog's own procedure.
    if (c == nullptr) return false;
    HWND window = ::GetDlgItem(dialog_, id);
    switch (c->kind) {
      case ControlKind::kEdit:
        // Edits also report focus and scrolling, which do not change the form.
        if (code != EN_CHANGE) return false;
        form_.setText(id, windowText(window));
        break;
      case ControlKind::kCheckbox:
        if (code != BN_CLICKED) return false;
        // An automatic checkbox switches itself before it reports the click, so this reads the new
        // state.
        form_.setChecked(id, ::SendMessageA(window, BM_GETCHECK, 0, 0) == BST_CHECKED);
        break;
      case ControlKind::kButton: {
        if (code != BN_CLICKED) return false;
        // Through the host, press can open message boxes and the save dialog with this dialog as
        // their owner.
        NativeFormHost host(dialog_);
        int rc = form_.press(id, host);
        if (rc != kFormStays) {
          end(rc);
          *result = TRUE;
          return true;
        }
        break;
      }
      default:
        return false;
    }
    // The form may have changed other controls in answer to this one, so all are brought up to
    // date.
    sync();
    *result = TRUE;
    return true;
  }

  // EndDialog does not destroy the window at once; that follows when the dialog procedure has
  // returned, so the binding still exists while the callers finish.
  void end(int result) {
    ended_ = true;
    result_ = result;
    ::EndDialog(dialog_, result);
  }

  HWND dialog_;
  Form& form_;
  HFONT font_ = nullptr;
  HWND tabs_ = nullptr;
  std::vector<NativeControl> natives_;
  bool syncing_ = false;
  bool ended_ = false;
  int result_ = 0;
};

FormBinding* bindingOf(HWND dialog) {
  return static_cast<FormBinding*>(::GetPropA(dialog, kBindingProperty));
}

namespace {

struct RunState {
  Form* form;
};

INT_PTR CALLBACK runProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // lParam is the last argument of the DialogBox call, the RunState on runFormDialog's stack. It
    // lasts long enough because that call returns after the dialog has ended.
    attachFormDialog(dialog, *reinterpret_cast<RunState*>(lParam)->form);
    return FALSE;  // the focus is set
  }
  // The binding goes before the window does. Messages that come later, like those before
  // WM_INITDIALOG, find no binding and get the default treatment.
  if (message == WM_DESTROY) {
    detachFormDialog(dialog);
    return FALSE;
  }
  intptr_t result = 0;
  if (formDialogMessage(dialog, message, wParam, lParam, &result)) {
    return static_cast<INT_PTR>(result);
  }
  return FALSE;
}

// A blank template: a captioned modal frame without controls (sized by the form).
std::vector<WORD> blankTemplate() {
  // The header is 18 bytes, 9 words; with the three closing words that makes 12. The control count
  // in the header stays 0.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* d = reinterpret_cast<DLGTEMPLATE*>(t.data());
  d->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // Placeholder size in dialog units; the binding's resize replaces it.
  d->cx = 100;
  d->cy = 50;
  return t;  // menu, class and title: 0 each
}

}  // namespace

int NativeFormHost::messageBox(const std::string& text, const std::string& caption, uint32_t style) {
  int answer = ::MessageBoxA(static_cast<HWND>(dialog_), text.c_str(), caption.c_str(), style);
  // MessageBoxA returns 0 when it cannot show the box; the headless provider then answers as the
  // style's default button would.
  if (answer == 0) return headlessInterface().messageBox(dialog_, text, caption, style);
  return answer;
}

bool NativeFormHost::chooseSaveFile(const FileChoice& choice, std::string* chosen) {
  std::string name;
  // When no file is chosen, *chosen stays as it was.
  if (!win32::chooseSaveFile(static_cast<HWND>(dialog_), choice, &name)) return false;
  // The limit counts bytes; 0 means no limit.
  if (choice.limit > 0 && name.size() > choice.limit) name.resize(choice.limit);
  *chosen = name;
  return true;
}

int runFormDialog(void* owner, Form& form, const char* templateName) {
  if (!canShowWindows()) return kDialogNotShown;
  RunState state{&form};
  HWND focus = ::GetFocus();
  INT_PTR rc;
  // The template is looked up first because opening a dialog from a missing one would fail;
  // without it the blank frame serves.
  if (templateName != nullptr &&
      ::FindResourceA(kernelModule(), templateName, MAKEINTRESOURCEA(5)) != nullptr) {  // RT_DIALOG
    rc = ::DialogBoxParamA(kernelModule(), templateName, static_cast<HWND>(owner), runProc,
                           reinterpret_cast<LPARAM>(&state));
  } else {
    std::vector<WORD> blank = blankTemplate();
    rc = ::DialogBoxIndirectParamA(kernelModule(), reinterpret_cast<DLGTEMPLATE*>(blank.data()),
                                   static_cast<HWND>(owner), runProc, reinterpret_cast<LPARAM>(&state));
  }
  // The window that had the focus may have been destroyed while the dialog ran.
  if (focus != nullptr && ::IsWindow(focus)) ::SetFocus(focus);
  // DialogBox returns -1 when the dialog could not be created. The owner is redrawn, and the
  // caller learns that nothing was shown.
  if (rc == -1) {
    ::RedrawWindow(static_cast<HWND>(owner), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return kDialogNotShown;
  }
  return static_cast<int>(rc);
}

}  // namespace razud::platform::win32

namespace razud::platform {

using win32::FormBinding;
using win32::bindingOf;

bool attachFormDialog(void* handle, Form& form) {
  HWND dialog = static_cast<HWND>(handle);
  if (dialog == nullptr || !::IsWindow(dialog)) return false;
  // A dialog holds one binding at a time, so an earlier one is deleted before its property is
  // overwritten.
  detachFormDialog(dialog);
  // The property owns the binding until detachFormDialog. It is set before build because filling
  // the controls already sends notifications to the dialog, and these must find the binding.
  auto* binding = new FormBinding(dialog, form);
  ::SetPropA(dialog, win32::kBindingProperty, binding);
  binding->build();
  return true;
}

bool formDialogMessage(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result) {
  FormBinding* binding = bindingOf(static_cast<HWND>(handle));
  // *result is left untouched here; with a binding it is written even when the message was not
  // handled, then as 0.
  if (binding == nullptr) return false;
  INT_PTR r = 0;
  bool handled = binding->handle(message, wParam, lParam, &r);
  *result = r;
  return handled;
}

// Harmless on a dialog without a binding, since deleting null does nothing; attachFormDialog
// relies on that.
void detachFormDialog(void* handle) {
  HWND dialog = static_cast<HWND>(handle);
  delete bindingOf(dialog);
  ::RemovePropA(dialog, win32::kBindingProperty);
}

}  // namespace razud::platform
