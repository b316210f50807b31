// The About box: four pages of text rows handed to the user-interface provider.
#include <cstdio>
#include <string>
#include <vector>

#include "core/link_table.h"
#include "core/status_codes.h"
#include "core/settings.h"
#include "diagnostics/dialog_forms.h"
#include "core/shared_area.h"
#include "platform/system_info.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"

namespace razud::diagnostics {
namespace {

// Formats one row, cut at 511 characters. Arguments go straight to snprintf, so strings must be
// passed as c_str() and integers must match the format exactly.
template <typename... Args>
std::string row(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Builds the string up to the first NUL, so the shared array must hold a terminated text.
std::string kernelString(core::ModuleString which) {
  return core::sharedArea().moduleStrings[static_cast<size_t>(which)].data();
}

// Appends an empty separator row and the details of one module. The INI File row comes from the
// settings, not from GetModuleInfo, and is added only when kernel is true.
void moduleBlock(std::vector<std::string>* rows, const char* name, bool kernel) {
  char fileVersion[256], fileDescription[256], copyright[256], fileName[256];
  RzModuleInfo info{};
  info.moduleName = name;
  // These capacities are the size of the four local buffers; changing a buffer's size means
  // changing them too. The others stay 0 through the initialiser of info.
  info.capacities[0] = info.capacities[1] = info.capacities[4] = info.capacities[5] = 256;
  info.fileVersion = fileVersion;
  info.fileDescription = fileDescription;
  info.legalCopyright = copyright;
  info.fileName = fileName;
  GetModuleInfo(&info);
  rows->push_back("");
  rows->push_back(row("\t%s INFO\t", name));
  rows->push_back(row("\tFile Version\t%s", fileVersion));
  rows->push_back(row("\tFile Description\t%s", fileDescription));
  rows->push_back(row("\tCopyright\t%s", copyright));
  rows->push_back(row("\tFilename\t%s", fileName));
  if (kernel) rows->push_back(row("\tINI File\t%s", core::settingsFilePath().c_str()));
}

std::vector<std::string> systemRows() {
  std::vector<std::string> rows;
  uint32_t os = core::sharedArea().osVersion;
  rows.push_back("\tSYSTEM\t");
  rows.push_back(row("\tFree Memory\t%ld KB", static_cast<long>(platform::freeMemoryKb())));
  // The low byte is the major version and the next byte the minor one: 0x0A04 is shown as 4.10.
  rows.push_back(row("\tWindows Version\t%d.%d", static_cast<int>(os & 0xFF), static_cast<int>((os >> 8) & 0xFF)));
  rows.push_back(row("\tWindows Dir\t%s", platform::systemDirectory().c_str()));
  rows.push_back(row("\tWindows System Dir\t%s", platform::systemLibraryDirectory().c_str()));
  rows.push_back("\t** 16-BIT **\t");
  for (const char* name : {"RZSPY", "CTL3D", "PXCTRL", "DQEDIT", "RAZUD16", "RZMANAGE", "RODUV",
                           "RODUVX", "WINSOCK"}) {
    moduleBlock(&rows, name, false);
  }
  rows.push_back("\t** 32-BIT **\t");
  for (const char* name : {"RZSPY32", "CTL3D32", "PXCTRL32", "DQEDIT32", "RAZUD32", "WSOCK32"}) {
    // The name is turned into a std::string because == on two char pointers would compare
    // addresses, not text.
    moduleBlock(&rows, name, std::string(name) == "RAZUD32");
  }
  return rows;
}

// Splits the server description at "(", ")" and "|".
std::vector<std::string> serverFields(const std::string& text) {
  // Empty fields are kept so that later ones hold their index, and the text after the last
  // separator is always added: "A(B|C)" gives "A", "B", "C" and "".
  std::vector<std::string> fields;
  std::string field;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '|') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// Lists the links that are in use over TCP, with an empty row between them. A link whose server
// gives no usable description still shows its TCPSockets row.
std::vector<std::string> connectionRows() {
  std::vector<std::string> rows;
  bool first = true;
  for (int i = 0; i < core::kLinkCount; ++i) {
    const core::LinkEntry* e = core::linkEntry(i);
    if (e->state != core::kLinkInUse || e->protocol != core::kProtocolTcp) continue;
    if (!first) rows.push_back("");
    first = false;
    uint16_t version = core::sharedArea().socketsVersion;
    rows.push_back(row("\t%s\tVersion %d.%d", "TCPSockets", version >> 8, version & 0xFF));
    RzLink link{static_cast<int16_t>(i), 0};
    char text[512] = {};
    if (GetServerInfo(&link, 0, sizeof text, text) != 0) continue;
    // SERVER, type, version, name, process id, number, TALVORN, version, texts.
    std::vector<std::string> f = serverFields(text);
    // The highest index read below is 7, so at least eight fields are needed.
    if (f.size() < 8) continue;
    rows.push_back(row("\tServer\t%s (%s)", f[3].c_str(), f[1].c_str()));
    rows.push_back(row("\tServer Version\t%s", f[2].c_str()));
    rows.push_back(row("\tProcess Id\t%s", f[4].c_str()));
    rows.push_back(row("\tTalvorn Version\t%s", f[7].c_str()));
  }
  return rows;
}

}  // namespace
}  // namespace razud::diagnostics

// The function-level try covers the whole body, so an exception thrown while the pages are built
// or shown becomes kNoBuffers instead of reaching the caller.
RzStatus TarnAPIAbout(RzWindow parent, void* icon, const char* title, const char* copyrightText, void*) try {
  using namespace razud;
  using diagnostics::row;
  std::string caller = title != nullptr ? title : "";
  platform::AboutBoxContent content;
  content.caption = "About " + caller;
  content.icon = icon;
  platform::AboutPage copyright;
  // AboutForm::controls chooses the layout and column headings by the page ids 1020, 1025, 1030
  // and 1040, so the numbers must change in both places together.
  copyright.id = 1020;
  copyright.label = "Copyright";
  // The empty third row is a marker: AboutForm::controls turns the first empty row of this page
  // into the rule above the caller's text.
  copyright.rows = {caller, diagnostics::kernelString(core::ModuleString::kCopyright), "",
                    copyrightText != nullptr ? copyrightText : ""};
  platform::AboutPage support;
  support.id = 1025;
  support.label = "Support Centres";
  // The first row repeats the column headings. AboutForm::controls leaves it out of its list,
  // while the aboutBox fallback receives it as an ordinary row.
  support.rows = {"Location\tContact", "Your site\tThe system manager of your host server"};
  platform::AboutPage system;
  system.id = 1030;
  system.label = "System Info";
  system.rows = diagnostics::systemRows();
  platform::AboutPage connections;
  connections.id = 1040;
  connections.label = "Connection Info";
  connections.rows = diagnostics::connectionRows();
  content.pages = {copyright, support, system, connections};
  platform::UserInterface& ui = platform::userInterface();
  // The form gets its own copy of content, which leaves the original intact for the fallback
  // below.
  diagnostics::AboutForm form(content);
  int rc = ui.runForm(parent, form);
  // A provider that doesn't draw this form reports kFormNotDrawn and is then given the plain page
  // content instead. Any final result other than kDialogOk is returned as kDialogNotShown.
  if (rc == platform::kFormNotDrawn) rc = ui.aboutBox(parent, content);
  return rc == platform::kDialogOk ? 0 : static_cast<RzStatus>(platform::kDialogNotShown);
} catch (...) {
  return razud::code::kNoBuffers;
}
