// Host files of clients: every name a client gives stays beneath FilesDir. Names are checked
// (no absolute names, "." or ".." components, empty components, backslashes or control
// characters), then opened in one walk from FilesDir's descriptor: each directory with
// O_NOFOLLOW relative to the one before, the file itself with O_NOFOLLOW. No symbolic link is
// followed, so a link inside FilesDir (dangling, or swapped in while a request runs) can never
// lead a read, write or removal out of it. Every host file operation goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The size of a client's file opened for reading; 0 or errno.
int clientFileSize(std::FILE* file, uint64_t* bytes);
// Reads the next n bytes of a client's file opened for reading, straight from its descriptor
// into buffer in as few system calls as the system allows (the stream's own buffer is never
// used: do not mix with stdio reads). *got is less than n only at the end of the file; 0 or errno.
int readClientFile(std::FILE* file, uint8_t* buffer, size_t n, size_t* got);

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

  bool isOpen() const { return fd_ >= 0; }
  bool refused() const { return refused_; }
  int error() const { return error_; }  // errno of a failed start
  // Makes sure that the room of the next n bytes is reserved on disk, so that writing them
  // cannot fail for want of space or quota, nor pass the process's file size limit (room is
  // taken ahead in growing steps, never more than a full disk leaves, and what is left over goes
  // at commit). 0; ENOTSUP when the file system reserves nothing (only a write tells then); or
  // errno (ENOSPC, EDQUOT, EFBIG, ...).
  int reserve(size_t n);
  // Writes all n bytes with the system's own calls, unbuffered: once it returns 0 the bytes are
  // the file system's, and a full disk is known now rather than at commit. 0 or errno.
  int write(const uint8_t* data, size_t n);
  // Closes the file and renames it over the target; 0 or errno (the temporary file is removed).
  int commit();

 private:
  int dir_ = -1;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  uint64_t written_ = 0;
  uint64_t reserved_ = 0;  // end of the room reserved so far
  uint64_t tail_ = 0;      // end of the room asked for so far
  uint64_t sizeLimit_ = UINT64_MAX;  // the process's file size limit
  bool canReserve_ = true;           // false once the file system said it reserves nothing
  bool refused_ = false;
  int error_ = 0;
};

// Creates a new empty file with a name of its own in filesDir and returns that name (relative
// to filesDir), or nothing with errno set.
std::optional<std::string> createUniqueFile(const std::string& filesDir);

}  // namespace razud::host
