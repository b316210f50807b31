/*
 * Turns file names sent by clients into paths below one directory, and makes empty files with new
 * names there. Cutting a raw name and resolving it are separate steps: the resolver refuses a name
 * with a NUL in it but keeps a blank or semicolon as part of the name.
 */
#include "host/common/files_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace razud::host {

namespace fs = std::filesystem;

std::string_view clientFileName(std::string_view raw) {
  // The explicit length 3 keeps the leading NUL in the search set; without it the literal would
  // end there and nothing would match.
  size_t end = raw.find_first_of(std::string_view("\0; ", 3));
  return end == std::string_view::npos ? raw : raw.substr(0, end);
}

std::optional<std::string> resolveClientFile(const std::string& filesDir, std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  // Every component must be a plain name.
  size_t start = 0;
  // Using <= lets a trailing slash be seen: for "a/" start becomes 2, the size, and the empty last
  // part is refused.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist yet.
  fs::path base = fs::weakly_canonical(fs::path(filesDir), ec);
  if (ec) return std::nullopt;
  fs::path full = base / fs::path(std::string(name));
  // Symbolic links inside FilesDir must not lead out of it.
  fs::path real = fs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto b = base.begin();
  auto r = real.begin();
  // Comparing whole components keeps "/files2" from passing as inside "/files".
  for (; b != base.end(); ++b, ++r) {
    if (r == real.end() || *r != *b) return std::nullopt;
  }
  if (r == real.end()) return std::nullopt;  // FilesDir itself
  return full.string();
}

std::optional<std::string> createUniqueFile(const std::string& filesDir) {
  static std::atomic<unsigned> counter{static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000)};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned n = counter.fetch_add(1) % 1000000;
    char name[32];
    std::snprintf(name, sizeof name, "RZ%06u.TMP", n);
    std::string path = filesDir + "/" + name;
    // O_EXCL makes the check and the creation one step, so a name already taken gives EEXIST and
    // the next number is tried.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd >= 0) {
      ::close(fd);
      return std::string(name);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace razud::host
