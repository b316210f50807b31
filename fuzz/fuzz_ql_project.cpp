// The query-language library's project file reader over arbitrary text: it either reads a
// project within its limits or names the line of a fault, and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ql/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace razud::ql;
  Project project;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (parseProject(text, &project, &error)) {
    if (project.dataSource.empty() || project.forms.empty() || project.forms.size() > kMaxForms) {
      std::abort();
    }
    for (const FormDef& form : project.forms) {
      if (form.table.empty() || form.fields.empty() || form.fields.size() > kMaxFields) std::abort();
      if (project.form(form.name) == nullptr) std::abort();
      for (const FieldDef& field : form.fields) {
        if (field.width < 1 || field.width > kMaxWidth || field.caption.empty()) std::abort();
      }
    }
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
