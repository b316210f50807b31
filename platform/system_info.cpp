/*
 * Answers module and memory questions from the dynamic loader, the file system and sysconf. A
 * loaded module is found by reducing the requested name and each loader path to comparable
 * lower-case keys; a file is found by trying directories in a fixed order. No state is kept
 * between calls.
 */
#include "platform/system_info.h"

#include <link.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/filesystem.h"

namespace razud::platform {
namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The module name a loaded file stands for: base name without "lib" and from ".so" on.
std::string moduleNameOfFile(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  std::string base = lower(path.substr(path.find_last_of('/') + 1));
  size_t so = base.find(".so");
  // "/usr/lib/libFoo.so.6" becomes "foo"; a name without ".so" keeps its "lib".
  if (so != std::string::npos) {
    base.resize(so);
    if (base.rfind("lib", 0) == 0) base.erase(0, 3);
  }
  return base;
}

std::string wantedName(const std::string& moduleName) {
  std::string name = lower(moduleName);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  return name;
}

struct Search {
  std::string wanted;
  std::string found;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  // The main program is reported with an empty name.
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  if (moduleNameOfFile(info->dlpi_name) != search->wanted) return 0;
  char resolved[4096];
  // If realpath fails, the loader's own spelling is the answer.
  search->found = ::realpath(info->dlpi_name, resolved) != nullptr ? resolved : info->dlpi_name;
  // Nonzero ends dl_iterate_phdr, so the first match wins.
  return 1;
}

void appendPathList(std::vector<std::string>* dirs, const char* list) {
  if (list == nullptr) return;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    // Empty entries are dropped: "/a::/b" gives "/a" and "/b".
    if (end > start) dirs->push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string loadedModulePath(const std::string& moduleName) {
  Search search{wantedName(moduleName), {}};
  if (search.wanted.empty()) return {};
  ::dl_iterate_phdr(&visit, &search);
  return search.found;
}

std::string findModuleFile(const std::string& fileName) {
  if (fileName.empty()) return {};
  if (fileName.find('/') != std::string::npos) return fileExists(fileName) ? fileName : std::string();
  std::vector<std::string> dirs;
  std::string exe = executableDirectory();
  if (!exe.empty()) dirs.push_back(exe);
  dirs.push_back(currentDirectory());
  appendPathList(&dirs, std::getenv("LD_LIBRARY_PATH"));
  appendPathList(&dirs, std::getenv("PATH"));
  for (const char* d : {"/usr/local/lib", "/usr/lib", "/lib"}) dirs.emplace_back(d);
  // The first hit wins, so the order of the pushes above is the precedence.
  for (const std::string& d : dirs) {
    std::string candidate = d + "/" + fileName;
    if (fileExists(candidate)) return candidate;
  }
  return {};
}

uint64_t freeMemoryKb() {
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  // Widened before multiplying, so a 32-bit long cannot overflow; 262144 pages of 4096 bytes give
  // 1048576.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / 1024;
}

std::string systemDirectory() { return "/etc"; }
std::string systemLibraryDirectory() { return "/usr/lib"; }

}  // namespace razud::platform
