#include "platform/user_interface.h"

#include <atomic>
#include <cstdio>

namespace razud::platform {
namespace {

class HeadlessInterface final : public UserInterface {
 public:
  int messageBox(void*, const std::string& text, const std::string& caption,
                 uint32_t style) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    switch (style & kMbTypeMask) {
      case kMbYesNo:
        return kIdNo;
      case kMbOkCancel:
        return kIdCancel;
      default:
        return kIdOk;
    }
  }
};

HeadlessInterface headless;
std::atomic<UserInterface*> current{nullptr};

}  // namespace

UserInterface& userInterface() {
  UserInterface* p = current.load(std::memory_order_acquire);
  return p != nullptr ? *p : headless;
}

void setUserInterface(UserInterface* provider) { current.store(provider, std::memory_order_release); }

}  // namespace razud::platform
