// The entry point of the windowed provider library librazud32-x11.so, which the kernel loads at
// run time (the kernel itself links no window library).
#pragma once

#include <cstddef>

namespace razud::platform {
class UserInterface;
}

// Opens the display named by display (null: DISPLAY) and returns the provider, or null with the
// reason in why (cut to whySize - 1 characters and terminated).
extern "C" razud::platform::UserInterface* RzX11Interface(const char* display, char* why,
                                                          size_t whySize);
inline constexpr const char* kRzX11EntryName = "RzX11Interface";
inline constexpr const char* kRzX11LibraryName = "librazud32-x11.so";
