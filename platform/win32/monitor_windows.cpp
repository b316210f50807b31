/*
 * Creates the two status pop-ups and keeps them current by sending them messages whose lParam
 * points at the caller's view. An open function has the class registered, makes the window, hangs
 * a heap-allocated MonitorState on its extra bytes, builds the controls, shows the window and
 * sends the first view. The window procedures find the state through stateOf, hand the view to a
 * function that applies it, and delete the state on WM_NCDESTROY. The sends are synchronous, so a
 * view on the caller's stack stays valid while it is read.
 */
#include "platform/win32/monitor_windows.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "platform/win32/resource_ids.h"
#include "platform/win32/window_controls.h"

namespace razud::platform::win32 {
namespace {

constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr const char* kTransferClass = "TarnFTPMon";
constexpr const char* kCommsClass = "TarnCommsMon";

// What a monitor window keeps, in its extra window data (4 bytes: one pointer).
struct MonitorState {
  std::unique_ptr<StatusPanes> panes;
  std::unique_ptr<Gauge> gauge;  // transfer monitor only
  std::string title;             // communications monitor only: drawn on the surface
};

// Null until an open function has stored the state, and again after WM_NCDESTROY, so message
// handlers test it before use.
MonitorState* stateOf(HWND window) {
  return reinterpret_cast<MonitorState*>(::GetWindowLongPtrA(window, 0));
}

// Made on first use and shared by both window classes as their background, so it must not be
// deleted while they are registered.
HBRUSH lightGreyBrush() {
  static HBRUSH brush = ::CreateSolidBrush(kLightGrey);
  return brush;
}

// An empty caption or status keeps the old text, while the total is written even when empty. The
// gauge moves only when both byte counts are non-zero: with totalBytes 2000 and bytesDone 0 it
// stays where it was.
void applyTransferView(HWND window, MonitorState* state, const TransferMonitorView& view) {
  if (!view.caption.empty()) ::SetWindowTextA(window, view.caption.c_str());
  if (!view.status.empty()) state->panes->setText(1, view.status);
  state->panes->setText(2, view.total);
  if (view.totalBytes != 0 && view.bytesDone != 0 && view.percent >= 0) {
    state->gauge->setPercent(view.percent);
  }
}

void paintTitle(HWND window, HDC dc, const std::string& title) {
  RECT client{};
  ::GetClientRect(window, &client);
  MonitorState* state = stateOf(window);
  // Keeps the fill off the status bar. After the sizing in openCommsWindow this leaves a strip 21
  // pixels high for the title.
  if (state != nullptr && state->panes) client.bottom -= state->panes->height();
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  ::SetBkMode(dc, TRANSPARENT);
  // A stock font needs no deletion, but the previous font has to be selected again before the
  // device context is given back.
  HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(ANSI_VAR_FONT));
  RECT text = client;
  text.left += 6;
  ::DrawTextA(dc, title.c_str(), static_cast<int>(title.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  ::SelectObject(dc, old);
}

// Applies a partial update. Wire code 0 leaves pane 2 alone, and another code with an empty
// operation shows "Unknown". The lamps are set on each call: direction 1 gives images 1 and 2,
// direction 2 gives 0 and 3, anything else 0 and 2.
void applyCommsView(HWND window, MonitorState* state, const CommsMonitorView& view) {
  constexpr uint32_t kSetHostParm = 1200;
  if (view.wireCode != kSetHostParm) {
    if (!view.title.empty()) {
      state->title = view.title;
      ::SetWindowTextA(window, view.title.c_str());
      // The title is drawn at once; the copy kept in the state is what a later WM_PAINT draws
      // from.
      HDC dc = ::GetDC(window);
      if (dc != nullptr) {
        paintTitle(window, dc, state->title);
        ::ReleaseDC(window, dc);
      }
    }
    if (!view.status.empty()) state->panes->setText(1, view.status);
    if (view.wireCode != 0) {
      state->panes->setText(2, view.operation.empty() ? "Unknown" : view.operation);
    }
    if (!view.elapsed.empty()) state->panes->setText(3, view.elapsed);
  }
  state->panes->setLamp(4, view.direction == 1 ? 1 : 0);
  state->panes->setLamp(5, view.direction == 2 ? 3 : 2);
}

LRESULT CALLBACK transferProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMonitorUpdateMessage: {
      MonitorState* state = stateOf(window);
      if (state != nullptr && lParam != 0) {
        applyTransferView(window, state, *reinterpret_cast<const TransferMonitorView*>(lParam));
      }
      return 0;
    }
    case WM_NCHITTEST: {
      LRESULT hit = ::DefWindowProcA(window, message, wParam, lParam);
      // Answering caption for the client area makes the system drag the window from there; borders
      // and the real caption keep their own meaning.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message a window gets, after its children are gone. Clearing the
      // slot afterwards makes stateOf return null instead of a dangling pointer.
      delete stateOf(window);
      ::SetWindowLongPtrA(window, 0, 0);
      break;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

// Needs a number different from kMonitorUpdateMessage, because the number alone tells commsProc
// which struct lParam points to.
constexpr UINT kMonitorShowMessage = WM_USER + 2;

// Sets the complete content, so an empty text clears its pane, unlike in applyCommsView. Texts
// that have not changed are skipped, which spares a redraw when a form is refreshed often.
void showComms(HWND window, MonitorState* state, const CommsMonitorShown& shown) {
  if (shown.title != state->title) {
    state->title = shown.title;
    ::InvalidateRect(window, nullptr, TRUE);
  }
  for (int pane = 1; pane <= 3; ++pane) {
    // Panes count from 1 and the array from 0.
    if (state->panes->text(pane) != shown.panes[pane - 1]) state->panes->setText(pane, shown.panes[pane - 1]);
  }
  state->panes->setLamp(4, shown.sendImage);
  state->panes->setLamp(5, shown.receiveImage);
}

LRESULT CALLBACK commsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMonitorShowMessage: {
      MonitorState* state = stateOf(window);
      if (state != nullptr && lParam != 0) {
        showComms(window, state, *reinterpret_cast<const CommsMonitorShown*>(lParam));
      }
      return 0;
    }
    case kMonitorUpdateMessage: {
      MonitorState* state = stateOf(window);
      if (state != nullptr && lParam != 0) {
        applyCommsView(window, state, *reinterpret_cast<const CommsMonitorView*>(lParam));
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(window, &ps);
      MonitorState* state = stateOf(window);
      if (state != nullptr && !state->title.empty()) paintTitle(window, dc, state->title);
      ::EndPaint(window, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      // Dragged by any point: the whole window answers as a caption.
      return HTCAPTION;
    case WM_NCDESTROY:
      delete stateOf(window);
      ::SetWindowLongPtrA(window, 0, 0);
      break;
    default:
      break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

bool registerClass(const char* name, WNDPROC proc, UINT style) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  // Room for the pointer that stateOf reads at offset 0. The system zeroes these bytes, so
  // messages sent during window creation, before the state is stored, find null.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = kernelModule();
  wc.hIcon = ::LoadIconA(kernelModule(), MAKEINTRESOURCEA(RZ_IDI_KERNEL));
  wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  wc.hbrBackground = lightGreyBrush();
  wc.lpszClassName = name;
  // A class that is already there counts as success. GetLastError has to be read directly after
  // the failed call.
  return ::RegisterClassA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The outcome of the one attempt is kept: after a failure, later calls return false without trying
// again.
bool transferClassRegistered() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] { registered = registerClass(kTransferClass, transferProc, 0); });
  return registered;
}

bool commsClassRegistered() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] { registered = registerClass(kCommsClass, commsProc, CS_DBLCLKS); });
  return registered;
}

HWND makePopup(const char* className, const char* title, DWORD style, int width, int height,
               int fromRight, int fromBottom) {
  // The offsets run from the screen's right and bottom edges to the window's top left corner. On a
  // 1920 x 1080 screen, 530 and 115 give x 1390 and y 965; a window of 500 x 85 then ends 30
  // pixels from both edges.
  int x = ::GetSystemMetrics(SM_CXSCREEN) - fromRight;
  int y = ::GetSystemMetrics(SM_CYSCREEN) - fromBottom;
  return ::CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, className, title, WS_POPUP | style, x,
                           y, width, height, nullptr, nullptr, kernelModule(), nullptr);
}

}  // namespace

