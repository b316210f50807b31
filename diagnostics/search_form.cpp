// RzShowForm: a search form of the query-language library, shown by the process's
// user-interface provider. The caller's form is checked whole before anything is shown, and
// written back only on OK, each value cut to its width.
#include <cstring>
#include <string>

#include "core/status_codes.h"
#include "core/writable.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"

RzStatus RzShowForm(RzForm* form) try {
  using namespace razud;
  if (form == nullptr || form->caption == nullptr) return code::kNullArgument;
  if (form->fieldCount < 0 || form->fieldCount > RZ_FORM_MAX_FIELDS) return code::kBadOptions;
  if (form->fieldCount > 0 && form->fields == nullptr) return code::kNullArgument;
  platform::FormDialogRequest request;
  request.caption = form->caption;
  request.message = form->message != nullptr ? form->message : "";
  request.position = form->position;
  for (int32_t i = 0; i < form->fieldCount; ++i) {
    const RzFormField& f = form->fields[i];
    if (f.caption == nullptr || f.value == nullptr) return code::kNullArgument;
    if (f.width < 1 || f.width > RZ_FORM_MAX_WIDTH) return code::kBadOptions;
    if (!core::callerCanWrite(f.value, f.width + 1)) return code::kNotWritable;
    request.fields.push_back({f.caption, f.width, std::string(f.value, ::strnlen(f.value, f.width))});
  }
  platform::FormDialogAnswer answer;
  int rc = platform::userInterface().formDialog(request, &answer);
  if (rc != platform::kDialogOk) {
    return rc == platform::kDialogCancelled ? platform::kDialogCancelled : code::kDialogNotShown;
  }
  for (int32_t i = 0; i < form->fieldCount; ++i) {
    RzFormField& f = form->fields[i];
    const std::string value = static_cast<size_t>(i) < answer.values.size() ? answer.values[i] : "";
    size_t n = std::min<size_t>(value.size(), f.width);
    std::memcpy(f.value, value.data(), n);
    f.value[n] = '\0';
  }
  form->position = answer.position;
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}
