#include "diagnostics/transfer_monitor.h"

#include <cstdio>

namespace razud::diagnostics {

void TransferMonitor::open(const std::string& caption, const std::string& status) {
  close();
  caption_ = caption;
  status_ = status;
  provider_ = &platform::userInterface();
  window_ = provider_->openTransferMonitor(view());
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
  if (totalBytes_ > 0 && bytesDone_ > 0) {
    // In 64 bits: done x 100 passes 2^31 from 21 MB on.
    int64_t percent = bytesDone_ * 100 / totalBytes_;
    v.percent = static_cast<int>(percent > 100 ? 100 : percent);
  }
  return v;
}

void TransferMonitor::update() {
  if (window_ != nullptr) provider_->updateTransferMonitor(window_, view());
}

void TransferMonitor::close() {
  if (window_ != nullptr) provider_->closeTransferMonitor(window_);
  window_ = nullptr;
  provider_ = nullptr;
}

}  // namespace razud::diagnostics