MonitorWindow openTransferWindow(const TransferMonitorView& view) {
  if (!canShowWindows() || !transferClassRegistered()) return nullptr;
  HWND window = makePopup(kTransferClass, view.caption.c_str(), WS_CAPTION | WS_BORDER, 500, 85,
                          530, 115);
  if (window == nullptr) return nullptr;
  auto* state = new MonitorState();
  ::SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(state));
  state->gauge = std::make_unique<Gauge>(window, 5, 5, 490, 20);
  state->panes = std::make_unique<StatusPanes>(window, std::vector<int>{150});
  // No delete here: DestroyWindow brings WM_NCDESTROY, whose handler frees the state already
  // stored in the window.
  if (state->panes->window() == nullptr || state->gauge->window() == nullptr) {
    ::DestroyWindow(window);
    return nullptr;
  }
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  updateTransferWindow(window, view);
  return window;
}

void updateTransferWindow(MonitorWindow handle, const TransferMonitorView& view) {
  HWND window = static_cast<HWND>(handle);
  if (window == nullptr || !::IsWindow(window)) return;
  ::SendMessageA(window, kMonitorUpdateMessage, 0, reinterpret_cast<LPARAM>(&view));
  repaintNow(window);
  pumpWindow(window);
}

// A null handle or a window already gone is ignored. DestroyWindow works only on the thread that
// created the window.
void closeTransferWindow(MonitorWindow handle) {
  HWND window = static_cast<HWND>(handle);
  if (window != nullptr && ::IsWindow(window)) ::DestroyWindow(window);
}

