/*
 * Shows the progress of a link's exchanges in a small window whose form keeps the last values it
 * was given. Opening allocates a MonitorWindow and hands it out as an opaque pointer; updates
 * apply a record to its form and then ask the provider to redraw. The pointer stays valid until
 * closeCommsMonitor deletes it, even if the window itself has already gone.
 */
#include "diagnostics/comms_monitor.h"

#include "core/api_table.h"

namespace razud::diagnostics {
namespace {

using platform::ControlKind;
using platform::FormControl;

// Every pane sits at y 21 with height 24, which fills the form down to its height of 45.
FormControl paneControl(uint16_t id, ControlKind kind, std::string text, int x, int w) {
  FormControl c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.x = x;
  c.y = 21;
  c.width = w;
  c.height = 24;
  return c;
}

// The window: its provider (the one in force when it opened) and its form.
struct MonitorWindow {
  // Later calls go through this pointer, so the window stays with the provider that opened it even
  // if userInterface() returns another one by then.
  platform::UserInterface* provider;
  void* window;
  CommsMonitorForm form;
};

}  // namespace

std::vector<FormControl> CommsMonitorForm::controls() const {
  std::vector<FormControl> out;
  FormControl title;
  title.id = kMonitorTitle;
  title.kind = ControlKind::kTitle;
  title.text = title_;
  title.x = 8;
  title.y = 2;
  title.width = 484;
  title.height = 17;
  out.push_back(title);
  // Panes from the left: 1 the rest, 2 166 pixels, 3 75, the lamps 19 each.
  out.push_back(paneControl(kPaneStatus, ControlKind::kPane, panes_[1], 0, 500 - 166 - 75 - 38));
  // The first pane gets 500 - 166 - 75 - 38 = 221 pixels. The others start at 221, 387, 462 and
  // 481, and the last ends at 500.
  out.push_back(paneControl(kPaneOperation, ControlKind::kPane, panes_[2], 500 - 38 - 75 - 166, 166));
  out.push_back(paneControl(kPaneTime, ControlKind::kPane, panes_[3], 500 - 38 - 75, 75));
  FormControl send = paneControl(kPaneSendLamp, ControlKind::kLamp, "", 500 - 38, 19);
  send.value = sendImage_;
  send.checked = sendImage_ == 1;
  out.push_back(send);
  FormControl receive = paneControl(kPaneReceiveLamp, ControlKind::kLamp, "", 500 - 19, 19);
  receive.value = receiveImage_;
  receive.checked = receiveImage_ == 3;
  out.push_back(receive);
  return out;
}

std::string CommsMonitorForm::pane(uint16_t number) const {
  return number >= 1 && number <= 3 ? panes_[number] : std::string();
}

void CommsMonitorForm::apply(const core::MonitorRecord& record) {
  if (record.wireCode != kWireSetHostParm) {
    // Empty fields leave the earlier text standing, so a record need carry only what has changed.
    if (!record.title.empty()) title_ = record.title;
    if (!record.status.empty()) panes_[1] = record.status;
    if (record.wireCode != 0) panes_[2] = FindSpyEntryByCode(static_cast<uint16_t>(record.wireCode))->name;
    if (!record.elapsed.empty()) panes_[3] = record.elapsed;
  }
  sendImage_ = record.direction == 1 ? 1 : 0;
  receiveImage_ = record.direction == 2 ? 3 : 2;
}

void* openCommsMonitor(core::MonitorRecord* record) {
  auto* w = new MonitorWindow{&platform::userInterface(), nullptr, CommsMonitorForm()};
  w->form.setCaption(record->title);
  // The record is applied before the window opens so that the first drawing already has its texts
  // and lamps.
  w->form.apply(*record);
  w->window = w->provider->openFormWindow(w->form);
  if (w->window == nullptr) {
    delete w;
    return nullptr;
  }
  record->window = w;
  record->statusBar = w;
  return w;
}

int updateCommsMonitor(void* window, const core::MonitorRecord& record) {
  auto* w = static_cast<MonitorWindow*>(window);
  // A dead window is only reported here; its MonitorWindow still has to be freed through
  // closeCommsMonitor.
  if (w == nullptr || !w->provider->formWindowAlive(w->window)) return -1;
  w->form.apply(record);
  w->provider->refreshFormWindow(w->window);
  return 0;
}

void closeCommsMonitor(void* window) {
  auto* w = static_cast<MonitorWindow*>(window);
  if (w == nullptr) return;
  // The provider was given a reference to the form inside w, so the window is closed before w is
  // deleted.
  w->provider->closeFormWindow(w->window);
  delete w;
}

const CommsMonitorForm* commsMonitorForm(void* window) {
  return window != nullptr ? &static_cast<MonitorWindow*>(window)->form : nullptr;
}

}  // namespace razud::diagnostics
