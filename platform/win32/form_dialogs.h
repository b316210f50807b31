// A form (platform/forms.h) drawn in a dialog window with the system's own controls: one native
// control per form control at the form's place (static texts, group boxes, rules, check boxes,
// edit fields, push buttons, list views, progress bars), a tab strip when the form has pages;
// typing, clicks and page changes go to the form, and the controls are redrawn from it after
// each. Used for forms run modally (runForm) and for a dialog the caller runs from the kernel's
// template with the kernel's dialog procedure (DebugDlgProc).
#pragma once

#include <cstdint>
#include <string>

#include "platform/form_dialog.h"
#include "platform/forms.h"

namespace razud::platform::win32 {

// The answers of a form's questions while a button is pressed, over the dialog: message boxes
// (MessageBoxA) and the save-as chooser (GetSaveFileNameA).
class NativeFormHost final : public FormHost {
 public:
  explicit NativeFormHost(void* dialog) : dialog_(dialog) {}
  int messageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  bool chooseSaveFile(const FileChoice& choice, std::string* chosen) override;

 private:
  void* dialog_;
};

// Runs form modally over owner (dialog template name: a template of the kernel's resources, or
// null for a blank one). The form's result; kDialogNotShown when the dialog cannot be made.
int runFormDialog(void* owner, Form& form, const char* templateName);

// For a dialog procedure of the kernel's own: attachFormDialog, formDialogMessage and
// detachFormDialog of platform/form_dialog.h.

}  // namespace razud::platform::win32
