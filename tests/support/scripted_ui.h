// Scripted answers to the kernel's message boxes and dialogs, installed the way an application
// installs its own provider (RzSetUserInterface), and a record of what was shown.
#pragma once

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "razud32/diagnostics.h"

namespace razud::testing {

// Plays the user for the kernel's message boxes and dialogs. The constructor registers static
// callbacks with this object as their context, and each callback finds its way back through that
// context, records what it was shown and returns a scripted result. A test queues answers before
// the kernel asks, then reads the records afterwards. One mutex covers the queue and the records,
// so callbacks may come from other threads than the test's. The object must stay at its address
// while registered, hence no copying.
class ScriptedUi {
 public:
  struct Box {
    std::string text, caption;
    uint32_t style;
  };
  struct DialogAnswer {
    int32_t result = 0;  // 0 OK, 100 cancel, 13 not shown
    std::string user;
    std::string password;
  };
  struct ShownDialog {
    std::string windowTitle, logonTitle, userNameTitle, passwordTitle, database;
    std::string user, password;  // contents the fields were opened with
    uint32_t fieldLimit = 0;
  };
  struct ShownAbout {
    std::string caption;
    std::vector<std::string> labels, pages;
  };

  ScriptedUi() {
    RzUserInterfaceCallbacks callbacks{};
    callbacks.context = this;
    callbacks.messageBox = &ScriptedUi::onMessageBox;
    callbacks.logonDialog = &ScriptedUi::onLogon;
    callbacks.passwordDialog = &ScriptedUi::onPassword;
    callbacks.aboutBox = &ScriptedUi::onAbout;
    RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks);
  }
  // Runs before the members are destroyed, so the headless provider is in place while the mutex
  // and records still exist.
  ~ScriptedUi() { RzSetUserInterface(RZ_UI_HEADLESS, nullptr); }
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  // Answers for the next dialogs, in order; with none left a dialog is cancelled.
  void answer(DialogAnswer a) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(a));
  }
  void answerOk(const std::string& user, const std::string& password) {
    answer({0, user, password});
  }

  // Returns a copy made under the lock, so the caller can go through it while further boxes are
  // recorded.
  std::vector<Box> boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }
  std::vector<ShownDialog> dialogs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogs_;
  }
  std::vector<ShownAbout> abouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return abouts_;
  }
  int32_t aboutResult = 0;

 private:
  // A null text is recorded as empty, since a std::string must not be built from a null pointer.
  static std::string str(const char* p) { return p != nullptr ? p : ""; }

  static int32_t onMessageBox(void* context, const char* text, const char* caption, uint32_t style) {
    auto* self = static_cast<ScriptedUi*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->boxes_.push_back({str(text), str(caption), style});
    return 1;
  }

  // Serves both the logon and the password dialog, so they share one queue of answers and one list
  // of records, in the order shown.
  static int32_t dialog(void* context, RzDialogFields* fields) {
    auto* self = static_cast<ScriptedUi*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ShownDialog shown;
    shown.windowTitle = str(fields->windowTitle);
    shown.logonTitle = str(fields->logonTitle);
    shown.userNameTitle = str(fields->userNameTitle);
    shown.passwordTitle = str(fields->passwordTitle);
    shown.database = str(fields->database);
    // The length is bounded by the array, so a field filled to its last byte without a terminator
    // is still read correctly.
    shown.user = std::string(fields->user, ::strnlen(fields->user, sizeof fields->user));
    shown.password = std::string(fields->password, ::strnlen(fields->password, sizeof fields->password));
    shown.fieldLimit = fields->fieldLimit;
    // Recorded before the answer is chosen, so cancelled dialogs show up in dialogs() too.
    self->dialogs_.push_back(shown);
    if (self->answers_.empty()) return 100;
    DialogAnswer a = self->answers_.front();
    self->answers_.pop_front();
    // An answer other than OK is used up but leaves the fields as the kernel filled them.
    if (a.result != 0) return a.result;
    // What a field of fieldLimit characters lets the user type.
    std::memset(fields->user, 0, sizeof fields->user);
    std::memset(fields->password, 0, sizeof fields->password);
    // Cut at the field limit: with a limit of 8, a 10-character name arrives as its first 8. The
    // clearing above ends a shorter answer with zeros and removes the old contents.
    std::memcpy(fields->user, a.user.data(), std::min<size_t>(a.user.size(), fields->fieldLimit));
    std::memcpy(fields->password, a.password.data(),
                std::min<size_t>(a.password.size(), fields->fieldLimit));
    return 0;
  }
  static int32_t onLogon(void* context, RzDialogFields* fields) { return dialog(context, fields); }
  static int32_t onPassword(void* context, RzDialogFields* fields) { return dialog(context, fields); }

  static int32_t onAbout(void* context, const char* caption, int32_t count, const char* const* labels,
                         const char* const* pages) {
    auto* self = static_cast<ScriptedUi*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ShownAbout shown;
    shown.caption = str(caption);
    for (int32_t i = 0; i < count; ++i) {
      // Labels and pages are parallel arrays of count entries, so equal indexes in the record
      // belong together.
      shown.labels.push_back(str(labels[i]));
      shown.pages.push_back(str(pages[i]));
    }
    self->abouts_.push_back(shown);
    return self->aboutResult;
  }

  mutable std::mutex mutex_;
  std::deque<DialogAnswer> answers_;
  std::vector<Box> boxes_;
  std::vector<ShownDialog> dialogs_;
  std::vector<ShownAbout> abouts_;
};

}  // namespace razud::testing
