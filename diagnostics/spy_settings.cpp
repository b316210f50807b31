/*
 * Holds the state of the trace settings form and lays out its controls. The constructor copies the
 * output file choice and the flags of the API table into the form, and typing, ticking and the
 * check-all buttons change those copies alone. Controls are rebuilt from the copies on each
 * request, so a change shows up the next time they are asked for. Saving pushes the copies back
 * into the table and the live trace destination, then writes the settings file. Boxes refer to
 * table rows by index, so the table must keep its order while a form exists.
 */
#include "diagnostics/spy_settings.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/api_table.h"
#include "core/settings.h"
#include "platform/profile.h"
#include "platform/user_interface.h"

namespace razud::diagnostics {
namespace {

using platform::ControlKind;
using platform::FormControl;

constexpr int kWidth = 584;
constexpr int kHeight = 420;
constexpr int kColumnWidth = 170;
constexpr int kRowHeight = 20;
constexpr int kBoxTop = 68;

// One tab and the sentence shown at its top. A page's position in kPages also selects its counter
// when the boxes are laid out.
struct PageText {
  uint16_t id;
  const char* label;
  const char* explanation;
};

// In the order the property sheet adds them.
constexpr PageText kPages[] = {
    {kSpyPageDestination, "Destination", "Where the spy program writes its trace."},
    {kSpyPageNa, "NA", "Trace these Network Access functions."},
    {kSpyPageRa, "RA", "Trace these database functions.   * Functions for relational databases only."},
    {kSpyPageQe, "QE", "Trace these relational functions."},
    {kSpyPageDq, "DQ", "Trace these data query functions."},
    {kSpyPageDqs, "DQS", "Trace these data query search functions."},
    {kSpyPageComms, "Comms.", "Switches of the communications layer."},
    {kSpyPageMisc, "Misc.", "Trace these other functions."},
};

bool startsWith(const char* name, const char* prefix) {
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// The label of an entry's check box: the name without its family prefix (the "QE" page shows
// full names), an asterisk on the relational-only "RA" functions, words on the "Comms." page.
std::string boxLabel(const core::ApiEntry& e) {
  static const std::pair<const char*, const char*> kComms[] = {
      {"DataCompression", "Data Compression"},
      {"PacketDriver", "Packet Driver"},
      {"TimeComms", "Time Comms"},
      {"MonitorComms", "Show Comms Monitor Window"},
  };
  // These are matched by whole name before any prefix is cut, and a match skips the remaining
  // rules.
  for (const auto& [name, label] : kComms) {
    if (std::strcmp(e.name, name) == 0) return label;
  }
  if (e.page == kSpyPageQe) return e.name;
  const char* name = e.name;
  // Longer prefixes stand before "dq"; otherwise a name starting with "dqs" would keep a stray
  // "s". The loop stops after one cut, and a name with none of the prefixes stays whole.
  for (const char* prefix : {"na_", "ra_", "dqs", "dq_", "dq"}) {
    if (startsWith(name, prefix)) {
      name += std::strlen(prefix);
      break;
    }
  }
  std::string label = name;
  if (e.page == kSpyPageRa) {
    for (const char* starred : {"ExecDBCmd", "LogControl", "LogIndexChanges", "LogTransEvent",
                                "OpenTransLog"}) {
      // For example "ra_LogControl" has become "LogControl" by now and ends as "LogControl *".
      if (label == starred) label += " *";
    }
  }
  return label;
}

// Fills the fields shared by all controls; limit, checked and isCancel keep their defaults until
// the caller sets them.
FormControl make(uint16_t id, ControlKind kind, std::string text, uint16_t page, int x, int y,
                 int w, int h) {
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

}  // namespace

SpySettingsForm::SpySettingsForm(std::string iniPath) : iniPath_(std::move(iniPath)) {
  fileSpec_ = core::spyFileSpec().substr(0, kSpyFileSpecLimit);
  overwrite_ = core::spyFileMode() != 0;
  std::span<core::ApiEntry> rows = core::apiTable();
  for (size_t i = 0; i < rows.size(); ++i) {
    const core::ApiEntry& e = rows[i];
    // Entries without a check box or page get no box, but save still writes their flags.
    if (e.checkbox == 0 || e.page == 0) continue;
    // The row index i ties the box to its table entry, which is how save finds the flag to set.
    boxes_.push_back(Box{e.checkbox, e.page, i, boxLabel(e), e.spyFlag != 0});
  }
  // Only the lowest bit of the setting decides the box.
  bool displayErrors = (core::generalSetting(core::GeneralKey::kDisplayErrors) & 1u) != 0;
  // This box has no table entry; kNoRow makes save pass over it.
  boxes_.push_back(Box{kSpyDisplayErrors, kSpyPageComms, kNoRow, "Display Errors", displayErrors});
}

int SpySettingsForm::width() const { return kWidth; }
int SpySettingsForm::height() const { return kHeight; }

std::vector<platform::FormPage> SpySettingsForm::pages() const {
  std::vector<platform::FormPage> pages;
  for (const PageText& p : kPages) pages.push_back({p.id, p.label});
  return pages;
}

void SpySettingsForm::selectPage(uint16_t pageId) {
  for (const PageText& p : kPages) {
    // An id that is not in kPages leaves the current page as it was.
    if (p.id == pageId) page_ = pageId;
  }
}

std::string SpySettingsForm::groupCaption() const {
  return page_ == kSpyPageDestination ? "On All Tabs" : "On This Tab";
}

SpySettingsForm::Box* SpySettingsForm::box(uint16_t id) {
  for (Box& b : boxes_) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

const SpySettingsForm::Box* SpySettingsForm::box(uint16_t id) const {
  // The cast lets both versions share one search; that search changes nothing, so the const
  // promise holds.
  return const_cast<SpySettingsForm*>(this)->box(id);
}

// The overwrite switch lives outside boxes_ and is tested first. An unknown id reads as unchecked.
bool SpySettingsForm::checked(uint16_t id) const {
  if (id == kSpyOverwrite) return overwrite_;
  const Box* b = box(id);
  return b != nullptr && b->checked;
}

// Returns the controls of all pages at once, each tagged with its page; page 0 marks those that
// belong to no single page. Id 0 is given to captions and rules.
std::vector<FormControl> SpySettingsForm::controls() const {
  std::vector<FormControl> out;
  for (const PageText& p : kPages) {
    out.push_back(make(0, ControlKind::kLabel, p.explanation, p.id, 16, 44, 552, 18));
  }
  // Destination.
  out.push_back(make(0, ControlKind::kLabel, "Monitor Output Filespec:", kSpyPageDestination, 16,
                     72, 220, 18));
  FormControl field = make(kSpyFileSpec, ControlKind::kEdit, fileSpec_, kSpyPageDestination, 16,
                           94, 440, 24);
  field.limit = kSpyFileSpecLimit;
  out.push_back(field);
  out.push_back(make(kSpyChoose, ControlKind::kButton, "&Choose ...", kSpyPageDestination, 468,
                     92, 100, 28));
  out.push_back(make(0, ControlKind::kGroup, "Monitor Output File Options", kSpyPageDestination,
                     16, 140, 552, 120));
  out.push_back(make(0, ControlKind::kLabel,
                     "When checked, the output file is emptied when the kernel starts.",
                     kSpyPageDestination, 30, 166, 480, 18));
  FormControl overwrite = make(kSpyOverwrite, ControlKind::kCheckbox,
                               "Overwrite the existing file contents.", kSpyPageDestination, 30,
                               200, 400, 20);
  overwrite.checked = overwrite_;
  out.push_back(overwrite);

  // The entries' pages: three columns; "Comms." one column, the monitor switch below a rule.
  size_t perPage[8] = {};
  for (const Box& b : boxes_) {
    // The position is a placeholder, set in one of the two branches below.
    FormControl c = make(b.id, ControlKind::kCheckbox, b.label, b.page, 0, 0, kColumnWidth - 6, 18);
    c.checked = b.checked;
    if (b.page == kSpyPageComms) {
      int y = kBoxTop;
      if (b.id == kSpyMonitorComms) {
        // With the top at 68, the ordinary switches sit at 68, 92 and 116, the rule at 144, the
        // monitor switch at 156 and "Display Errors" at 196. A fourth ordinary switch would land
        // at 140 and run into the rule.
        out.push_back(make(0, ControlKind::kRule, "", kSpyPageComms, 16, kBoxTop + 3 * 24 + 4, 552, 2));
        y = kBoxTop + 3 * 24 + 16;
      } else if (b.id == kSpyDisplayErrors) {
        y = kBoxTop + 3 * 24 + 56;
      } else {
        // 6 is the position of the "Comms." page in kPages, so reordering that list means changing
        // this number.
        size_t& n = perPage[6];
        y = kBoxTop + static_cast<int>(n++) * 24;
      }
      c.x = 16;
      c.y = y;
      c.width = 300;
    } else {
      size_t slot = 0;
      for (size_t i = 0; i < 8; ++i) {
        if (kPages[i].id == b.page) slot = i;
      }
      size_t n = perPage[slot]++;
      size_t rowsPerColumn = 0;
      for (const Box& other : boxes_) rowsPerColumn += other.page == b.page ? 1 : 0;
      // Rounds up to fill three columns downwards: 20 boxes give 22 / 3 = 7 rows, and box 15,
      // counted from 0, goes to column 2, row 1, at x 356 and y 88. The box being placed counts
      // itself, so the divisor is at least 1.
      rowsPerColumn = (rowsPerColumn + 2) / 3;
      c.x = 16 + static_cast<int>(n / rowsPerColumn) * kColumnWidth;
      c.y = kBoxTop + static_cast<int>(n % rowsPerColumn) * kRowHeight;
    }
    out.push_back(c);
  }

  // Below the pages.
  out.push_back(make(kSpyGeneralGroup, ControlKind::kGroup, "General Options", 0, 8, 336, 280, 72));
  out.push_back(make(kSpySave, ControlKind::kButton, "&Save Settings", 0, 20, 360, 124, 30));
  FormControl exit = make(kSpyExit, ControlKind::kButton, "E&xit", 0, 152, 360, 124, 30);
  exit.isCancel = true;
  out.push_back(exit);
  // The caption follows the current page, because the two buttons below reach further on the
  // Destination page.
  out.push_back(make(kSpyCheckGroup, ControlKind::kGroup, groupCaption(), 0, 296, 336, 280, 72));
  out.push_back(make(kSpyCheckAll, ControlKind::kButton, "Check &All", 0, 308, 360, 124, 30));
  out.push_back(make(kSpyUncheckAll, ControlKind::kButton, "&Uncheck All", 0, 440, 360, 124, 30));
  return out;
}

void SpySettingsForm::setText(uint16_t id, const std::string& text) {
  // Text over the limit is cut here too, so the stored value fits even if the drawn field did not
  // enforce it.
  if (id == kSpyFileSpec) fileSpec_ = text.substr(0, kSpyFileSpecLimit);
}

void SpySettingsForm::setChecked(uint16_t id, bool checked) {
  // Ids that match neither the overwrite switch nor a box are ignored.
  if (id == kSpyOverwrite) {
    overwrite_ = checked;
  } else if (Box* b = box(id)) {
    b->checked = checked;
  }
}

// "Show Comms Monitor Window" and "Display Errors" are never changed by the two buttons.
void SpySettingsForm::setAll(bool checked, bool everyPage) {
  for (Box& b : boxes_) {
    if (b.id == kSpyMonitorComms || b.id == kSpyDisplayErrors) continue;
    // The overwrite switch is not in boxes_, so it is not affected either.
    if (everyPage || b.page == page_) b.checked = checked;
  }
}

// Carries out a button and returns kFormStays to keep the form open. Questions and file choices go
// through host, so the form does not depend on how it is drawn.
int SpySettingsForm::press(uint16_t id, platform::FormHost& host) {
  switch (id) {
    case kSpyCheckAll:
    case kSpyUncheckAll: {
      bool check = id == kSpyCheckAll;
      // On this page the buttons act on the boxes of every page, which is why they ask first; an
      // answer other than Yes changes nothing.
      if (page_ == kSpyPageDestination) {
        char text[256];
        std::snprintf(text, sizeof text, kSpyConfirmAll, check ? "check" : "uncheck");
        int answer = host.messageBox(text, "DAVEZIVAD", platform::kMbYesNo | platform::kMbIconWarning);
        if (answer == platform::kIdYes) setAll(check, true);
      } else {
        setAll(check, false);
      }
      return platform::kFormStays;
    }
    case kSpyChoose: {
      platform::FileChoice choice;
      choice.filter = "Text Files (*.TXT)";
      choice.pattern = "*.TXT";
      choice.defaultExtension = "txt";
      choice.initial = fileSpec_;
      choice.confirmOverwrite = true;
      choice.limit = kSpyFileSpecLimit;
      std::string chosen;
      // If the chooser is cancelled or not offered, the current file name stays.
      if (host.chooseSaveFile(choice, &chosen)) fileSpec_ = chosen.substr(0, kSpyFileSpecLimit);
      return platform::kFormStays;
    }
    case kSpySave:
      if (!save()) {
        // The flags apply in this process all the same; the user must know they were not kept.
        std::string text = "The settings could not be written to " + iniPath_ + ".";
        host.messageBox(text, "DAVEZIVAD", platform::kMbOk | platform::kMbIconStop);
      }
      return platform::kFormStays;
    case kSpyExit:
      // Leaves without saving: changes made since the last save are dropped together with the
      // form.
      return 0;
    default:
      return platform::kFormStays;
  }
}

// FileMode, FileSpec and every entry's flag, written to section Debug in table order; the
// flags apply in this process at once. "Display Errors" is not saved. False when the file could
// not be written.
bool SpySettingsForm::save() {
  std::span<core::ApiEntry> rows = core::apiTable();
  for (const Box& b : boxes_) {
    // The flags go into the table first because the keys below are read back from it.
    if (b.row != kNoRow) rows[b.row].spyFlag = b.checked ? 1 : 0;
  }
  // Takes effect before the file is written, and a failed write does not undo it.
  core::setSpyDestination(fileSpec_, overwrite_ ? 1 : 0);
  std::vector<std::pair<std::string, std::string>> keys;
  keys.emplace_back("FileSpec", fileSpec_);
  keys.emplace_back("FileMode", overwrite_ ? "1" : "0");
  // Goes through the whole table, so entries without a box are written with the flag they
  // currently have.
  for (const core::ApiEntry& e : rows) keys.emplace_back(e.name, std::to_string(e.spyFlag));
  return platform::writeProfileKeys("Debug", keys, iniPath_.c_str());
}

}  // namespace razud::diagnostics
