// A query-language project: the search forms of one data source, read from a small text file
// (the format is described in ql/README.md).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace razud::ql {

// How a field's text is searched through the table's keyword index.
enum class SearchKind {
  kWords,   // an expression: words, prefixes (ABC@), AND, OR, NOT, parentheses
  kWord,    // one word
  kPrefix,  // the words that begin with the text
};

// How the filled fields of a form combine into one found set.
enum class Combine { kAnd, kOr };

struct FieldDef {
  std::string column;   // an indexed column of the form's table, upper case
  size_t width = 0;     // the most characters the field takes
  SearchKind kind = SearchKind::kWords;
  std::string caption;
  int line = 0;         // where the file declares it
};

struct FormDef {
  std::string name;     // as the file gives it; looked up without regard to case
  std::string caption;  // the form's window caption (its name when none is given)
  std::string table;    // upper case
  Combine combine = Combine::kAnd;
  std::vector<FieldDef> fields;
  int line = 0;
};

struct Project {
  std::string title;
  std::string dataSource;  // the data source the forms search, upper case
  std::vector<FormDef> forms;

  // The form of that name (any case), or null.
  const FormDef* form(std::string_view name) const;
};

// Limits of a project file.
inline constexpr size_t kMaxProjectBytes = 65536;
inline constexpr size_t kMaxForms = 64;
inline constexpr size_t kMaxFields = 64;   // the most fields a form shows
inline constexpr size_t kMaxWidth = 255;   // the widest field
inline constexpr size_t kMaxName = 32;     // form, table, column and data source names
inline constexpr size_t kMaxCaption = 80;

// Reads a project from its text. On failure returns false with *error naming the line and the
// fault ("line 7: ..."); *project is then unspecified.
bool parseProject(std::string_view text, Project* project, std::string* error);

// Reads the project file at path (at most kMaxProjectBytes). False with *error when it cannot be
// read ("cannot read FILE") or does not parse; *unreadable tells the two apart.
bool readProjectFile(const std::string& path, Project* project, std::string* error,
                     bool* unreadable);

}  // namespace razud::ql
