/*
 * Runs fill-in search forms against a catalogue's indexes and reports how many records were found.
 * OpenProject::check compares the project with the open data source and sets up what the other
 * calls rely on: the source type and one set of remembered field values per form. display then
 * merges those values with an optional assignment string, shows the form when needed and passes
 * the answer to search. search turns each filled field into one index query, and a refused answer
 * goes back to the form with a message.
 */
#include "ql/form_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "ql/library_results.h"
#include "razud32/dataquery.h"
#include "razud32/diagnostics.h"

namespace razud::ql {
namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A fixed, blank-padded name of a catalogue record, without its padding.
std::string recordName(const char* name, size_t size) {
  // The length is bounded because a name that fills its whole field need not end in a zero byte.
  std::string s(name, ::strnlen(name, size));
  return trim(s);
}

// Fields holding only blanks or tabs count as empty, and so does a list with no fields.
bool noneFilled(const std::vector<std::string>& values) {
  return std::all_of(values.begin(), values.end(),
                     [](const std::string& v) { return trim(v).empty(); });
}

// The form through the kernel's user-interface layer: 0, 100 or 13.
int showForm(const FormDef& form, const std::string& message, std::vector<std::string>* values,
             int32_t* position) {
  std::vector<std::vector<char>> buffers;
  std::vector<RzFormField> fields;
  for (size_t i = 0; i < form.fields.size(); ++i) {
    const FieldDef& f = form.fields[i];
    // The extra byte keeps a terminating zero after the longest entry: with width 5, "ABCDEFG" is
    // shown as "ABCDE".
    std::vector<char> buffer(f.width + 1, '\0');
    const std::string& v = (*values)[i];
    std::copy_n(v.begin(), std::min(v.size(), f.width), buffer.begin());
    buffers.push_back(std::move(buffer));
  }
  for (size_t i = 0; i < form.fields.size(); ++i) {
    fields.push_back(RzFormField{form.fields[i].caption.c_str(),
                                 static_cast<uint32_t>(form.fields[i].width), buffers[i].data()});
  }
  RzForm shown{};
  shown.caption = form.caption.c_str();
  shown.message = message.c_str();
  shown.fieldCount = static_cast<int32_t>(fields.size());
  shown.fields = fields.data();
  shown.position = *position;
  RzStatus rc = RzShowForm(&shown);
  // On cancel or failure the function leaves before the copy below, so the caller's values and
  // position stay as they were.
  if (rc == 100) return kCancelled;
  if (rc != 0) return kFormNotShown;
  for (size_t i = 0; i < buffers.size(); ++i) (*values)[i] = buffers[i].data();
  *position = shown.position;
  return kOk;
}

bool oneWord(const std::string& value) { return value.find_first_of(" \t") == std::string::npos; }

}  // namespace

// Parses "COLUMN=value" parts separated by semicolons, so " au = Smith ; TI=" sets AU to "Smith"
// and clears TI. Work is done on a copy, and a part without "=" or with an unknown column returns
// false with the caller's values untouched. Empty parts are skipped, and a column named twice
// keeps its last value.
bool applyAssign(const FormDef& form, const std::string& assign, std::vector<std::string>* values) {
  std::vector<std::string> result = *values;
  size_t at = 0;
  while (at <= assign.size()) {
    size_t end = assign.find(';', at);
    if (end == std::string::npos) end = assign.size();
    std::string part = trim(assign.substr(at, end - at));
    at = end + 1;
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string::npos) return false;
    // Only the name is upper-cased, so the form's columns must be stored in upper case to match.
    // The split is at the first "=", so a value may itself contain one.
    std::string name = upper(trim(part.substr(0, eq)));
    std::string value = trim(part.substr(eq + 1));
    bool found = false;
    for (size_t i = 0; i < form.fields.size(); ++i) {
      if (form.fields[i].column == name) {
        result[i] = value.substr(0, form.fields[i].width);
        found = true;
      }
    }
    if (!found) return false;
  }
  *values = std::move(result);
  return true;
}

// Must return kOk before display is used, because display indexes states_ and search branches on
// type_. A missing source, table or index gives kProjectMismatch, while a failing host call gives
// kSearchFailed.
int32_t OpenProject::check() {
  int32_t count = 0;
  if (dqGetDataSourceCount(registration_, nullptr, &count) != 0) return kSearchFailed;
  bool known = false;
  for (int32_t i = 1; i <= count && !known; ++i) {
    RzDqSourceInfo info{};
    if (dqGetDataSourceInfo(registration_, nullptr, static_cast<uint32_t>(i), &info) != 0) {
      return kSearchFailed;
    }
    if (upper(recordName(info.name, sizeof info.name)) == project_.dataSource) {
      known = true;
      type_ = info.type;
    }
  }
  if (!known) return kProjectMismatch;
  for (const FormDef& form : project_.forms) {
    RzDqTableInfo table{};
    const std::string options = "TABLE=" + form.table;
    RzStatus rc = dqGetTableInfo(registration_, source_, options.c_str(), 0, &table);
    if (rc == RZ_DQ_NO_SUCH_TABLE) return kProjectMismatch;
    if (rc != 0) return kSearchFailed;
    int32_t keys = 0;
    if (dqGetIndexCount(registration_, source_, form.table.c_str(), nullptr, &keys) != 0) {
      return kSearchFailed;
    }
    std::set<std::string> indexed;
    for (int32_t i = 1; i <= keys; ++i) {
      RzDqIndexInfo key{};
      if (dqGetIndexInfo(registration_, source_, form.table.c_str(), nullptr,
                         static_cast<uint32_t>(i), &key) != 0) {
        return kSearchFailed;
      }
      indexed.insert(upper(recordName(key.name, sizeof key.name)));
    }
    for (const FieldDef& field : form.fields) {
      if (indexed.count(field.column) == 0) return kProjectMismatch;
    }
    // States are added in the order of project_.forms, since display finds a form's state by that
    // same position.
    states_.push_back(FormState{std::vector<std::string>(form.fields.size())});
  }
  return kOk;
}

