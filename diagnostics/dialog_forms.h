// The logon, database password and About dialogs as forms (platform/forms.h), built from the
// same requests the text providers get.
#pragma once

#include <string>

#include "platform/forms.h"
#include "platform/user_interface.h"

namespace razud::diagnostics {

// Control ids. OK and Cancel carry the message-box answers' numbers, as dialogs do.
inline constexpr uint16_t kDialogOkButton = 1;
inline constexpr uint16_t kDialogCancelButton = 2;
inline constexpr uint16_t kLogonUserField = 1101;
inline constexpr uint16_t kLogonPasswordField = 1102;
inline constexpr uint16_t kPasswordField = 1102;
inline constexpr uint16_t kAboutList = 1201;  // the list of the page showing (one per page)

// Both fields take fieldLimit (16) characters; the answer keeps the first 15 of each.
class LogonForm final : public platform::Form {
 public:
  explicit LogonForm(platform::LogonDialogRequest request);
  platform::FormKind kind() const override { return platform::FormKind::kLogon; }
  std::string caption() const override { return request_.windowTitle; }
  int width() const override { return 360; }
  int height() const override { return 200; }
  std::vector<platform::FormControl> controls() const override;
  uint16_t initialFocus() const override { return kLogonUserField; }
  void setText(uint16_t id, const std::string& text) override;
  int press(uint16_t id, platform::FormHost& host) override;
  int closeResult() const override { return platform::kDialogCancelled; }

  platform::LogonDialogAnswer answer() const;  // what OK copies back

 private:
  platform::LogonDialogRequest request_;
  std::string user_;
  std::string password_;
};

// One masked field of fieldLimit (16) characters; the answer keeps the first 15 typed.
class PasswordForm final : public platform::Form {
 public:
  explicit PasswordForm(platform::PasswordDialogRequest request);
  platform::FormKind kind() const override { return platform::FormKind::kDatabasePassword; }
  std::string caption() const override { return request_.windowTitle; }
  int width() const override { return 400; }
  int height() const override { return 200; }
  bool fixedPitch() const override { return true; }
  std::vector<platform::FormControl> controls() const override;
  uint16_t initialFocus() const override { return kPasswordField; }
  void setText(uint16_t id, const std::string& text) override;
  int press(uint16_t id, platform::FormHost& host) override;
  int closeResult() const override { return platform::kDialogCancelled; }

  std::string answer() const;

 private:
  platform::PasswordDialogRequest request_;
  std::string password_;
};

// The About box: its four pages, opened on the first; OK or the close command end it with 0.
class AboutForm final : public platform::Form {
 public:
  explicit AboutForm(platform::AboutBoxContent content);
  platform::FormKind kind() const override { return platform::FormKind::kAbout; }
  std::string caption() const override { return content_.caption; }
  int width() const override { return 540; }
  int height() const override { return 400; }
  std::vector<platform::FormPage> pages() const override;
  uint16_t currentPage() const override { return page_; }
  void selectPage(uint16_t pageId) override;
  std::vector<platform::FormControl> controls() const override;
  uint16_t initialFocus() const override { return kDialogOkButton; }
  int press(uint16_t id, platform::FormHost& host) override;
  int closeResult() const override { return platform::kDialogOk; }

 private:
  platform::AboutBoxContent content_;
  uint16_t page_ = 0;
};

}  // namespace razud::diagnostics
