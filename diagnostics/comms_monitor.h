// The communications monitor of a link: a 500-pixel pop-up with a title drawn on its surface
// and a status bar of five panes: 1 the step ("Connecting ...", "Sending 12 bytes ...", ...),
// 2 the operation being exchanged, 3 the elapsed time, 4 the send lamp, 5 the receive lamp.
// The transport fills the link's monitor record and calls updateCommsMonitor.
#pragma once

#include <cstdint>
#include <string>

#include "core/link_table.h"
#include "platform/forms.h"
#include "platform/user_interface.h"

namespace razud::diagnostics {

// Pane control ids: the pane numbers.
inline constexpr uint16_t kPaneStatus = 1;
inline constexpr uint16_t kPaneOperation = 2;
inline constexpr uint16_t kPaneTime = 3;
inline constexpr uint16_t kPaneSendLamp = 4;
inline constexpr uint16_t kPaneReceiveLamp = 5;
inline constexpr uint16_t kMonitorTitle = 6;
inline constexpr uint16_t kWireSetHostParm = 1200;  // its exchanges change only the lamps

inline constexpr const char* kMonitorInitialTitle = "Initialization ...";
inline constexpr const char* kMonitorConnecting = "Connecting ...";

class CommsMonitorForm final : public platform::Form {
 public:
  platform::FormKind kind() const override { return platform::FormKind::kCommsMonitor; }
  std::string caption() const override { return caption_; }
  int width() const override { return 500; }
  int height() const override { return 45; }  // the status bar (24) and 21
  std::vector<platform::FormControl> controls() const override;
  int closeResult() const override { return 0; }

  // What an update shows of the record: unless its wire code is 1200, the title (drawn over the
  // surface) when there is one, pane 1 the status text when there is one, pane 2 the name of
  // the operation with that wire code ("Unknown" when the table has none) when there is one,
  // pane 3 the time text when there is one; always the lamps: pane 4 image 1 while sending
  // (else 0), pane 5 image 3 while receiving (else 2).
  void apply(const core::MonitorRecord& record);
  void setCaption(std::string caption) { caption_ = std::move(caption); }

  std::string title() const { return title_; }
  std::string pane(uint16_t number) const;
  int lampImage(uint16_t pane) const { return pane == kPaneSendLamp ? sendImage_ : receiveImage_; }

 private:
  std::string caption_;
  std::string title_;
  std::string panes_[4];  // 1 to 3 used
  int sendImage_ = 0;
  int receiveImage_ = 2;
};

// Create: a window for the record (its title and status as set), or null when the provider
// shows none. The window holds its form; record.window and record.statusBar are set to it.
void* openCommsMonitor(core::MonitorRecord* record);
// Update: -1 when the window is gone (closed by other means) and nothing changes, else 0.
int updateCommsMonitor(void* window, const core::MonitorRecord& record);
void closeCommsMonitor(void* window);
// The form of an open window (for tests and providers), null for none.
const CommsMonitorForm* commsMonitorForm(void* window);

}  // namespace razud::diagnostics
