// Synthetic input for the kernel's native windows (Windows build, on a display): find a window
// the kernel opened, read and change its controls, click, type, page, and keep a screenshot.
// Meant to run on a thread of its own while the kernel's call runs its modal dialog on the
// test's thread. Windows are passed as opaque handles (HWND).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace razud::testing::windows {

using Window = void*;

// The first visible top-level window of this process with that class (null: any) and caption
// (null: any), waited for up to timeoutMs; null when none appeared.
Window waitForWindow(const char* className, const char* caption, int timeoutMs = 10000);
// True once window no longer exists (waited for up to timeoutMs).
bool waitGone(Window window, int timeoutMs = 10000);
bool exists(Window window);
bool visible(Window window);

Window item(Window dialog, int id);
// The first child (any depth) of that class, or null.
Window childOfClass(Window parent, const char* className);
// The first child (any depth) showing that text, or null.
Window childWithText(Window parent, const std::string& text);
std::string className(Window window);
void wait(int ms);
std::string text(Window window);
void setText(Window window, const std::string& text);
// Types each character as the keyboard would (WM_CHAR).
void type(Window edit, const std::string& characters);
// The selection of an edit control: first and past-the-last character.
std::pair<int, int> selection(Window edit);
void click(Window button);
// Clicks without waiting for what the click does (a button that opens a dialog of its own).
void clickLater(Window button);
void close(Window window);  // the window's close command
// Clicks the tab of a tab control, as the mouse would.
void clickTab(Window tabs, int index);
int tabCount(Window tabs);
std::string tabLabel(Window tabs, int index);
int currentTab(Window tabs);
// Rows and cells of a list view in report mode.
int listRows(Window list);
std::string listCell(Window list, int row, int column);
std::string listColumnTitle(Window list, int column);
bool checked(Window button);
// Screen rectangle: left, top, right, bottom.
std::vector<int> rectangle(Window window);
int screenWidth();
int screenHeight();
// The font a control draws with, and the system's variable-pitch ANSI font.
void* fontOf(Window window);
void* variablePitchFont();
// A plain top-level window (with children of class "BUTTON") for the window utilities.
Window makeWindow(int x, int y, int width, int height, int children);
void destroy(Window window);
// Runs a dialog template of this program's resources modally with a dialog procedure, as an
// application runs one of the kernel's: the result EndDialog gave, -1 when it could not run.
intptr_t runDialog(const char* templateName, void* procedure);

// Keeps a picture of the screen as NAME.png in the run's screenshot folder (when the display
// runner gives one; otherwise nothing). Waits until it is taken, at most a few seconds.
void screenshot(const std::string& name);

// Counts the windows of a class created on the calling thread while it lives.
class CreationCounter {
 public:
  explicit CreationCounter(const char* className);
  ~CreationCounter();
  CreationCounter(const CreationCounter&) = delete;
  CreationCounter& operator=(const CreationCounter&) = delete;
  int count() const;

 private:
  void* hook_ = nullptr;
};

// Runs the steps on a thread of their own; join() waits for them. Whatever goes wrong is
// collected in failures() for the test's thread to report; when the steps end with a window of
// the kernel still open they close it, so the test's call cannot wait for ever.
class Driver {
 public:
  explicit Driver(std::function<void(Driver&)> steps);
  ~Driver();
  void join();
  void fail(const std::string& what) { failures_.push_back(what); }
  void expectEqual(const std::string& what, const std::string& got, const std::string& want);
  const std::vector<std::string>& failures() const { return failures_; }
  std::string report() const;

 private:
  std::vector<std::string> failures_;
  std::thread thread_;
};

}  // namespace razud::testing::windows
