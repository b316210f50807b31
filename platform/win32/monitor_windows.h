// The kernel's two monitor windows on Windows, each of its own window class registered once
// per process on first use:
// - TarnFTPMon, the File Transfer Monitor: a captioned pop-up with a gauge and a status line of
//   two panes (status text, "TOTAL: n");
// - TarnCommsMon, the communications monitor of a link: a captionless pop-up with the title
//   drawn on its surface and a status line of five panes (status text, operation, elapsed time
//   and the send and receive lamps).
// Both stay on top, can be dragged by any point and are updated by a private message (1025)
// sent from the thread that created them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/user_interface.h"

namespace razud::platform::win32 {

inline constexpr unsigned kMonitorUpdateMessage = 0x0401;  // WM_USER + 1

// Windows are their handles (HWND) as opaque pointers, so that callers need no system header.
using MonitorWindow = void*;

// File Transfer Monitor. Null when the window cannot be made.
MonitorWindow openTransferWindow(const TransferMonitorView& view);
void updateTransferWindow(MonitorWindow window, const TransferMonitorView& view);
void closeTransferWindow(MonitorWindow window);

// What a communications monitor update shows.
struct CommsMonitorView {
  std::string title;      // drawn over the window's surface; empty: none
  std::string status;     // pane 1; empty: unchanged
  std::string operation;  // pane 2, the name of the operation of wireCode; empty: unchanged
  std::string elapsed;    // pane 3 ("n ms"); empty: unchanged
  uint32_t direction = 0; // 0 idle, 1 sending (send lamp on), 2 receiving (receive lamp on)
  uint32_t wireCode = 0;  // 1200 (ra_SetHostParm) changes only the lamps
};

// Communications monitor: null when the class cannot be registered or the window made.
MonitorWindow openCommsWindow(const CommsMonitorView& view);
// -1 when the window no longer exists (nothing is done), else 0.
int updateCommsWindow(MonitorWindow window, const CommsMonitorView& view);
void closeCommsWindow(MonitorWindow window);

// What a communications monitor shows, exactly (for a monitor drawn from its form).
struct CommsMonitorShown {
  std::string title;
  std::string panes[3];  // status, operation, elapsed time
  int sendImage = 0;     // lamp images of the strip: 0 off, 1 on
  int receiveImage = 2;  // 2 off, 3 on
};
// -1 when the window no longer exists, else 0.
int showCommsWindow(MonitorWindow window, const CommsMonitorShown& shown);
bool monitorWindowAlive(MonitorWindow window);

// What a monitor window shows now (for the tests): its panes' texts, lamps and gauge.
struct MonitorWindowState {
  std::string caption;
  std::string title;
  std::string panes[5];
  int lamps[5] = {-1, -1, -1, -1, -1};  // image of the strip shown in each pane, -1 none
  int percent = 0;
};
bool readMonitorWindow(MonitorWindow window, MonitorWindowState* state);

}  // namespace razud::platform::win32
