// The kernel's dialogs and monitor windows drawn with the system's own windows, from the
// templates in RAZUD32.DLL's resources. It is the provider in force on a desktop that can show
// windows; elsewhere each call behaves as the headless provider does.
#pragma once

#include "platform/user_interface.h"

namespace razud::platform::win32 {

UserInterface& nativeInterface();

}  // namespace razud::platform::win32