// Keeps only the last line of the host's explanation: "A\nB\n" becomes "The search failed: B".
// Trailing newlines go first, or that last line would be empty.
std::string OpenProject::explain(uint32_t code) {
  char text[1024] = {};
  uint32_t composite = 0;
  dqExplainStatus(registration_, source_, static_cast<int32_t>(code), 0, sizeof text, text,
                  &composite);
  std::string all = text;
  while (!all.empty() && all.back() == '\n') all.pop_back();
  size_t last = all.rfind('\n');
  return "The search failed: " + (last == std::string::npos ? all : all.substr(last + 1));
}

int32_t OpenProject::search(const FormDef& form, const std::vector<std::string>& values,
                            int32_t* hits, uint32_t* code, std::string* message) {
  // Holds the positions of the filled fields. Every field is checked before the first query, so a
  // refused form starts no search.
  std::vector<size_t> filled;
  for (size_t i = 0; i < form.fields.size(); ++i) {
    const FieldDef& f = form.fields[i];
    std::string v = trim(values[i]);
    if (v.empty()) continue;
    if (f.kind != SearchKind::kWords && !oneWord(v)) {
      *message = f.caption + " takes one word.";
      return kFieldsRefused;
    }
    if (v.find(';') != std::string::npos) {
      *message = f.caption + ": a search holds no \";\".";
      return kFieldsRefused;
    }
    filled.push_back(i);
  }
  if (type_ == RZ_DQ_QUENNETICS && filled.size() > 1) {
    *message = "This data source searches one field at a time: clear all fields but one.";
    return kFieldsRefused;
  }
  for (size_t k = 0; k < filled.size(); ++k) {
    const FieldDef& f = form.fields[filled[k]];
    std::string value = trim(values[filled[k]]);
    std::string options;
    if (type_ == RZ_DQ_QUENNETICS) {
      // The relational layer qualifies by a keyword expression of its own.
      if (f.kind == SearchKind::kPrefix && value.back() != '@') value += '@';
    } else {
      // The index engine: 1 one word, 2 a prefix, 3 an expression ended by ";"; the hundreds
      // digit combines with the found set of the fields before (1 AND, 2 OR).
      int mode = f.kind == SearchKind::kWord ? 1 : f.kind == SearchKind::kPrefix ? 2 : 3;
      // k counts filled fields, not form fields, so the first query never combines with an older
      // found set. A prefix in a later field gives 102 under AND, and a word expression gives 203
      // under OR.
      if (k > 0) mode += form.combine == Combine::kAnd ? 100 : 200;
      if (f.kind == SearchKind::kWords) value += ';';
      options = "MODE=" + std::to_string(mode);
    }
    RzStatus rc = dqQueryViaIndex(registration_, source_, form.table.c_str(), f.column.c_str(),
                                  value.c_str(), options.c_str(), hits);
    if (rc != 0) {
      *code = rc;
      *message = explain(rc);
      return kSearchFailed;
    }
  }
  return kOk;
}

// Writes count and position only when it returns kOk. The position is then forced into the found
// set: with 12 hits, 50 becomes 12 and 0 becomes 1. No hits gives 0, which also avoids clamping to
// an upper bound below 1.
int32_t OpenProject::display(const std::string& formName, bool reset, bool autoSearch,
                             const char* assign, int32_t* count, int32_t* position) {
  const FormDef* form = project_.form(formName);
  if (form == nullptr) return kNoSuchForm;
  // The pointer's offset is the form's index, so project_.form must return an element of
  // project_.forms itself.
  FormState& state = states_[static_cast<size_t>(form - project_.forms.data())];
  std::vector<std::string> values = state.values;
  if (reset) values.assign(form->fields.size(), "");
  if (assign != nullptr && !applyAssign(*form, assign, &values)) return kBadAssign;
  // Stored before the form appears, so a reset or assignment survives a cancel. A bad assignment
  // has already returned and changes nothing.
  state.values = values;

  int32_t wanted = *position;
  bool show = !autoSearch || noneFilled(values);
  std::string message;
  std::vector<std::string> refused;
  bool anyRefused = false;
  int32_t hits = 0;
  for (;;) {
    if (show) {
      int rc = showForm(*form, message, &values, &wanted);
      if (rc != kOk) return rc;
      state.values = values;
    }
    // An answer with no filled field ends with zero hits and sends no query.
    if (noneFilled(values)) {
      hits = 0;
      break;
    }
    uint32_t code = 0;
    int32_t rc = search(*form, values, &hits, &code, &message);
    if (rc == kOk) break;
    // A refused answer, or a search the host refused (a malformed expression), is shown again
    // with what was wrong; the same answer twice ends the display.
    if (rc == kSearchFailed && code != RZ_DQ_HOST_STATUS) return rc;
    if (anyRefused && refused == values) return rc;
    refused = values;
    anyRefused = true;
    show = true;
  }
  *count = hits;
  *position = hits == 0 ? 0 : std::clamp<int32_t>(wanted, 1, hits);
  return kOk;
}

}  // namespace razud::ql
