// razud spy: the kernel's Debug Properties dialog (the spy settings), in a window when a display
// is there and the settings allow windows, otherwise as a text form on the terminal.
#include <ostream>
#include <string>

#include "cli_context.h"
#include "cli_error.h"
#include "platform/tools/terminal_prompt.h"
#include "razud32/diagnostics.h"
#include "razud32/kernel.h"

namespace razud::cli {

int runSpy(CliContext& ctx) {
  if (!ctx.line.operands().empty()) throw UsageError("spy takes no arguments");
  bool windowed = !ctx.line.has("terminal") && RzSetUserInterface(RZ_UI_WINDOWS, nullptr) == 0;
  if (!windowed) {
    if (!haveTerminal()) throw CallError("the spy settings need a display or a terminal");
    RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
  }
  char ini[1024] = {};
  std::string file = ctx.line.value("config").value_or("RAZUD32.INI");
  GetIniFile(file.c_str(), static_cast<int32_t>(sizeof ini), ini);
  RzStatus rc = RzShowSpySettings(nullptr);
  RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
  if (rc != 0) throw CallError("the spy settings dialog could not be shown (" + std::to_string(rc) + ")");
  ctx.out << "spy settings of " << ini << " (section Debug)\n";
  return 0;
}

}  // namespace razud::cli
