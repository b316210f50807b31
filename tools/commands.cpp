// The table of razud's subcommands.
#include "cli_context.h"

namespace razud::cli {

namespace {

// Help text for find, whose entry names it in place of a literal. It is only printed: the default
// of 20 and the ceiling of 1000000 are stated for the user and have to agree with what the command
// itself applies. The entries of get and search carry the same --items and --limit lines in their
// own texts, so a changed limit must be edited in three places. The text ends with a line feed
// because printCommandHelp writes one more after it, which leaves a blank line before the shared
// options.
const char* kRecordHelp =
    "Options:\n"
    "  -i, --items LIST        only these items, comma-separated, in this order\n"
    "  -n, --limit N           at most N records (default 20; 0: all; at most 1000000)\n"
    "Records are printed as they arrive; with csv and json the closing count goes to\n"
    "standard error.\n";

}  // namespace

// Gives runCli, printUsage and helpFor their common list of subcommands. The order here is the
// order of the usage text. Lookup compares names exactly, including case, so "Get" is an unknown
// command. When parsing fails, helpFor also searches the arguments for these names: after razud
// sets SALES --bogus it finds "sets" and points to "razud sets --help". A run function declared in
// the header is tied to its command name by the entry here, and runCli reaches it through the
// entry's pointer.
const std::vector<Command>& commands() {
  // The braces fill Command's fields by position: name, synopsis, summary, help, own options, run
  // function. The summary has no closing period because printCommandHelp adds one, and an empty
  // help text is skipped there. Options are long names without dashes; the global ones are left
  // out, as allowOnly() accepts them anyway. A name must also be in knownOptions(), or parse()
  // refuses it first. With sets SALES --limit 5, parse() accepts limit, but allowOnly() finds it
  // neither in the entry of sets nor among the global names, and the run ends with status 2.
  static const std::vector<Command> table = {
      {"connect", "connect [HOST[:PORT]]", "Open a link to a host and show what it reports",
       "Logs on when the host asks for it: the user name from --user, the password from\n"
       "--password-file, anything missing asked on the terminal (the password without echo).\n",
       {"format"}, runConnect},
      {"sets", "sets DB", "List the data sets of a database", "",
       {"format", "db-password-file", "db-password-prompt"}, runSets},
      {"items", "items DB SET", "List the items of a data set", "",
       {"format", "db-password-file", "db-password-prompt"}, runItems},
      {"get", "get DB SET [--key VALUE | --serial [--backward] | --record N] [--items LIST] [--limit N]",
       "Read records of a data set",
       "Options:\n"
       "  -k, --key VALUE         the master entry with this key\n"
       "  --serial                records in set order (the default)\n"
       "  --backward              with --serial: from the end of the set\n"
       "  -r, --record N          the entry with record number N\n"
       "  -i, --items LIST        only these items, comma-separated, in this order\n"
       "  -n, --limit N           at most N records (default 20; 0: all; at most 1000000)\n"
       "--key reads a master set only; a detail set's entries are found with 'razud find'.\n"
       "Records are printed as they arrive; with csv and json the closing count goes to\n"
       "standard error.\n",
       {"format", "db-password-file", "db-password-prompt", "key", "serial", "backward", "record",
        "items", "limit"},
       runGet},
      {"find", "find DB SET ITEM VALUE", "Read the entries whose ITEM is VALUE (a chain)",
       kRecordHelp,  // VALUE is checked against the item's type as put checks it
       {"format", "db-password-file", "db-password-prompt", "items", "limit"}, runFind},
      {"search", "search DB SET INDEX 'EXPRESSION'",
       "Keyword search through an index: the hit count and the records found",
       "EXPRESSION: words, prefix words (ABC@), AND, OR, NOT and parentheses.\n"
       "Options:\n"
       "  -i, --items LIST        only these items, comma-separated, in this order\n"
       "  -n, --limit N           at most N records (default 20; 0: all; at most 1000000)\n"
       "Records are printed as they arrive; with csv and json the hit count goes to\n"
       "standard error.\n",
       {"format", "db-password-file", "db-password-prompt", "items", "limit"}, runSearch},
      {"put", "put DB SET ITEM=VALUE...", "Add an entry (inside a lock and a transaction)",
       "Items not given get their empty value. Shows the stored entry.\n",
       {"format", "db-password-file", "db-password-prompt"}, runPut},
      {"update", "update DB SET (--key VALUE | --record N) ITEM=VALUE...",
       "Change an entry (inside a lock and a transaction)",
       "Options:\n"
       "  -k, --key VALUE         the master entry with this key\n"
       "  -r, --record N          the entry with record number N\n",
       {"format", "db-password-file", "db-password-prompt", "key", "record"}, runUpdate},
      {"delete", "delete DB SET (--key VALUE | --record N)",
       "Delete an entry (inside a lock and a transaction)",
       "Options:\n"
       "  -k, --key VALUE         the master entry with this key\n"
       "  -r, --record N          the entry with record number N\n",
       {"format", "db-password-file", "db-password-prompt", "key", "record"}, runDelete},
      {"cmd", "cmd DB 'COMMAND;' | cmd --host-command 'COMMAND'",
       "Run a database command (COUNT set; SETS; LOCKS; VERSION;) or a host command",
       "Options:\n"
       "  --host-command          COMMAND is for the host itself (NOOP, LOG text, SESSION text)\n",
       {"db-password-file", "db-password-prompt", "host-command", "format"}, runCmd},
      {"copy", "copy [--text] LOCAL HOST:FILE | copy [--text] HOST:FILE LOCAL",
       "Copy a file to or from the host's files directory",
       "HOST:FILE names a file in the host's files directory (FilesDir): HOST or HOST:PORT is\n"
       "the host to use, or nothing (\":FILE\") for the one of --host and --port. A local name\n"
       "with a colon in it starts with \"/\" or \"./\". A file received replaces LOCAL only once\n"
       "it has arrived whole. A progress line is shown on standard error when it is a terminal.\n"
       "The host offers no listing of its files directory, so there is no \"razud ls\"; \"razud\n"
       "rm\" removes a file there.\n"
       "Options:\n"
       "  --text                  text mode: CR LF line ends of the local file travel as LF,\n"
       "                          and LF arriving is written as CR LF (lone CRs stay)\n",
       {"format", "text"}, runCopy},
      {"rm", "rm HOST:FILE", "Remove a file from the host's files directory",
       "HOST:FILE as for copy (\":FILE\" for the host of --host and --port).\n",
       {"format"}, runRm},
      {"query", "query DB 'STATEMENT' [--format table|csv|json]",
       "Run one statement of the host's relational query language",
       "STATEMENT: SELECT columns FROM tables [WHERE condition], INSERT INTO set [(items)]\n"
       "VALUES (values), UPDATE set SET item = value, ... [WHERE condition] or DELETE FROM set\n"
       "[WHERE condition]. Conditions: item op value joined by AND, OR, NOT and parentheses;\n"
       "op one of = <> < <= > >= LIKE; values 'quoted text' (a doubled quote stands for one)\n"
       "or numbers. Runs through the kernel's relational calls; a SELECT connects read only.\n",
       {"format", "db-password-file", "db-password-prompt"}, runQuery},
      {"sources", "sources [--ini FILE]",
       "List the data sources of a data source file with their types",
       "Options:\n"
       "  --ini FILE              the data source file (default DQ.INI, looked for as the kernel\n"
       "                          looks for its files)\n",
       {"format", "ini"}, runSources},
      {"tables", "tables SOURCE [--ini FILE]", "List the tables of a data source", "",
       {"format", "ini"}, runTables},
      {"columns", "columns SOURCE TABLE [--ini FILE]",
       "List the columns of a table of a data source", "",
       {"format", "ini"}, runColumns},
      {"indexes", "indexes SOURCE TABLE [--ini FILE]",
       "List the index keys of a table of a data source", "",
       {"format", "ini"}, runIndexes},
      {"search-form", "search-form SOURCE PROJECT FORM [--ini FILE]",
       "Fill a search form of a query-language project on the terminal and search",
       "Registers a search context over the data source with PROJECT as its project and runs\n"
       "SHOW FORM: the query-language library reads the project file (a name with \"/\" as\n"
       "given, any other looked for as the kernel looks for its files), shows the form on the\n"
       "terminal and searches through the data query family. Prints SHOW's result, the records\n"
       "found and the position chosen: \"COUNT POSITION\". A project's format: ql/README.md.\n"
       "Options:\n"
       "  --ini FILE              the data source file (default DQ.INI)\n",
       {"ini"}, runSearchForm},
      {"spy", "spy [--terminal]", "Edit the kernel's spy settings (section Debug)",
       "Opens the kernel's Debug Properties dialog: in a window when DISPLAY names a display\n"
       "and [General] Windows of the settings file is not 0, otherwise as a text form on the\n"
       "terminal. \"Save Settings\" writes section Debug of the kernel settings file (--config\n"
       "FILE for another one); \"Exit\" leaves it as it is.\n"
       "Options:\n"
       "  --terminal              the text form even when a display is there\n",
       {"terminal"}, runSpy},
      {"demo", "demo [--orders N] [--keep]",
       "Start a host over a fresh sample database and tour the commands",
       "Starts razud-host on a free loopback port over a new SALES sample database in a\n"
       "temporary folder, runs the commands against it, stops the host and removes the folder.\n"
       "Options:\n"
       "  --orders N              ORDERS entries of the sample database (default 2000)\n"
       "  --keep                  keep the temporary folder\n"
       "  --host-binary PATH      the razud-host to start (default: beside razud)\n",
       {"orders", "keep", "host-binary"}, runDemo},
  };
  // The table is a const function-local static, built at the first call, so the reference and
  // pointers into it stay good for the rest of the run. runCli depends on that: it keeps a pointer
  // to the chosen entry, calls run through it and still reads its name when it reports a
  // UsageError. A new entry may need a change in runCli too, which checks the first operand as a
  // database name unless the command is on its exclusion list. An operand that fails this check
  // ends the run with status 2 before the run function is called.
  return table;
}

}  // namespace razud::cli
