/*
 * Wraps the Win32 calls behind the native windows: finding the module with the resources, testing
 * once whether windows can be shown, centring, fonts, message pumping, a status bar with lamps, a
 * progress bar and the save-as chooser. The module handle, the result of the window test and the
 * registration of the common controls are worked out on first use and kept for the process. Both
 * control classes register the common controls before creating their bar, and their methods do
 * nothing or return an empty value when that creation failed.
 */
#include "platform/win32/window_controls.h"


#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <mutex>

namespace razud::platform::win32 {
namespace {

bool probeWindows() {
  // A service's window station is not visible: a dialog there would wait for a user who
  // cannot see it.
  HWINSTA station = ::GetProcessWindowStation();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  // A station counts as invisible only when the query succeeded and the flag is clear. If the
  // query fails, the decision is left to the trial window below.
  if (station != nullptr &&
      ::GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return false;
  }
  // A pop-up of one pixel without WS_VISIBLE: it shows whether creation works at all and nothing
  // appears on the screen.
  HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 kernelModule(), nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

}  // namespace

HINSTANCE kernelModule() {
  // Looks the module up by the address of this very function, which gives the DLL when the code
  // sits in one, where GetModuleHandle(NULL) would give the program. The reference count stays as
  // it was, so there is nothing to release.
  static HINSTANCE module = [] {
    HMODULE h = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&kernelModule), &h);
    return static_cast<HINSTANCE>(h);
  }();
  return module;
}

bool canShowWindows() {
  // The static makes the probe run once even when several threads ask first; a desktop that
  // appears later does not change the answer.
  static const bool can = probeWindows();
  return can;
}

void initCommonControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES;
    ::InitCommonControlsEx(&controls);
  });
}

