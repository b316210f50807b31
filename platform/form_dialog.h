// A form drawn into a dialog window that a caller runs with one of the kernel's dialog
// procedures (DebugDlgProc, for the Debug Properties template of RAZUD32.DLL). Only the
// Windows build has such windows; elsewhere attachFormDialog answers false and the kernel's
// procedure works on the form alone.
#pragma once

#include <cstdint>

#include "platform/forms.h"

namespace razud::platform {

// At WM_INITDIALOG: builds the form's controls in dialog. True when the form is drawn there;
// then every later message goes to formDialogMessage and WM_DESTROY to detachFormDialog.
bool attachFormDialog(void* dialog, Form& form);
// True when it handled the message, with *result the procedure's answer. A button whose press
// ends the form ends the dialog (EndDialog) with the form's result.
bool formDialogMessage(void* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                       intptr_t* result);
void detachFormDialog(void* dialog);

}  // namespace razud::platform
