/*
 * Finds, reads and operates the windows of this same process on behalf of tests. A Driver runs the
 * test's steps on a thread of its own, so they can work on a dialog while another thread is
 * blocked in a modal call such as runDialog. The steps get a handle by polling, then act on it
 * mostly through messages: a sent one returns after the window has handled it, a posted one at
 * once. When the steps end, the Driver closes dialogs left open and records them as failures for
 * report(). CreationCounter works apart from this, through a thread hook and a map under
 * countersMutex.
 */
#include "platform/testing/window_driver.h"

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace razud::testing::windows {
namespace {

HWND hwnd(Window w) { return static_cast<HWND>(w); }

void pause(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

// Handed to the enumeration callbacks through their LPARAM. matchTopLevel takes a null className
// or caption as "any"; matchChild needs a className.
struct Search {
  const char* className;
  const char* caption;
  HWND found;
};

// TRUE goes on with the enumeration and FALSE ends it, so the first match is the one kept.
BOOL CALLBACK matchTopLevel(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // The process check comes before text(), which sends a message and would otherwise wait on other
  // programs' windows.
  if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
  if (s->className != nullptr && className(window) != s->className) return TRUE;
  if (s->caption != nullptr && text(window) != s->caption) return TRUE;
  s->found = window;
  return FALSE;
}

BOOL CALLBACK matchChild(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<Search*>(param);
  if (className(window) != s->className) return TRUE;
  s->found = window;
  return FALSE;
}

struct TextSearch {
  const std::string* text;
  HWND found;
};

BOOL CALLBACK matchText(HWND window, LPARAM param) {
  auto* t = reinterpret_cast<TextSearch*>(param);
  if (text(window) != *t->text) return TRUE;
  t->found = window;
  return FALSE;
}

// Creation counters by thread: the CBT hook has no context of its own.
std::mutex countersMutex;
std::map<DWORD, std::pair<std::string, int>> counters;

// The hook runs on the thread that is creating the window, so the current thread id leads to the
// right counter.
LRESULT CALLBACK countCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
    const char* name = create->lpcs->lpszClass;
    std::lock_guard<std::mutex> lock(countersMutex);
    auto it = counters.find(::GetCurrentThreadId());
    // The class may be given as an atom instead of a string; its high word is then zero and it
    // must not be read as a pointer.
    if (it != counters.end() && HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 &&
        it->second.first == name) {
      ++it->second.second;
    }
  }
  // The chain's answer is passed back, because a nonzero result here would stop the window from
  // being created.
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// A list view's text, read in this process (the kernel's windows live in it).
std::string listText(HWND list, int row, int column) {
  // Zeroed, so a cell that yields nothing reads as empty; longer text is cut to 511 characters.
  char buffer[512] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  ::SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

}  // namespace

Window waitForWindow(const char* wantedClass, const char* caption, int timeoutMs) {
  // Only the pauses are counted. A timeout of 0 still looks once, and 50 looks three times (at 0,
  // 20 and 40).
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    Search s{wantedClass, caption, nullptr};
    ::EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&s));
    if (s.found != nullptr) {
      pause(100);  // let it finish opening (focus, first paint)
      return s.found;
    }
    pause(20);
  }
  return nullptr;
}

bool waitGone(Window window, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (!::IsWindow(hwnd(window))) return true;
    pause(20);
  }
  return false;
}

bool exists(Window window) { return window != nullptr && ::IsWindow(hwnd(window)); }
bool visible(Window window) { return exists(window) && ::IsWindowVisible(hwnd(window)); }

Window item(Window dialog, int id) { return ::GetDlgItem(hwnd(dialog), id); }

