// Helpers of the kernel's native windows on Windows: the module that holds the dialog templates,
// whether this process can show windows at all, centring, fonts, and the status line, lamps and
// gauge drawn with the system's common controls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/forms.h"

namespace razud::platform::win32 {

// The module whose resources hold the kernel's dialog templates, icon and lamp images: the
// module this code is linked into (RAZUD32.DLL, or a test program built with its resources).
HINSTANCE kernelModule();

// True when the process can put windows on a visible desktop: its window station is the
// interactive one and a window can be created (under Wine without an X display it cannot).
// Decided once per process.
bool canShowWindows();

// Registers the common controls the kernel uses (status bar, progress bar, tabs, list view)
// once per process.
void initCommonControls();

// Moves window (size and z-order kept) so that its centre lies on the centre of reference, or
// of the screen when reference is null. False when window is no window.
bool centreWindow(HWND window, HWND reference);

// Gives every direct child of window the font; the system's variable-pitch ANSI font when font
// is null. False when window is no window.
bool setChildWindowsFont(HWND window, HFONT font = nullptr);

// Handles the messages waiting for window and its children without blocking, so that a
// monitor window updated from a busy thread repaints and can be dragged.
void pumpWindow(HWND window);

// Repaints window and its children now.
void repaintNow(HWND window);

// A window's text as a string.
std::string windowText(HWND window);

// A status bar (comctl32) of panes, laid out from the right: every pane but the first has a
// fixed width, the first takes the rest. Lamps are images of a strip shown in a pane.
class StatusPanes {
 public:
  // Creates the status bar at the bottom of parent with the fixed widths of panes 2, 3, ...
  // (left to right), in pixels. Null window() when it cannot be created.
  StatusPanes(HWND parent, std::vector<int> fixedWidths);
  StatusPanes(const StatusPanes&) = delete;
  StatusPanes& operator=(const StatusPanes&) = delete;
  ~StatusPanes();

  HWND window() const { return bar_; }
  int height() const;
  // Lays the panes out again for the parent's width (after the parent was resized).
  void layout();
  // pane counts from 1 (the leftmost); the text of a pane is kept until changed.
  void setText(int pane, const std::string& text);
  std::string text(int pane) const;
  // Loads the image strip (images of width pixels, transparent colour) from the resources.
  bool loadLamps(int bitmapId, int width, COLORREF transparent);
  // Shows image number image of the strip in pane; -1 shows none.
  void setLamp(int pane, int image);
  int lamp(int pane) const;

 private:
  HWND bar_ = nullptr;
  std::vector<int> widths_;
  std::vector<HICON> icons_;
  std::vector<int> shownLamps_;
};

// A progress bar (comctl32) for percentages.
class Gauge {
 public:
  Gauge(HWND parent, int x, int y, int width, int height);
  HWND window() const { return bar_; }
  void setPercent(int percent);
  int percent() const;

 private:
  HWND bar_ = nullptr;
};

// The save-as chooser (comdlg32) with the choice's filter and pattern (for the spy dialog "Text
// Files (*.TXT)", "*.TXT"), default extension, starting name and overwrite question. True with
// *chosen set when the user chose a name, false when cancelled or it could not be shown.
bool chooseSaveFile(HWND owner, const FileChoice& choice, std::string* chosen);

}  // namespace razud::platform::win32
