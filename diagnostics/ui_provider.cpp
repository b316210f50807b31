// RzSetUserInterface: the application chooses who shows the kernel's message boxes and dialogs.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/status_codes.h"
#include "platform/profile.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {

// Cuts the text to 16 characters so that the terminator has room: of 20 characters the first 16
// are kept and field[16] is the zero.
void copyField(char (&field)[17], const std::string& text) {
  size_t n = std::min(text.size(), sizeof field - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The application may have filled the field without a terminator, so the length is bounded by both
// the limit and the 17 bytes: with a limit of 8, at most 8 characters come back.
std::string takeField(const char (&field)[17], size_t limit) {
  return std::string(field, ::strnlen(field, std::min(limit, sizeof field)));
}

// The application's callbacks as a provider; a missing callback behaves as headless.
class CallbackInterface final : public platform::UserInterface {
 public:
  // Copies the structure, so the caller's own may go afterwards. The copy is not locked against
  // calls in progress; RzSetUserInterface installs another provider before it calls this.
  void set(const RzUserInterfaceCallbacks& callbacks) { callbacks_ = callbacks; }

  int messageBox(void* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    if (callbacks_.messageBox == nullptr) {
      return platform::headlessInterface().messageBox(owner, text, caption, style);
    }
    return callbacks_.messageBox(callbacks_.context, text.c_str(), caption.c_str(), style);
  }

  int logonDialog(const platform::LogonDialogRequest& request,
                  platform::LogonDialogAnswer* answer) override {
    if (callbacks_.logonDialog == nullptr) return platform::kDialogNotShown;
    // The title pointers borrow the request's strings and hold only for the duration of the
    // callback, while user and password are buffers inside the structure that the callback may
    // edit in place.
    RzDialogFields fields{};
    fields.windowTitle = request.windowTitle.c_str();
    fields.logonTitle = request.logonTitle.c_str();
    fields.userNameTitle = request.userNameTitle.c_str();
    fields.passwordTitle = request.passwordTitle.c_str();
    fields.fieldLimit = static_cast<uint32_t>(request.fieldLimit);
    copyField(fields.user, request.user);
    copyField(fields.password, request.password);
    int rc = callbacks_.logonDialog(callbacks_.context, &fields);
    // The answer is written only on kDialogOk; with another result the caller's answer stays as it
    // was and the code is passed through.
    if (rc == platform::kDialogOk) {
      answer->user = takeField(fields.user, request.fieldLimit);
      answer->password = takeField(fields.password, request.fieldLimit);
    }
    return rc;
  }

  int passwordDialog(const platform::PasswordDialogRequest& request, std::string* password) override {
    if (callbacks_.passwordDialog == nullptr) return platform::kDialogNotShown;
    RzDialogFields fields{};
    fields.windowTitle = request.windowTitle.c_str();
    fields.logonTitle = request.logonTitle.c_str();
    fields.passwordTitle = request.passwordTitle.c_str();
    fields.database = request.database.c_str();
    fields.fieldLimit = static_cast<uint32_t>(request.fieldLimit);
    copyField(fields.password, request.initial);
    int rc = callbacks_.passwordDialog(callbacks_.context, &fields);
    if (rc == platform::kDialogOk) *password = takeField(fields.password, request.fieldLimit);
    return rc;
  }

  // Flattens each page to one text with its rows joined by line feeds, so rows "a" and "b" become
  // "a\nb", and passes labels and texts as parallel arrays of the same length.
  int aboutBox(void*, const platform::AboutBoxContent& content) override {
    if (callbacks_.aboutBox == nullptr) return platform::kDialogNotShown;
    std::vector<std::string> texts;
    std::vector<const char*> labels;
    for (const platform::AboutPage& page : content.pages) {
      std::string text;
      for (size_t i = 0; i < page.rows.size(); ++i) {
        if (i != 0) text += '\n';
        text += page.rows[i];
      }
      texts.push_back(std::move(text));
      labels.push_back(page.label.c_str());
    }
    // Pointers into texts are taken only once it is complete: a growing vector moves its strings,
    // and a short string may hold its characters inside the moved object. The labels point into
    // content, which does not change here.
    std::vector<const char*> pages;
    for (const std::string& t : texts) pages.push_back(t.c_str());
    return callbacks_.aboutBox(callbacks_.context, content.caption.c_str(),
                               static_cast<int32_t>(pages.size()), labels.data(), pages.data());
  }

  int formDialog(const platform::FormDialogRequest& request,
                 platform::FormDialogAnswer* answer) override {
    if (callbacks_.formDialog == nullptr) return platform::kDialogNotShown;
    // The application fills buffers of the kernel's: width + 1 bytes per value.
    std::vector<std::vector<char>> values;
    std::vector<RzFormField> fields;
    for (const platform::FormField& f : request.fields) {
      // The zero fill supplies the terminator: a width of 10 gives 11 bytes, of which at most 10
      // are copied from the initial value.
      std::vector<char> buffer(f.width + 1, '\0');
      std::memcpy(buffer.data(), f.value.data(), std::min(f.value.size(), f.width));
      values.push_back(std::move(buffer));
    }
    // Each field points at the buffer with the same index, so values must stay unchanged until the
    // answers have been read from it.
    for (size_t i = 0; i < request.fields.size(); ++i) {
      fields.push_back(RzFormField{request.fields[i].caption.c_str(),
                                   static_cast<uint32_t>(request.fields[i].width), values[i].data()});
    }
    RzForm form{};
    form.caption = request.caption.c_str();
    form.message = request.message.c_str();
    form.fieldCount = static_cast<int32_t>(fields.size());
    form.fields = fields.data();
    form.position = request.position;
    int rc = callbacks_.formDialog(callbacks_.context, &form);
    if (rc == platform::kDialogOk) {
      answer->values.clear();
      // Reading stops at the field's width even if the application overwrote the last byte of the
      // buffer, so a value never exceeds the width asked for.
      for (size_t i = 0; i < values.size(); ++i) {
        answer->values.emplace_back(values[i].data(),
                                    ::strnlen(values[i].data(), request.fields[i].width));
      }
      answer->position = form.position;
    }
    return rc;
  }

  void* openTransferMonitor(const platform::TransferMonitorView& view) override {
    if (callbacks_.transferMonitor == nullptr) return nullptr;
    // The window keeps the callbacks in force when it opened, and what it showed last.
    auto* window = new MonitorWindow{callbacks_, view};
    notify(*window, RZ_TRANSFER_OPEN);
    return window;
  }
  void updateTransferMonitor(void* window, const platform::TransferMonitorView& view) override {
    auto* w = static_cast<MonitorWindow*>(window);
    // The view is stored, not just passed on, because the close event reports the last one again.
    w->shown = view;
    notify(*w, RZ_TRANSFER_UPDATE);
  }
  void closeTransferMonitor(void* window) override {
    auto* w = static_cast<MonitorWindow*>(window);
    notify(*w, RZ_TRANSFER_CLOSE);
    delete w;
  }

 private:
  struct MonitorWindow {
    RzUserInterfaceCallbacks callbacks;
    platform::TransferMonitorView shown;
  };

  // The callback needs no null check, as a window exists only if it was set at opening, and the
  // window's own copy is unaffected by a later set. The text pointers in m are good only during
  // the call.
  static void notify(const MonitorWindow& window, int32_t event) {
    const platform::TransferMonitorView& view = window.shown;
    RzTransferMonitor m{};
    m.caption = view.caption.c_str();
    m.status = view.status.c_str();
    m.total = view.total.c_str();
    m.bytesDone = view.bytesDone;
    m.totalBytes = view.totalBytes;
    m.percent = view.percent;
    window.callbacks.transferMonitor(window.callbacks.context, event, &m);
  }

  RzUserInterfaceCallbacks callbacks_{};
};

// One object serves the whole process and is never deleted, so a provider pointer handed to the
// platform stays valid.
CallbackInterface& callbackInterface() {
  static CallbackInterface* provider = new CallbackInterface();  // outlives the unload hook
  return *provider;
}

}  // namespace
}  // namespace razud::diagnostics