// Searches descendants at every depth, not just direct children; null when none matches.
Window childOfClass(Window parent, const char* wanted) {
  Search s{wanted, nullptr, nullptr};
  ::EnumChildWindows(hwnd(parent), matchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// The whole text must match, including an & that marks a shortcut key.
Window childWithText(Window parent, const std::string& wanted) {
  TextSearch s{&wanted, nullptr};
  ::EnumChildWindows(hwnd(parent), matchText, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

void wait(int ms) { pause(ms); }

std::string className(Window window) {
  char name[128] = {};
  ::GetClassNameA(hwnd(window), name, sizeof name);
  return name;
}

// Waits for the window's thread to answer, so that thread must be handling messages. At most 1023
// characters come back.
std::string text(Window window) {
  char buffer[1024] = {};
  ::SendMessageA(hwnd(window), WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

void setText(Window window, const std::string& value) {
  ::SendMessageA(hwnd(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

void type(Window edit, const std::string& characters) {
  // The cast keeps a character above 127 from being sign-extended: byte 0xE9 arrives as 233.
  for (char c : characters) {
    ::SendMessageA(hwnd(edit), WM_CHAR, static_cast<unsigned char>(c), 1);
  }
}

// The positions come through the pointers because the message's return value has only 16 bits for
// each. Equal positions mean a bare caret.
std::pair<int, int> selection(Window edit) {
  DWORD first = 0, last = 0;
  ::SendMessageA(hwnd(edit), EM_GETSEL, reinterpret_cast<WPARAM>(&first),
                 reinterpret_cast<LPARAM>(&last));
  return {static_cast<int>(first), static_cast<int>(last)};
}

// Returns only after the button's handler has run. If that handler opens a modal dialog, this
// blocks until the dialog ends; clickLater does not.
void click(Window button) { ::SendMessageA(hwnd(button), BM_CLICK, 0, 0); }

void clickLater(Window button) { ::PostMessageA(hwnd(button), BM_CLICK, 0, 0); }

// Posted, so the window may still exist on return; follow with waitGone to be sure.
void close(Window window) { ::PostMessageA(hwnd(window), WM_SYSCOMMAND, SC_CLOSE, 0); }

void clickTab(Window tabs, int index) {
  RECT r{};
  ::SendMessageA(hwnd(tabs), TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  // The middle of the tab in the control's own coordinates: a tab from (2,2) to (62,22) is clicked
  // at (32,12).
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ::SendMessageA(hwnd(tabs), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::SendMessageA(hwnd(tabs), WM_LBUTTONUP, 0, at);
  pause(100);
}

int tabCount(Window tabs) { return static_cast<int>(::SendMessageA(hwnd(tabs), TCM_GETITEMCOUNT, 0, 0)); }

std::string tabLabel(Window tabs, int index) {
  char buffer[128] = {};
  TCITEMA tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = buffer;
  tab.cchTextMax = sizeof buffer;
  ::SendMessageA(hwnd(tabs), TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tab));
  return buffer;
}

int currentTab(Window tabs) { return static_cast<int>(::SendMessageA(hwnd(tabs), TCM_GETCURSEL, 0, 0)); }

int listRows(Window list) { return static_cast<int>(::SendMessageA(hwnd(list), LVM_GETITEMCOUNT, 0, 0)); }

std::string listCell(Window list, int row, int column) { return listText(hwnd(list), row, column); }

std::string listColumnTitle(Window list, int column) {
  char buffer[128] = {};
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT;
  c.pszText = buffer;
  c.cchTextMax = sizeof buffer;
  ::SendMessageA(hwnd(list), LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c));
  return buffer;
}

// A three-state button in its indeterminate state counts as not checked.
bool checked(Window button) {
  return ::SendMessageA(hwnd(button), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::vector<int> rectangle(Window window) {
  RECT r{};
  ::GetWindowRect(hwnd(window), &r);
  return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
          static_cast<int>(r.bottom)};
}

int screenWidth() { return ::GetSystemMetrics(SM_CXSCREEN); }
int screenHeight() { return ::GetSystemMetrics(SM_CYSCREEN); }

// Null means the window uses the system font. The handle still belongs to the window.
void* fontOf(Window window) {
  return reinterpret_cast<void*>(::SendMessageA(hwnd(window), WM_GETFONT, 0, 0));
}
void* variablePitchFont() { return ::GetStockObject(ANSI_VAR_FONT); }

Window makeWindow(int x, int y, int width, int height, int children) {
  HWND window = ::CreateWindowExA(0, "STATIC", "test window", WS_POPUP | WS_VISIBLE, x, y, width,
                                  height, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
  // Buttons are 20 high and 25 apart, so their tops are at 5, 30, 55. They are destroyed together
  // with the parent.
  for (int i = 0; i < children; ++i) {
    ::CreateWindowExA(0, "BUTTON", "child", WS_CHILD | WS_VISIBLE, 5, 5 + 25 * i, 80, 20, window,
                      nullptr, ::GetModuleHandleA(nullptr), nullptr);
  }
  return window;
}

// Works only on the thread that created the window.
void destroy(Window window) { ::DestroyWindow(hwnd(window)); }

// Blocks until the dialog ends and returns its result, or -1 when it could not be created. The
// cast hides a wrong signature, so procedure must really be a DLGPROC.
intptr_t runDialog(const char* templateName, void* procedure) {
  return ::DialogBoxParamA(::GetModuleHandleA(nullptr), templateName, nullptr,
                           reinterpret_cast<DLGPROC>(procedure), 0);
}

void screenshot(const std::string& name) {
  const char* dir = std::getenv("RAZUD_SCREENSHOTS");
  if (dir == nullptr || *dir == '\0') return;
  // The runner's folder is a Unix path: Wine shows the Unix root as drive Z:.
  std::string request = std::string(dir[0] == '/' ? "Z:" : "") + dir + "/" + name + ".request";
  pause(300);  // the last repaint
  { std::ofstream(request) << name << "\n"; }
  // The request is answered when its file disappears. After about 10 seconds it is withdrawn,
  // without recording a failure.
  for (int waited = 0; waited < 10000; waited += 50) {
    if (::GetFileAttributesA(request.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    pause(50);
  }
  std::remove(request.c_str());
}

// The entry is made before the hook, so the first creation already finds it. Each thread has one
// entry: a second counter on the same thread resets it.
CreationCounter::CreationCounter(const char* wanted) {
  {
    std::lock_guard<std::mutex> lock(countersMutex);
    counters[::GetCurrentThreadId()] = {wanted, 0};
  }
  hook_ = ::SetWindowsHookExA(WH_CBT, countCreation, nullptr, ::GetCurrentThreadId());
}

// Must run on the constructing thread, whose id is the key to the entry.
CreationCounter::~CreationCounter() {
  if (hook_ != nullptr) ::UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
  std::lock_guard<std::mutex> lock(countersMutex);
  counters.erase(::GetCurrentThreadId());
}

int CreationCounter::count() const {
  std::lock_guard<std::mutex> lock(countersMutex);
  auto it = counters.find(::GetCurrentThreadId());
  return it != counters.end() ? it->second.second : 0;
}

Driver::Driver(std::function<void(Driver&)> steps)
    : thread_([this, steps] {
        steps(*this);
        // A dialog the steps left open is closed, so that the test's call returns.
        for (int i = 0; i < 5; ++i) {
          // "#32770" is the system's dialog class. Zero timeout means a single look, so a clean
          // finish costs no waiting.
          Window left = waitForWindow("#32770", nullptr, 0);
          if (left == nullptr) break;
          if (waitGone(left, 2000)) continue;  // closing already
          // The caption is read before closing, while the window still exists to answer.
          fail("a dialog was left open: \"" + text(left) + "\"");
          close(left);
          waitGone(left, 2000);
        }
      }) {}

Driver::~Driver() { join(); }

void Driver::join() {
  // The check lets a test join early and the destructor join again.
  if (thread_.joinable()) thread_.join();
}

void Driver::expectEqual(const std::string& what, const std::string& got, const std::string& want) {
  if (got != want) fail(what + ": got \"" + got + "\", want \"" + want + "\"");
}

// Empty when nothing failed. No lock is taken, so call join() first.
std::string Driver::report() const {
  std::string all;
  for (const std::string& f : failures_) all += f + "\n";
  return all;
}

}  // namespace razud::testing::windows
