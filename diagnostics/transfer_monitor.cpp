/*
 * Turns the byte counts and texts of a transfer into a progress window. Opening remembers the
 * provider in force and offers it a form first, falling back to its plain monitor call; updates
 * and closing go to that same provider by the same route. The setters only store values, so a
 * change shows at the next update, which builds a new view from them.
 */
#include "diagnostics/transfer_monitor.h"

#include <cstdio>

namespace razud::diagnostics {

void TransferMonitor::open(const std::string& caption, const std::string& status) {
  close();
  caption_ = caption;
  status_ = status;
  provider_ = &platform::userInterface();
  form_ = TransferMonitorForm();
  form_.show(view());
  window_ = provider_->openFormWindow(form_);
  drawsForm_ = window_ != nullptr;
  if (!drawsForm_) window_ = provider_->openTransferMonitor(view());
}

// Panes of 350 and 150 pixels fill the width of 500, and 36 + 24 reaches the form's height of 60.
std::vector<platform::FormControl> TransferMonitorForm::controls() const {
  std::vector<platform::FormControl> out(3);
  out[0].id = kTransferGauge;
  out[0].kind = platform::ControlKind::kGauge;
  out[0].value = view_.percent;
  out[0].x = 5;
  out[0].y = 5;
  out[0].width = 490;
  out[0].height = 20;
  out[1].id = kTransferStatusPane;
  out[1].kind = platform::ControlKind::kPane;
  out[1].text = view_.status;
  out[1].y = 36;
  out[1].width = 350;
  out[1].height = 24;
  out[2].id = kTransferTotalPane;
  out[2].kind = platform::ControlKind::kPane;
  out[2].text = view_.total;
  out[2].x = 350;
  out[2].y = 36;
  out[2].width = 150;
  out[2].height = 24;
  return out;
}

void TransferMonitorForm::show(const platform::TransferMonitorView& view) {
  if (!view.caption.empty()) view_.caption = view.caption;
  if (!view.status.empty()) view_.status = view.status;
  view_.total = view.total;
  view_.bytesDone = view.bytesDone;
  view_.totalBytes = view.totalBytes;
  if (view.percent >= 0) view_.percent = view.percent;
}

platform::TransferMonitorView TransferMonitor::view() const {
  platform::TransferMonitorView v;
  v.caption = caption_;
  v.status = status_;
  char total[40];
  std::snprintf(total, sizeof total, "TOTAL: %lld", static_cast<long long>(totalBytes_));
  v.total = total;
  v.bytesDone = bytesDone_;
  v.totalBytes = totalBytes_;
  // With 50 of 200 bytes done the gauge gets 25, and a done count above the total stops at 100.
  // While either count is zero, percent keeps the view's initial value.
  if (totalBytes_ > 0 && bytesDone_ > 0) {
    // In 64 bits: done x 100 passes 2^31 from 21 MB on.
    int64_t percent = bytesDone_ * 100 / totalBytes_;
    v.percent = static_cast<int>(percent > 100 ? 100 : percent);
  }
  return v;
}

void TransferMonitor::update() {
  if (window_ == nullptr) return;
  if (drawsForm_) {
    form_.show(view());
    provider_->refreshFormWindow(window_);
  } else {
    provider_->updateTransferMonitor(window_, view());
  }
}

// Clearing window_ makes a second call harmless, as when the destructor runs after an explicit
// close.
void TransferMonitor::close() {
  if (window_ != nullptr) {
    if (drawsForm_) {
      provider_->closeFormWindow(window_);
    } else {
      provider_->closeTransferMonitor(window_);
    }
  }
  drawsForm_ = false;
  window_ = nullptr;
  provider_ = nullptr;
}

}  // namespace razud::diagnostics
