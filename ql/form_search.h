// An open project: its forms over one open data source, the values each form holds between
// displays, and the search a form runs through the data query family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ql/project_file.h"

namespace razud::ql {

class OpenProject {
 public:
  OpenProject(Project project, uint32_t registration, uint32_t source)
      : project_(std::move(project)), registration_(registration), source_(source) {}

  // Checks the project against the data source: its data source is one of the registration's,
  // every table is there and every field's column is an index of its table. Returns kOk,
  // kProjectMismatch or kSearchFailed.
  int32_t check();

  // QLDisplayForm after its arguments were checked: *position is in and out.
  int32_t display(const std::string& formName, bool reset, bool autoSearch, const char* assign,
                  int32_t* count, int32_t* position);

 private:
  struct FormState {
    std::vector<std::string> values;  // one per field
  };

  // The search of a form with the values given: kOk with *hits, or kSearchFailed with *code
  // (the data query code) and *message (what to tell the user), or kFieldsRefused with
  // *message when the values cannot be searched.
  int32_t search(const FormDef& form, const std::vector<std::string>& values, int32_t* hits,
                 uint32_t* code, std::string* message);
  std::string explain(uint32_t code);

  Project project_;
  uint32_t registration_;
  uint32_t source_;
  int16_t type_ = 0;  // RZ_DQ_TURBOIMAGE or RZ_DQ_QUENNETICS
  std::vector<FormState> states_;
};

// Applies an ASSIGN value ("FIELD=VALUE;FIELD=VALUE", FIELD a field's column in any case) to
// values. False, values unchanged, when it does not parse or names no field of the form.
bool applyAssign(const FormDef& form, const std::string& assign, std::vector<std::string>* values);

}  // namespace razud::ql