bool centreWindow(HWND window, HWND reference) {
  if (window == nullptr || !::IsWindow(window)) return false;
  RECT own{};
  ::GetWindowRect(window, &own);
  RECT around{};
  // A reference that is no longer a window is treated like null, and the primary screen is used.
  if (reference != nullptr && ::IsWindow(reference)) {
    ::GetWindowRect(reference, &around);
  } else {
    around = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  int width = own.right - own.left;
  int height = own.bottom - own.top;
  // Half of the spare room goes on either side: a reference from 100 to 500 and a window 200 wide
  // give x = 100 + (400 - 200) / 2 = 200. A window larger than its reference gets a negative
  // offset and sticks out evenly.
  int x = around.left + (around.right - around.left - width) / 2;
  int y = around.top + (around.bottom - around.top - height) / 2;
  // Coordinates of a child are its parent's.
  if ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) {
    // x and y are screen coordinates so far, while SetWindowPos places a child relative to its
    // parent's client area.
    POINT p{x, y};
    ::ScreenToClient(::GetParent(window), &p);
    x = p.x;
    y = p.y;
  }
  return ::SetWindowPos(window, nullptr, x, y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

bool setChildWindowsFont(HWND window, HFONT font) {
  if (window == nullptr || !::IsWindow(window)) return false;
  // A stock object belongs to the system and need not be deleted. A font passed in stays the
  // caller's and must live as long as the controls use it, since WM_SETFONT does not hand over
  // ownership.
  if (font == nullptr) font = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  return true;
}

// PeekMessage sees the queue of the calling thread, so this must run on the thread that created
// window. At most 64 messages are handled per call; the rest wait for the next one.
void pumpWindow(HWND window) {
  MSG msg;
  // Bounded: a window that keeps posting to itself cannot hold the caller.
  for (int i = 0; i < 64 && ::PeekMessageA(&msg, window, 0, 0, PM_REMOVE); ++i) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

void repaintNow(HWND window) {
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

std::string windowText(HWND window) {
  int n = ::GetWindowTextLengthA(window);
  if (n <= 0) return {};
  // One character more than the length, for the terminator that GetWindowTextA writes; the final
  // resize cuts the string to what was really copied.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  n = ::GetWindowTextA(window, text.data(), n + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

StatusPanes::StatusPanes(HWND parent, std::vector<int> fixedWidths)
    : widths_(std::move(fixedWidths)) {
  initCommonControls();
  bar_ = ::CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                           nullptr, kernelModule(), nullptr);
  // One entry per pane, the first pane included. -1 stands for no lamp and matches the empty bar.
  shownLamps_.assign(widths_.size() + 1, -1);
  if (bar_ != nullptr) layout();
}

StatusPanes::~StatusPanes() {
  // ImageList_GetIcon made these icons for this object, so they are freed here. The bar is a child
  // window and goes when its parent is destroyed.
  for (HICON icon : icons_) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

int StatusPanes::height() const {
  if (bar_ == nullptr) return 0;
  RECT r{};
  ::GetWindowRect(bar_, &r);
  return r.bottom - r.top;
}

void StatusPanes::layout() {
  if (bar_ == nullptr) return;
  ::SendMessageA(bar_, WM_SIZE, 0, 0);  // the bar follows its parent's width
  RECT client{};
  ::GetClientRect(::GetParent(bar_), &client);
  // Right edges, left to right; the last pane reaches the right edge.
  std::vector<int> edges(widths_.size() + 1);
  int right = client.right;
  // -1 tells the status bar to extend the last pane to its right edge. The others are worked out
  // from the right: widths {100, 50} in a client area of 400 give edges 250, 350, -1, so pane 1
  // gets the remaining 250 pixels. In a narrow parent the edges stop at 0.
  edges.back() = -1;
  for (size_t i = widths_.size(); i > 0; --i) {
    right -= widths_[i - 1];
    edges[i - 1] = right > 0 ? right : 0;
  }
  ::SendMessageA(bar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void StatusPanes::setText(int pane, const std::string& text) {
  // There is one pane more than there are fixed widths, hence the + 1; the control itself counts
  // from 0.
  if (bar_ == nullptr || pane < 1 || static_cast<size_t>(pane) > widths_.size() + 1) return;
  ::SendMessageA(bar_, SB_SETTEXTA, static_cast<WPARAM>(pane - 1),
                 reinterpret_cast<LPARAM>(text.c_str()));
}

std::string StatusPanes::text(int pane) const {
  if (bar_ == nullptr || pane < 1) return {};
  LRESULT info = ::SendMessageA(bar_, SB_GETTEXTLENGTHA, static_cast<WPARAM>(pane - 1), 0);
  // The low word of the reply is the length, the high word the pane's drawing style. The extra
  // character takes the terminator, which the resize removes again.
  std::string text(LOWORD(info) + 1, '\0');
  ::SendMessageA(bar_, SB_GETTEXTA, static_cast<WPARAM>(pane - 1),
                 reinterpret_cast<LPARAM>(text.data()));
  text.resize(::strnlen(text.data(), text.size()));
  return text;
}

bool StatusPanes::loadLamps(int bitmapId, int width, COLORREF transparent) {
  HIMAGELIST strip = ImageList_LoadImageA(kernelModule(), MAKEINTRESOURCEA(bitmapId), width, 0,
                                          transparent, IMAGE_BITMAP, LR_DEFAULTCOLOR);
  if (strip == nullptr) return false;
  for (int i = 0; i < ImageList_GetImageCount(strip); ++i) {
    // Each icon is a copy independent of the strip, so the strip can be destroyed after the loop.
    icons_.push_back(ImageList_GetIcon(strip, i, ILD_TRANSPARENT));
  }
  ImageList_Destroy(strip);
  return !icons_.empty();
}

void StatusPanes::setLamp(int pane, int image) {
  if (bar_ == nullptr || pane < 1 || static_cast<size_t>(pane) > shownLamps_.size()) return;
  HICON icon = image >= 0 && static_cast<size_t>(image) < icons_.size() ? icons_[image] : nullptr;
  // Skips the message when the number is unchanged, which avoids flicker on frequent updates.
  // Since the number is remembered even when no icon belongs to it, loadLamps must come before the
  // first setLamp.
  if (shownLamps_[pane - 1] == image) return;
  shownLamps_[pane - 1] = image;
  ::SendMessageA(bar_, SB_SETICON, static_cast<WPARAM>(pane - 1), reinterpret_cast<LPARAM>(icon));
}

int StatusPanes::lamp(int pane) const {
  if (pane < 1 || static_cast<size_t>(pane) > shownLamps_.size()) return -1;
  return shownLamps_[pane - 1];
}

Gauge::Gauge(HWND parent, int x, int y, int width, int height) {
  initCommonControls();
  bar_ = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, x, y, width, height,
                           parent, nullptr, kernelModule(), nullptr);
  // With the range 0 to 100 the position is the percentage itself; the control holds values
  // outside it at the nearer end.
  if (bar_ != nullptr) ::SendMessageA(bar_, PBM_SETRANGE32, 0, 100);
}

void Gauge::setPercent(int percent) {
  if (bar_ != nullptr) ::SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

int Gauge::percent() const {
  return bar_ != nullptr ? static_cast<int>(::SendMessageA(bar_, PBM_GETPOS, 0, 0)) : 0;
}

bool chooseSaveFile(HWND owner, const FileChoice& choice, std::string* chosen) {
  char name[MAX_PATH] = {};
  // Copies at most MAX_PATH - 1 characters into the zeroed buffer, so a long starting name is cut
  // and still terminated.
  std::strncpy(name, choice.initial.c_str(), sizeof name - 1);
  // "name\0pattern\0\0"
  std::string filter = choice.filter;
  filter.push_back('\0');
  filter.append(choice.pattern);
  filter.append(2, '\0');
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  // The structure holds bare pointers into filter, name and choice, so these must stay in place
  // until the call returns.
  ofn.lpstrDefExt = choice.defaultExtension.empty() ? nullptr : choice.defaultExtension.c_str();
  // OFN_NOCHANGEDIR keeps the user's browsing from changing the current directory of the whole
  // process.
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR |
              (choice.confirmOverwrite ? OFN_OVERWRITEPROMPT : 0);
  if (!::GetSaveFileNameA(&ofn)) return false;
  *chosen = name;
  return true;
}

}  // namespace razud::platform::win32
