// Message boxes and dialogs of the kernel go through this interface. The default provider is
// headless: a message box writes its caption and text to standard error and answers as the
// style's default button would.
#pragma once

#include <cstdint>
#include <string>

namespace razud::platform {

// Message-box style bits (the Windows values, as the DefaultMsgOption setting holds them).
inline constexpr uint32_t kMbOk = 0x0000;
inline constexpr uint32_t kMbOkCancel = 0x0001;
inline constexpr uint32_t kMbYesNo = 0x0004;
inline constexpr uint32_t kMbTypeMask = 0x000F;
inline constexpr uint32_t kMbIconStop = 0x0010;
inline constexpr uint32_t kMbIconWarning = 0x0030;
inline constexpr uint32_t kMbSystemModal = 0x1000;
inline constexpr uint32_t kMbTaskModal = 0x2000;

// Message-box answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual int messageBox(void* owner, const std::string& text, const std::string& caption,
                         uint32_t style) = 0;
};

// The provider in force; never null.
UserInterface& userInterface();
// Installs a provider (null restores the headless default). The caller keeps ownership.
void setUserInterface(UserInterface* provider);

}  // namespace razud::platform
