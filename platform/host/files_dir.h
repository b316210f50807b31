// Host files of clients: every name a client gives stays beneath FilesDir. Names are checked
// (no absolute names, "." or ".." components, empty components, backslashes or control
// characters), then opened in one walk from FilesDir's descriptor: each directory with
// O_NOFOLLOW relative to the one before, the file itself with O_NOFOLLOW. No symbolic link is
// followed, so a link inside FilesDir (dangling, or swapped in while a request runs) can never
// lead a read, write or removal out of it. Every host file operation goes through here.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace razud::host {

// The client's name taken up to its first NUL, ";" or blank.
std::string_view clientFileName(std::string_view raw);

enum class FileAccess {
  kRead,       // an existing regular file
  kWrite,      // created or truncated
  kCreateNew,  // created; fails with EEXIST when it exists
};

struct ClientFile {
  std::FILE* file = nullptr;  // the caller closes it
  bool refused = false;       // the name is not allowed, or leads through a symbolic link
  int error = 0;              // errno of a failure (EACCES when refused)
};

ClientFile openClientFile(const std::string& filesDir, std::string_view name, FileAccess access);

struct RemoveResult {
  bool removed = false;
  bool refused = false;
  int error = 0;
};
// Removes a regular file beneath filesDir (a symbolic link in its place is refused).
RemoveResult removeClientFile(const std::string& filesDir, std::string_view name);

// A file received for a client: written under a temporary name of its own in the target's
// directory (reached as above) and renamed over the target in that same directory only once
// complete, so that a broken transfer leaves neither a partial file nor a damaged old one. A
// symbolic link or anything but a regular file in the target's place is refused.
class ClientUpload {
 public:
  ClientUpload(const std::string& filesDir, std::string_view name);
  ~ClientUpload();
  ClientUpload(const ClientUpload&) = delete;
  ClientUpload& operator=(const ClientUpload&) = delete;

  std::FILE* get() const { return file_; }
  bool refused() const { return refused_; }
  int error() const { return error_; }  // errno of a failed start
  // Closes the file and renames it over the target; 0 or errno (the temporary file is removed).
  int commit();

 private:
  int dir_ = -1;
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool refused_ = false;
  int error_ = 0;
};

// Creates a new empty file with a name of its own in filesDir and returns that name (relative
// to filesDir), or nothing with errno set.
std::optional<std::string> createUniqueFile(const std::string& filesDir);

}  // namespace razud::host
