/*
 * Describes the logon, password and About dialogs as lists of controls that a user-interface
 * provider can draw. Each form holds the current state: controls() builds a fresh list from it,
 * setText or selectPage changes it, and press turns a button into a dialog result or keeps the
 * form open. For the two entry dialogs, answer() then gives the text to hand back. Coordinates are
 * fixed numbers, apart from the buttons, which are placed from the form's width.
 */
#include "diagnostics/dialog_forms.h"

#include <utility>

namespace razud::diagnostics {
namespace {

using platform::ControlKind;
using platform::FormControl;

constexpr size_t kKept = 15;  // of the 16 characters a field takes, the first 15 are kept

// Page 0, the default, is used for controls that belong to no particular page.
FormControl make(uint16_t id, ControlKind kind, std::string text, int x, int y, int w, int h,
                 uint16_t page = 0) {
  FormControl c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.page = page;
  c.x = x;
  c.y = y;
  c.width = w;
  c.height = h;
  return c;
}

FormControl field(uint16_t id, const std::string& text, size_t limit, bool masked, int x, int y) {
  FormControl c = make(id, ControlKind::kEdit, text, x, y, 200, 24);
  c.limit = limit;
  c.masked = masked;
  return c;
}

// Places two 90-pixel buttons around the middle with a gap of 20. On a form 360 wide, OK covers 80
// to 170 and Cancel 190 to 280.
void okCancel(std::vector<FormControl>* out, int width, int y) {
  FormControl ok = make(kDialogOkButton, ControlKind::kButton, "OK", width / 2 - 100, y, 90, 30);
  ok.isDefault = true;
  FormControl cancel = make(kDialogCancelButton, ControlKind::kButton, "&Cancel", width / 2 + 10,
                            y, 90, 30);
  cancel.isCancel = true;
  out->push_back(ok);
  out->push_back(cancel);
}

// A limit of 0 means that the text is not cut.
std::string limited(const std::string& text, size_t limit) {
  return limit != 0 && text.size() > limit ? text.substr(0, limit) : text;
}

}  // namespace

// --- logon -------------------------------------------------------------------------------------

LogonForm::LogonForm(platform::LogonDialogRequest request) : request_(std::move(request)) {
  // The parameter has been moved from by now, so the values must be read from request_.
  user_ = limited(request_.user, request_.fieldLimit);
  password_ = limited(request_.password, request_.fieldLimit);
}

std::vector<FormControl> LogonForm::controls() const {
  std::vector<FormControl> out;
  // Group and labels carry id 0 because nothing refers to them later; only the fields and buttons
  // need ids for setText and press.
  out.push_back(make(0, ControlKind::kGroup, "Logon", 8, 8, 344, 140));
  out.push_back(make(0, ControlKind::kLabel, request_.logonTitle, 20, 30, 320, 18));
  out.push_back(make(0, ControlKind::kLabel, request_.userNameTitle, 20, 66, 104, 18));
  out.push_back(field(kLogonUserField, user_, request_.fieldLimit, false, 130, 62));
  out.push_back(make(0, ControlKind::kLabel, request_.passwordTitle, 20, 104, 104, 18));
  out.push_back(field(kLogonPasswordField, password_, request_.fieldLimit, true, 130, 100));
  okCancel(&out, width(), 160);
  return out;
}

// The limit is applied here as well as in the constructor, so text from a provider that doesn't
// enforce it is still cut. Other ids are ignored.
void LogonForm::setText(uint16_t id, const std::string& text) {
  if (id == kLogonUserField) user_ = limited(text, request_.fieldLimit);
  if (id == kLogonPasswordField) password_ = limited(text, request_.fieldLimit);
}

// kFormStays keeps the dialog open for any id that is not one of the two buttons.
int LogonForm::press(uint16_t id, platform::FormHost&) {
  if (id == kDialogOkButton) return platform::kDialogOk;
  if (id == kDialogCancelButton) return platform::kDialogCancelled;
  return platform::kFormStays;
}

platform::LogonDialogAnswer LogonForm::answer() const {
  // The cut to kKept happens only in the answer; the field goes on showing all that was entered.
  // With a limit of 16, a 16-character password is shown whole but returned without its last
  // character.
  return platform::LogonDialogAnswer{user_.substr(0, kKept), password_.substr(0, kKept)};
}

// --- database password -------------------------------------------------------------------------

PasswordForm::PasswordForm(platform::PasswordDialogRequest request) : request_(std::move(request)) {
  // The initial password is cut to the field's limit, just as later input is in setText.
  password_ = limited(request_.initial, request_.fieldLimit);
}

std::vector<FormControl> PasswordForm::controls() const {
  std::vector<FormControl> out;
  out.push_back(make(0, ControlKind::kGroup, "", 8, 8, 384, 140));
  out.push_back(make(0, ControlKind::kLabel, request_.logonTitle, 20, 30, 360, 18));
  out.push_back(make(0, ControlKind::kLabel, request_.database, 20, 58, 360, 18));
  out.push_back(make(0, ControlKind::kLabel, request_.passwordTitle, 20, 104, 104, 18));
  out.push_back(field(kPasswordField, password_, request_.fieldLimit, true, 130, 100));
  okCancel(&out, width(), 160);
  return out;
}

void PasswordForm::setText(uint16_t id, const std::string& text) {
  if (id == kPasswordField) password_ = limited(text, request_.fieldLimit);
}

int PasswordForm::press(uint16_t id, platform::FormHost&) {
  if (id == kDialogOkButton) return platform::kDialogOk;
  if (id == kDialogCancelButton) return platform::kDialogCancelled;
  return platform::kFormStays;
}

// Returns at most kKept characters, the same rule as for the logon fields.
std::string PasswordForm::answer() const { return password_.substr(0, kKept); }

// --- About -------------------------------------------------------------------------------------

AboutForm::AboutForm(platform::AboutBoxContent content) : content_(std::move(content)) {
  // The first page starts out selected; without pages, page_ keeps its default.
  if (!content_.pages.empty()) page_ = content_.pages.front().id;
}

std::vector<platform::FormPage> AboutForm::pages() const {
  std::vector<platform::FormPage> pages;
  for (const platform::AboutPage& p : content_.pages) pages.push_back({p.id, p.label});
  return pages;
}

// An id that matches no page leaves the selection unchanged.
void AboutForm::selectPage(uint16_t pageId) {
  for (const platform::AboutPage& p : content_.pages) {
    if (p.id == pageId) page_ = pageId;
  }
}

// Returns the controls of all pages at once, each marked with its page id, whichever page is
// selected. The OK button has page 0 because it is shared.
std::vector<FormControl> AboutForm::controls() const {
  std::vector<FormControl> out;
  for (const platform::AboutPage& p : content_.pages) {
    if (p.id == 1020) {
      // The caller's title, the kernel's copyright, and the caller's text below a rule.
      int y = 56;
      bool ruled = false;
      for (const std::string& row : p.rows) {
        if (row.empty() && !ruled) {
          out.push_back(make(0, ControlKind::kRule, "", 20, y + 8, 500, 2, p.id));
          y += 24;
          ruled = true;
          continue;
        }
        out.push_back(make(0, ControlKind::kLabel, row, 20, y, 500, 18, p.id));
        y += 24;
      }
      continue;
    }
    FormControl list = make(kAboutList, ControlKind::kList, "", 12, 44, 516, 300, p.id);
    if (p.id == 1025) list.columns = {"Location", "Contact"};
    if (p.id == 1030) list.columns = {"Object", "Description"};
    if (p.id == 1040) list.columns = {"Type", "Description"};
    // Joins the headings in the same form as a row, so that a row repeating them is dropped below.
    // On the support page this removes "Location\tContact", which the columns already show.
    std::string heading = list.columns.size() == 2 ? list.columns[0] + "\t" + list.columns[1] : "";
    for (const std::string& row : p.rows) {
      if (row != heading) list.rows.push_back(row);
    }
    out.push_back(std::move(list));
  }
  FormControl ok = make(kDialogOkButton, ControlKind::kButton, "OK", width() / 2 - 45, 356, 90, 30);
  // As the only button, OK takes both the default and the cancel role, so either way of leaving
  // gives kDialogOk through press.
  ok.isDefault = true;
  ok.isCancel = true;
  out.push_back(ok);
  return out;
}

int AboutForm::press(uint16_t id, platform::FormHost&) {
  return id == kDialogOkButton ? platform::kDialogOk : platform::kFormStays;
}

}  // namespace razud::diagnostics
