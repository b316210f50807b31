// The five entry points of the query-language library. Projects are kept in a table of 16;
// a project handle is its slot number plus one, so 0 is never a handle.
#define RZ_QL_LIBRARY_BUILD 1

#include <array>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "ql/form_search.h"
#include "ql/library_results.h"
#include "ql/project_file.h"
#include "razud32/kernel.h"
#include "razud32/ql_library.h"

namespace razud::ql {
namespace {

constexpr size_t kMaxProjects = 16;

struct Library {
  std::mutex mutex;  // guards projects and registrations
  std::array<std::shared_ptr<OpenProject>, kMaxProjects> projects;
  int32_t registrations = 0;
};

// Never destroyed: the kernel may close projects from its own unload, after this library's
// static destructors have run. It lives in static storage, not on the heap, so that nothing of
// it is left behind when the kernel frees the library.
Library& library() {
  alignas(Library) static unsigned char storage[sizeof(Library)];
  static Library* instance = new (storage) Library();
  return *instance;
}

// The project file: a name holding "/" or "\" as given, any other located as the kernel
// locates its settings and data source files.
std::string projectPath(const char* name) {
  char path[1024] = {};
  GetIniFile(name, static_cast<int>(sizeof path), path);
  return path;
}

std::shared_ptr<OpenProject> lookup(Library& lib, uint32_t handle) {
  if (handle == 0 || handle > kMaxProjects) return nullptr;
  return lib.projects[handle - 1];
}

}  // namespace
}  // namespace razud::ql

using namespace razud::ql;

int32_t RAZUD_CALL QLRegister(void) try {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  ++lib.registrations;
  return kOk;
} catch (...) {
  return kSearchFailed;
}

int32_t RAZUD_CALL QLOpenProject(const char* projectName, int32_t, uint32_t registration,
                                 uint32_t source, uint32_t* project) try {
  if (projectName == nullptr || projectName[0] == '\0' || project == nullptr) return kBadArgument;
  Project read;
  std::string error;
  bool unreadable = false;
  if (!readProjectFile(projectPath(projectName), &read, &error, &unreadable)) {
    return unreadable ? kProjectUnreadable : kProjectMalformed;
  }
  auto open = std::make_shared<OpenProject>(std::move(read), registration, source);
  int32_t rc = open->check();
  if (rc != kOk) return rc;
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  for (size_t i = 0; i < lib.projects.size(); ++i) {
    if (!lib.projects[i]) {
      lib.projects[i] = std::move(open);
      *project = static_cast<uint32_t>(i + 1);
      return kOk;
    }
  }
  return kTooManyProjects;
} catch (...) {
  return kSearchFailed;
}

int32_t RAZUD_CALL QLDisplayForm(uint32_t project, RzWindow, const char* formName, int32_t reset,
                                 int32_t autoSearch, const char* assign, int32_t* count,
                                 int32_t* position) try {
  if (formName == nullptr || count == nullptr || position == nullptr) return kBadArgument;
  Library& lib = library();
  std::shared_ptr<OpenProject> open;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    open = lookup(lib, project);
  }
  if (open == nullptr) return kBadArgument;
  // The kernel calls one at a time; a project closed meanwhile all the same lives until its
  // display returns.
  return open->display(formName, reset != 0, autoSearch != 0, assign, count, position);
} catch (...) {
  return kSearchFailed;
}

int32_t RAZUD_CALL QLCloseProject(uint32_t project) try {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lookup(lib, project) == nullptr) return kBadArgument;
  lib.projects[project - 1].reset();
  return kOk;
} catch (...) {
  return kSearchFailed;
}

int32_t RAZUD_CALL QLUnregister(void) try {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (lib.registrations > 0) --lib.registrations;
  return kOk;
} catch (...) {
  return kSearchFailed;
}