// Returns 0 once the chosen provider is in force. The failure returns below come before any
// switch, so the previous provider then stays in place.
RzStatus RzSetUserInterface(int32_t kind, const RzUserInterfaceCallbacks* callbacks) try {
  using namespace razud;
  switch (kind) {
    case RZ_UI_HEADLESS:
      platform::setUserInterface(&platform::headlessInterface());
      return 0;
    case RZ_UI_TERMINAL:
      platform::setUserInterface(&platform::terminalInterface());
      return 0;
    case RZ_UI_CALLBACKS_1:
    case RZ_UI_CALLBACKS: {
      if (callbacks == nullptr) return code::kNullArgument;
      // Only the members of the layout the caller was built with: an older program's
      // structure ends after aboutBox.
      RzUserInterfaceCallbacks copy{};
      copy.context = callbacks->context;
      copy.messageBox = callbacks->messageBox;
      copy.logonDialog = callbacks->logonDialog;
      copy.passwordDialog = callbacks->passwordDialog;
      copy.aboutBox = callbacks->aboutBox;
      // For the older layout these two members are not even read and stay null in the copy, so
      // forms answer kDialogNotShown and no transfer monitor opens.
      if (kind == RZ_UI_CALLBACKS) {
        copy.transferMonitor = callbacks->transferMonitor;
        copy.formDialog = callbacks->formDialog;
      }
      // The old provider may be in use on another thread: switch away before changing it.
      platform::setUserInterface(&platform::headlessInterface());
      diagnostics::callbackInterface().set(copy);
      platform::setUserInterface(&diagnostics::callbackInterface());
      return 0;
    }
    case RZ_UI_WINDOWS: {
      std::string ini = core::settingsFilePath();
      // A missing entry counts as 1, so the windowed interface is refused only when the settings
      // file says 0.
      if (platform::getProfileInt("General", "Windows", 1, ini.c_str()) == 0) {
        return static_cast<RzStatus>(platform::kDialogNotShown);
      }
      platform::UserInterface* windows = platform::windowedInterface(nullptr);
      if (windows == nullptr) return static_cast<RzStatus>(platform::kDialogNotShown);
      platform::setUserInterface(windows);
      return 0;
    }
    default:
      return code::kBadOptions;
  }
} catch (...) {
  // Reports an exception, such as a failed allocation, as a status, so that none unwinds into the
  // calling application.
  return razud::code::kNoBuffers;
}
