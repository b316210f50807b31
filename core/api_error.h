// The one error routine through which every kernel error is recorded and, when the
// DisplayErrors setting asks for it, shown.
#pragma once

#include <cstdint>
#include <string>

// Stores code in *status; with bit 0 of DisplayErrors set, shows the error.
void SetApiError(uint32_t code, uint32_t* status);

namespace razud::core {

// Shows error code with the message-box style word. Installed by the layer that owns message
// display; until then errors are shown with their text from section Messages.
using ErrorPresenter = void (*)(uint32_t code, uint16_t style);
void setErrorPresenter(ErrorPresenter presenter);

// The text of code from section Messages of the settings file, or empty.
std::string messageFromSettings(uint32_t code);

}  // namespace razud::core
