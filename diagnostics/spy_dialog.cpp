// The spy's dialog exports: ShowDebugForm, the Debug Properties dialog procedure, and this
// kernel's own call that runs the dialog through the user-interface provider.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/settings.h"
#include "core/status_codes.h"
#include "diagnostics/messages.h"
#include "diagnostics/spy_settings.h"
#include "platform/form_dialog.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {

// What the dialog asks while a button is pressed, answered by the provider in force: its
// message boxes; a file chooser only where the provider's own dialog offers one.
class ProviderHost final : public platform::FormHost {
 public:
  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return platform::userInterface().messageBox(nullptr, text, caption, style);
  }
  bool chooseSaveFile(const platform::FileChoice&, std::string*) override { return false; }
};

// The dialogs run through DebugDlgProc, by window.
struct OpenDialogs {
  std::mutex mutex;
  std::map<RzWindow, std::unique_ptr<SpySettingsForm>> forms;
  std::set<RzWindow> drawn;  // dialogs whose form is drawn in them (platform/form_dialog.h)
};
OpenDialogs& openDialogs() {
  static OpenDialogs* d = new OpenDialogs();  // outlives the unload hook
  return *d;
}

constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmInitDialog = 0x0110;
constexpr uint32_t kWmCommand = 0x0111;

}  // namespace
}  // namespace razud::diagnostics

using namespace razud;

RzStatus ShowDebugForm(RzWindow owner) try {
  platform::userInterface().messageBox(owner, diagnostics::messageText(code::kDebugForm),
                                       "DAVEZIVAD", platform::kMbOk | platform::kMbIconWarning);
  return code::kDebugForm;
} catch (...) {
  return code::kDebugForm;
}

intptr_t DebugDlgProc(RzWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) try {
  using diagnostics::SpySettingsForm;
  auto& open = diagnostics::openDialogs();
  std::unique_lock<std::mutex> lock(open.mutex);
  // A dialog of the kernel's template in the Windows build: the form is drawn in it and every
  // message goes to the drawing, which hands typing and clicks to the form.
  if (message != diagnostics::kWmInitDialog && open.drawn.count(dialog) != 0) {
    auto it = open.forms.find(dialog);
    SpySettingsForm* form = it != open.forms.end() ? it->second.get() : nullptr;
    if (message == diagnostics::kWmDestroy) {
      platform::detachFormDialog(dialog);
      open.drawn.erase(dialog);
      open.forms.erase(dialog);
      return 0;
    }
    lock.unlock();  // a button may run a message box or the save-as chooser
    intptr_t result = 0;
    if (form != nullptr && platform::formDialogMessage(dialog, message, wParam, lParam, &result)) {
      return result;
    }
    return 0;
  }
  switch (message) {
    case diagnostics::kWmInitDialog: {
      auto form = std::make_unique<SpySettingsForm>(core::settingsFilePath());
      SpySettingsForm& f = *form;
      open.forms[dialog] = std::move(form);
      // Drawing sends the dialog messages of its own: they find it drawn, and the lock free.
      open.drawn.insert(dialog);
      lock.unlock();
      if (platform::attachFormDialog(dialog, f)) return 0;  // the drawing set the focus
      lock.lock();
      open.drawn.erase(dialog);
      lock.unlock();
      platform::userInterface().centreWindow(dialog, nullptr);
      platform::userInterface().setChildFont(dialog);
      return 1;
    }
    case diagnostics::kWmCommand: {
      auto it = open.forms.find(dialog);
      if (it == open.forms.end()) return 0;
      SpySettingsForm& form = *it->second;
      auto id = static_cast<uint16_t>(wParam & 0xFFFF);
      // A page id selects its page; a check box id toggles the box; anything else is a button.
      for (const platform::FormPage& p : form.pages()) {
        if (p.id == id) {
          form.selectPage(id);
          return 1;
        }
      }
      platform::FormControl c = form.control(id);
      if (c.kind == platform::ControlKind::kCheckbox) {
        form.setChecked(id, !c.checked);
        return 1;
      }
      diagnostics::ProviderHost host;
      if (form.press(id, host) != platform::kFormStays) open.forms.erase(dialog);
      return 1;
    }
    case diagnostics::kWmClose:
    case diagnostics::kWmDestroy:
      open.forms.erase(dialog);
      return 1;
    default:
      return 0;
  }
} catch (...) {
  return 0;
}

RzStatus RzShowSpySettings(RzWindow owner) try {
  diagnostics::SpySettingsForm form(core::settingsFilePath());
  int rc = platform::userInterface().runForm(owner, form);
  return rc == platform::kDialogNotShown || rc == platform::kFormNotDrawn
             ? static_cast<RzStatus>(platform::kDialogNotShown)
             : 0;
} catch (...) {
  return code::kNoBuffers;
}
