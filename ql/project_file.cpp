/*
 * Turns the text of a project file into a Project and stops at the first fault, which it describes
 * in *error. readProjectFile loads the bytes, parseProject cuts them into numbered lines, and
 * Reader takes the lines one at a time, filling the caller's Project as it goes. Between lines
 * Reader remembers the current section and its keys, and the form being read is the last one in
 * the forms list. Whether a form is complete can only be judged when the next section starts or
 * the text ends, so finish() has to follow the last line.
 */
#include "ql/project_file.h"

#include <cctype>
#include <fstream>

namespace razud::ql {
namespace {

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold for bytes above 0x7F.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool sameName(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

// The result is a view into the same characters, so it is valid only as long as the text passed
// in.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Names of the data source's catalogue: letters, digits, - and _.
bool isName(std::string_view s) {
  if (s.empty() || s.size() > kMaxName) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

// Captions and titles: printable, at most kMaxCaption characters.
bool isCaption(std::string_view s) { return !s.empty() && s.size() <= kMaxCaption; }

// Borrows both pointers, which must outlive it. Handlers return false once *error is set, and the
// caller must then feed no more lines, because the Project is left half filled.
class Reader {
 public:
  Reader(Project* project, std::string* error) : project_(project), error_(error) {}

  bool line(int number, std::string_view text) {
    line_ = number;
    // Checked on the untrimmed line before comments are recognised, so a control character is
    // refused even in a comment. Tabs and bytes from 0x80 up pass.
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return fail("control character in the line");
    }
    text = trim(text);
    // A comment needs a line of its own: in "Title=A ; B" the value is "A ; B".
    if (text.empty() || text.front() == ';' || text.front() == '#') return true;
    if (text.front() == '[') return section(text);
    // Only the first = separates, so a value may itself contain one.
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return fail("expected KEY=VALUE or [SECTION]");
    std::string key = upper(trim(text.substr(0, eq)));
    std::string_view value = trim(text.substr(eq + 1));
    if (section_ == Section::kNone) return fail("key " + key + " outside a section");
    if (section_ == Section::kProject) return projectKey(key, value);
    return formKey(key, value);
  }

  // The sections may come in either order, so a missing [Project] or DataSource is known only
  // here. The closing call checks the last form, which no later section line has closed.
  bool finish() {
    line_ = lastLine_;
    if (!sawProject_) return failAt(0, "no [Project] section");
    if (project_->dataSource.empty()) return failAt(projectLine_, "[Project] has no DataSource");
    if (project_->forms.empty()) return failAt(0, "no [Form NAME] section");
    return closeForm();
  }

  void lastLine(int n) { lastLine_ = n; }

 private:
  enum class Section { kNone, kProject, kForm };

  bool fail(const std::string& message) { return failAt(line_, message); }
  bool failAt(int line, const std::string& message) {
    *error_ = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
  }

  // The text starts with [, so once it also ends with ] it has at least two characters and size()
  // - 2 cannot wrap. "[]" gives an empty name and ends as an unknown section.
  bool section(std::string_view text) {
    if (text.back() != ']') return fail("a section line ends with ]");
    // Must come before a new form is added, while forms.back() is still the form to be checked.
    if (!closeForm()) return false;
    std::string_view inner = trim(text.substr(1, text.size() - 2));
    keys_.clear();
    if (sameName(inner, "Project")) {
      if (sawProject_) return fail("a second [Project] section");
      sawProject_ = true;
      projectLine_ = line_;
      section_ = Section::kProject;
      return true;
    }
    // The blank is part of the match: "[form Orders]" opens form Orders, while "[Form ]" is
    // trimmed to four characters and falls through to the unknown section message.
    if (inner.size() > 5 && sameName(inner.substr(0, 5), "Form ")) {
      std::string_view name = trim(inner.substr(5));
      if (!isName(name)) {
        return fail("a form name has 1 to 32 letters, digits, - or _ (at \"" + std::string(name) + "\")");
      }
      if (project_->forms.size() >= kMaxForms) return fail("more than 64 forms");
      if (project_->form(name) != nullptr) return fail("a second form " + std::string(name));
      FormDef form;
      form.name = std::string(name);
      form.line = line_;
      // Added while still empty; the keys that follow fill it in place through forms.back().
      project_->forms.push_back(std::move(form));
      section_ = Section::kForm;
      return true;
    }
    return fail("unknown section [" + std::string(inner) + "]");
  }

  // A key other than Field may be given once per section.
  bool once(const std::string& key) {
    for (const std::string& k : keys_) {
      if (k == key) return fail(key + " given twice");
    }
    keys_.push_back(key);
    return true;
  }

  bool projectKey(const std::string& key, std::string_view value) {
    if (key == "TITLE") {
      if (!once(key)) return false;
      if (!isCaption(value)) return fail("Title has 1 to 80 characters");
      project_->title = std::string(value);
      return true;
    }
    if (key == "DATASOURCE") {
      if (!once(key)) return false;
      if (!isName(value)) return fail("DataSource is a data source name (at \"" + std::string(value) + "\")");
      project_->dataSource = upper(value);
      return true;
    }
    return fail("unknown key " + key + " in [Project]");
  }

  bool formKey(const std::string& key, std::string_view value) {
    FormDef& form = project_->forms.back();
    if (key == "CAPTION") {
      if (!once(key)) return false;
      if (!isCaption(value)) return fail("Caption has 1 to 80 characters");
      form.caption = std::string(value);
      return true;
    }
    if (key == "TABLE") {
      if (!once(key)) return false;
      if (!isName(value)) return fail("Table is a table name (at \"" + std::string(value) + "\")");
      form.table = upper(value);
      return true;
    }
    if (key == "COMBINE") {
      if (!once(key)) return false;
      if (sameName(value, "AND")) {
        form.combine = Combine::kAnd;
      } else if (sameName(value, "OR")) {
        form.combine = Combine::kOr;
      } else {
        return fail("Combine is AND or OR (at \"" + std::string(value) + "\")");
      }
      return true;
    }
    // Skips once(), since a form has one Field line per field.
    if (key == "FIELD") return field(form, value);
    return fail("unknown key " + key + " in [Form " + form.name + "]");
  }

  // Field=COLUMN, WIDTH, KIND, Caption (the caption is the rest of the line, commas and all).
  bool field(FormDef& form, std::string_view value) {
    // For "AUTHOR, 30, WORDS, Last, first" the loop takes AUTHOR, 30 and WORDS, and what remains,
    // "Last, first", is the caption.
    std::string_view parts[3];
    for (std::string_view& part : parts) {
      size_t comma = value.find(',');
      if (comma == std::string_view::npos) return fail("Field is COLUMN, WIDTH, KIND, Caption");
      part = trim(value.substr(0, comma));
      value = value.substr(comma + 1);
    }
    std::string_view caption = trim(value);
    FieldDef f;
    f.line = line_;
    if (!isName(parts[0])) return fail("a field's column is a column name (at \"" + std::string(parts[0]) + "\")");
    f.column = upper(parts[0]);
    size_t width = 0;
    // Three digits at most keep an accepted width from overflowing: "30" goes 0, 3, 30, and "256"
    // is computed and then refused by the range check. A non-digit still enters the sum, but
    // number is then false and the sum is discarded.
    bool number = !parts[1].empty() && parts[1].size() <= 3;
    for (char c : parts[1]) {
      if (c < '0' || c > '9') number = false;
      width = width * 10 + static_cast<size_t>(c - '0');
    }
    if (!number || width < 1 || width > kMaxWidth) {
      return fail("a field's width is 1 to 255 (at \"" + std::string(parts[1]) + "\")");
    }
    f.width = width;
    if (sameName(parts[2], "WORDS")) {
      f.kind = SearchKind::kWords;
    } else if (sameName(parts[2], "WORD")) {
      f.kind = SearchKind::kWord;
    } else if (sameName(parts[2], "PREFIX")) {
      f.kind = SearchKind::kPrefix;
    } else {
      return fail("a field's search is WORDS, WORD or PREFIX (at \"" + std::string(parts[2]) + "\")");
    }
    if (!isCaption(caption)) return fail("a field's caption has 1 to 80 characters");
    f.caption = std::string(caption);
    // Both columns are already upper case, so "Author" and "AUTHOR" count as the same column.
    for (const FieldDef& other : form.fields) {
      if (other.column == f.column) {
        return fail("column " + f.column + " has a field already (line " + std::to_string(other.line) + ")");
      }
    }
    if (form.fields.size() >= kMaxFields) return fail("more than 64 fields in a form");
    form.fields.push_back(std::move(f));
    return true;
  }

  // The form just read must be whole.
  bool closeForm() {
    // Resetting section_ below makes a second call harmless, and outside a form there is nothing
    // to check.
    if (section_ != Section::kForm) return true;
    FormDef& form = project_->forms.back();
    if (form.table.empty()) return failAt(form.line, "[Form " + form.name + "] has no Table");
    if (form.fields.empty()) return failAt(form.line, "[Form " + form.name + "] has no Field");
    // Defaulted only now because Caption may stand anywhere in the section.
    if (form.caption.empty()) form.caption = form.name;
    section_ = Section::kNone;
    return true;
  }

  Project* project_;
  std::string* error_;
  Section section_ = Section::kNone;
  // Upper-case keys met so far in the current section; section() empties it.
  std::vector<std::string> keys_;
  bool sawProject_ = false;
  int projectLine_ = 0;
  int line_ = 0;
  int lastLine_ = 0;
};

}  // namespace

// The pointer refers into forms, so adding to or replacing that vector invalidates it.
const FormDef* Project::form(std::string_view name) const {
  for (const FormDef& f : forms) {
    if (sameName(f.name, name)) return &f;
  }
  return nullptr;
}

bool parseProject(std::string_view text, Project* project, std::string* error) {
  *project = Project{};
  if (text.size() > kMaxProjectBytes) {
    *error = "the project file is larger than 65536 bytes";
    return false;
  }
  Reader reader(project, error);
  int number = 0;
  // The number == 0 test sends empty text through once as a blank line, so that finish() reports
  // the missing section. A final newline adds no extra line: "a\n" is one line, "a\nb" two.
  while (!text.empty() || number == 0) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without this the carriage return of a CRLF ending would be refused as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (!reader.line(number, line)) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  reader.lastLine(number);
  return reader.finish();
}

bool readProjectFile(const std::string& path, Project* project, std::string* error,
                     bool* unreadable) {
  *unreadable = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string text;
  char buffer[4096];
  // The last, short read fails but still leaves its bytes in gcount: 10000 bytes arrive as 4096,
  // 4096 and 1808, and the next read yields 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Stops at most one buffer past the limit. parseProject then refuses the size, so an oversized
    // file counts as malformed, not unreadable.
    if (text.size() > kMaxProjectBytes) break;
  }
  // Reaching the end sets only eofbit and failbit; badbit means the read itself broke off.
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  *unreadable = false;
  if (!parseProject(text, project, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace razud::ql
