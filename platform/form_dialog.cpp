#include "platform/form_dialog.h"

namespace razud::platform {

bool attachFormDialog(void*, Form&) { return false; }

bool formDialogMessage(void*, uint32_t, uintptr_t, intptr_t, intptr_t*) { return false; }

void detachFormDialog(void*) {}

}  // namespace razud::platform
