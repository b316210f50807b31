// The Debug Properties dialog (the spy settings) as a form: eight pages ("Destination", "NA",
// "RA", "QE", "DQ", "DQS", "Comms.", "Misc."), one check box per API table entry with a
// checkbox (its control id and page are the table's), the output file field with its save-as
// choice, and the buttons that check, uncheck and save section Debug of the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms.h"

namespace razud::diagnostics {

// Page ids: those of the API table, and the "Destination" page's own.
inline constexpr uint16_t kSpyPageDestination = 2002;
inline constexpr uint16_t kSpyPageNa = 2003;
inline constexpr uint16_t kSpyPageRa = 2004;
inline constexpr uint16_t kSpyPageDq = 2005;
inline constexpr uint16_t kSpyPageMisc = 2006;
inline constexpr uint16_t kSpyPageQe = 2009;
inline constexpr uint16_t kSpyPageComms = 2010;
inline constexpr uint16_t kSpyPageDqs = 2011;

// Control ids of the dialog's own controls (the check boxes of the entries carry the table's).
inline constexpr uint16_t kSpySave = 1001;          // "&Save Settings"
inline constexpr uint16_t kSpyExit = 1002;          // "E&xit"
inline constexpr uint16_t kSpyCheckAll = 1003;      // "Check &All"
inline constexpr uint16_t kSpyUncheckAll = 1004;    // "&Uncheck All"
inline constexpr uint16_t kSpyChoose = 1005;        // "&Choose ..."
inline constexpr uint16_t kSpyFileSpec = 1006;      // "Monitor Output Filespec:" field
inline constexpr uint16_t kSpyOverwrite = 1007;     // "Overwrite the existing file contents."
inline constexpr uint16_t kSpyDisplayErrors = 1008; // "Display Errors"
inline constexpr uint16_t kSpyCheckGroup = 1009;    // "On All Tabs" / "On This Tab"
inline constexpr uint16_t kSpyGeneralGroup = 1010;  // "General Options"
inline constexpr uint16_t kSpyMonitorComms = 8004;  // "Show Comms Monitor Window"

inline constexpr size_t kSpyFileSpecLimit = 63;

// String 54 of the kernel's string table, filled with "check" or "uncheck".
inline constexpr const char* kSpyConfirmAll =
    "You have selected to %s each item in every tab, excluding\n"
    "the comms monitor flag on the 'Comms.' sheet.   Continue?";

class SpySettingsForm final : public platform::Form {
 public:
  // Opens on the first page with the spy settings of this process: FileSpec, FileMode, every
  // entry's flag, and "Display Errors" from bit 0 of DisplayErrors. Save writes to iniPath.
  explicit SpySettingsForm(std::string iniPath);

  platform::FormKind kind() const override { return platform::FormKind::kSpySettings; }
  std::string caption() const override { return "Debug Properties"; }
  int width() const override;
  int height() const override;
  std::vector<platform::FormPage> pages() const override;
  uint16_t currentPage() const override { return page_; }
  void selectPage(uint16_t pageId) override;
  std::vector<platform::FormControl> controls() const override;
  uint16_t initialFocus() const override { return kSpyFileSpec; }
  void setText(uint16_t id, const std::string& text) override;
  void setChecked(uint16_t id, bool checked) override;
  int press(uint16_t id, platform::FormHost& host) override;
  int closeResult() const override { return 0; }

  // State, for providers that keep controls of their own and for tests.
  bool checked(uint16_t id) const;
  std::string fileSpec() const { return fileSpec_; }
  std::string groupCaption() const;

 private:
  struct Box {
    uint16_t id;
    uint16_t page;
    size_t row;  // API table row; kNoRow for "Display Errors"
    std::string label;
    bool checked;
  };
  static constexpr size_t kNoRow = static_cast<size_t>(-1);
  void setAll(bool checked, bool everyPage);
  bool save();  // false when the settings file could not be written
  Box* box(uint16_t id);
  const Box* box(uint16_t id) const;

  std::string iniPath_;
  uint16_t page_ = kSpyPageDestination;
  std::string fileSpec_;
  bool overwrite_ = false;
  std::vector<Box> boxes_;
};

}  // namespace razud::diagnostics