MonitorWindow openCommsWindow(const CommsMonitorView& view) {
  if (!canShowWindows() || !commsClassRegistered()) return nullptr;
  HWND window = makePopup(kCommsClass, view.title.c_str(), WS_BORDER, 500, 50, 530, 80);
  if (window == nullptr) return nullptr;
  auto* state = new MonitorState();
  ::SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(state));
  // Panes, left to right: status text (the rest), operation 166, elapsed time 75, then the two
  // 19-pixel lamps, send and receive.
  state->panes = std::make_unique<StatusPanes>(window, std::vector<int>{166, 75, 19, 19});
  if (state->panes->window() == nullptr) {
    ::DestroyWindow(window);
    return nullptr;
  }
  // Comes before the setLamp calls below, which choose images from this strip by number.
  state->panes->loadLamps(RZ_IDB_LAMPS, 16, kLightGrey);
  // 500 wide, the status bar's height plus 21 for the title, in the same place.
  RECT r{};
  ::GetWindowRect(window, &r);
  RECT client{};
  ::GetClientRect(window, &client);
  // Height of the borders, added so that the client area is exactly the status bar plus 21. With a
  // window of 50, a client area of 48 and a bar of 20, the new height is 20 + 21 + 2 = 43.
  int frame = (r.bottom - r.top) - (client.bottom - client.top);
  ::SetWindowPos(window, nullptr, 0, 0, 500, state->panes->height() + 21 + frame,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // commsProc does not handle WM_SIZE, so the panes have to be laid out by hand after the resize.
  state->panes->layout();
  state->panes->setLamp(4, 0);
  state->panes->setLamp(5, 2);
  ::ShowWindow(window, SW_SHOWNOACTIVATE);
  updateCommsWindow(window, view);
  return window;
}

int updateCommsWindow(MonitorWindow handle, const CommsMonitorView& view) {
  HWND window = static_cast<HWND>(handle);
  if (window == nullptr || !::IsWindow(window)) return -1;
  ::SendMessageA(window, kMonitorUpdateMessage, 0, reinterpret_cast<LPARAM>(&view));
  ::UpdateWindow(window);
  pumpWindow(window);
  return 0;
}

int showCommsWindow(MonitorWindow handle, const CommsMonitorShown& shown) {
  HWND window = static_cast<HWND>(handle);
  if (window == nullptr || !::IsWindow(window)) return -1;
  ::SendMessageA(window, kMonitorShowMessage, 0, reinterpret_cast<LPARAM>(&shown));
  ::UpdateWindow(window);
  pumpWindow(window);
  return 0;
}

bool monitorWindowAlive(MonitorWindow handle) {
  return handle != nullptr && ::IsWindow(static_cast<HWND>(handle));
}

void closeCommsWindow(MonitorWindow handle) {
  HWND window = static_cast<HWND>(handle);
  if (window != nullptr && ::IsWindow(window)) ::DestroyWindow(window);
}

bool readMonitorWindow(MonitorWindow handle, MonitorWindowState* out) {
  HWND window = static_cast<HWND>(handle);
  if (window == nullptr || !::IsWindow(window)) return false;
  MonitorState* state = stateOf(window);
  if (state == nullptr || !state->panes) return false;
  out->caption = windowText(window);
  out->title = state->title;
  // Five panes are asked for whichever monitor it is, although the transfer monitor has two, so
  // StatusPanes has to accept numbers past its last pane.
  for (int pane = 1; pane <= 5; ++pane) {
    out->panes[pane - 1] = state->panes->text(pane);
    out->lamps[pane - 1] = state->panes->lamp(pane);
  }
  out->percent = state->gauge ? state->gauge->percent() : 0;
  return true;
}

}  // namespace razud::platform::win32
