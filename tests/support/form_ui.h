// A provider that draws forms the way a windowed one does, for tests: a dialog is handed to a
// script (which types and presses as a user would), and a window records what it showed at
// every refresh. Installed for the lifetime of the object.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/user_interface.h"

namespace razud::testing {

class FormUi final : public platform::UserInterface, public platform::FormHost {
 public:
  // The user's part of one dialog: gets the form and the host, returns the dialog's result.
  using Script = std::function<int(platform::Form&, platform::FormHost&)>;
  // What a window showed at one moment.
  struct Snapshot {
    void* window;
    std::string caption;
    std::vector<platform::FormControl> controls;
    std::string text(uint16_t id) const {
      const platform::FormControl* c = platform::findControl(controls, id);
      return c != nullptr ? c->text : std::string();
    }
    int value(uint16_t id) const {
      const platform::FormControl* c = platform::findControl(controls, id);
      return c != nullptr ? c->value : -100;
    }
  };

  FormUi() { platform::setUserInterface(this); }
  ~FormUi() override { platform::setUserInterface(nullptr); }
  FormUi(const FormUi&) = delete;
  FormUi& operator=(const FormUi&) = delete;

  void onDialog(Script script) { scripts_.push_back(std::move(script)); }
  // Answers of message boxes (kIdYes, ...), in order; kIdNo when none is left.
  void answerBoxes(std::vector<int> answers) { answers_.assign(answers.begin(), answers.end()); }
  // The name the save-as chooser gives (empty: cancelled).
  std::string chosenFile;

  std::vector<platform::FormKind> shownKinds;
  std::vector<std::string> boxTexts;
  std::vector<platform::FileChoice> choices;

  std::vector<Snapshot> snapshots() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshots_;
  }
  int openWindows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }
  // Closes a window as its user would; later updates find it gone.
  void closeByHand(void* window) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Window& w : windows_) {
      if (&w == window) w.alive = false;
    }
  }

  // UserInterface
  int messageBox(void*, const std::string& text, const std::string&, uint32_t) override {
    boxTexts.push_back(text);
    if (answers_.empty()) return platform::kIdNo;
    int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  int runForm(void*, platform::Form& form) override {
    shownKinds.push_back(form.kind());
    if (scripts_.empty()) return form.closeResult();
    Script s = std::move(scripts_.front());
    scripts_.pop_front();
    return s(form, *this);
  }
  void* openFormWindow(platform::Form& form) override {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.push_back(Window{&form, true});
    ++open_;
    record(&windows_.back());
    return &windows_.back();
  }
  void refreshFormWindow(void* window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    record(static_cast<Window*>(window));
  }
  bool formWindowAlive(void* window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<Window*>(window)->alive;
  }
  void closeFormWindow(void*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
  }

  // FormHost
  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    return messageBox(nullptr, text, caption, style);
  }
  bool chooseSaveFile(const platform::FileChoice& choice, std::string* chosen) override {
    choices.push_back(choice);
    if (chosenFile.empty()) return false;
    *chosen = chosenFile;
    return true;
  }

 private:
  struct Window {
    platform::Form* form;
    bool alive;
  };
  void record(Window* w) {
    snapshots_.push_back(Snapshot{w, w->form->caption(), w->form->controls()});
  }

  mutable std::mutex mutex_;
  std::deque<Script> scripts_;
  std::deque<int> answers_;
  std::deque<Window> windows_;  // stable addresses
  std::vector<Snapshot> snapshots_;
  int open_ = 0;
};

}  // namespace razud::testing
