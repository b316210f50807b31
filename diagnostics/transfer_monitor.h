// The File Transfer Monitor: a caption, a status line of two panes ("TOTAL: n" in the second)
// and a percentage gauge, shown by the user-interface provider in force when it opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/user_interface.h"

namespace razud::diagnostics {

inline constexpr const char* kTransferCaption = "File Transfer Monitor";
inline constexpr const char* kTransferInitiating = "Initiating ...";

// The window as a form: 500 pixels wide, the gauge (490 x 20 at 5, 5) above a status bar of
// two panes, pane 2 of fixed width.
inline constexpr uint16_t kTransferStatusPane = 1;
inline constexpr uint16_t kTransferTotalPane = 2;
inline constexpr uint16_t kTransferGauge = 3;

class TransferMonitorForm final : public platform::Form {
 public:
  platform::FormKind kind() const override { return platform::FormKind::kTransferMonitor; }
  std::string caption() const override { return view_.caption; }
  int width() const override { return 500; }
  int height() const override { return 60; }
  std::vector<platform::FormControl> controls() const override;
  int closeResult() const override { return 0; }
  // Caption and pane 1 change only when the view has them; the gauge only when it has a value.
  void show(const platform::TransferMonitorView& view);
  const platform::TransferMonitorView& shown() const { return view_; }

 private:
  platform::TransferMonitorView view_;
};

// The monitor record of one transfer; closed when it goes. A provider that draws forms gets
// the form, any other the view (openTransferMonitor).
class TransferMonitor {
 public:
  TransferMonitor() = default;
  ~TransferMonitor() { close(); }
  TransferMonitor(const TransferMonitor&) = delete;
  TransferMonitor& operator=(const TransferMonitor&) = delete;

  // Shows the window with caption and status; nothing happens when the provider shows none.
  void open(const std::string& caption, const std::string& status);
  bool shown() const { return window_ != nullptr; }

  void setStatus(std::string status) { status_ = std::move(status); }
  void setTotal(int64_t bytes) { totalBytes_ = bytes; }
  void setDone(int64_t bytes) { bytesDone_ = bytes; }
  // Shows the record: caption and status when set, "TOTAL: n", and the gauge at
  // done / total x 100 when both are nonzero.
  void update();
  void close();

  // The view an update shows (kept public for tests of the texts).
  platform::TransferMonitorView view() const;

 private:
  platform::UserInterface* provider_ = nullptr;
  void* window_ = nullptr;
  bool drawsForm_ = false;
  TransferMonitorForm form_;
  int64_t bytesDone_ = 0;
  int64_t totalBytes_ = 0;
  std::string caption_;
  std::string status_;
};

}  // namespace razud::diagnostics
