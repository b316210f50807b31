// Local files of a file transfer: the file sent is opened for reading only; the file received
// is written under a temporary name beside its target and put in place only once complete.
// Every failure is a standard error number (2 no such file, 13 permission denied, 28 no space
// left and so on), 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace razud::platform {

// The system calls below this interface, replaceable so that tests can make one fail. Each
// returns 0 or a standard error number.
struct LocalFileCalls {
  int (*read)(int fd, uint8_t* buffer, size_t n, size_t* got);  // *got 0 at end of file
  int (*write)(int fd, const uint8_t* data, size_t n);          // writes all n bytes
  int (*rename)(const char* from, const char* to);
};
LocalFileCalls& localFileCalls();
// The calls as they come from the system.
LocalFileCalls systemLocalFileCalls();

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile();  // closes; a file being received that was not committed is removed
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // Opens an existing regular file for reading.
  int openForReading(const std::string& path);
  // Creates an empty file beside target to receive into. It takes the permission bits of
  // target when target exists (read and write for everyone the umask allows otherwise); a
  // symbolic link as target is followed, so the file it points to is the one replaced.
  int createBeside(const std::string& target);

  bool isOpen() const { return fd_ >= 0; }
  // The file's size in bytes.
  int size(int64_t* bytes) const;
  // Reads up to n bytes; *got is 0 at end of file.
  int read(uint8_t* buffer, size_t n, size_t* got);
  int write(const uint8_t* data, size_t n);
  // Puts a received file in place of its target (closing it first).
  int commit();
  // Closes the file; a received file not committed is removed.
  void close();

 private:
  int fd_ = -1;
  std::string temporary_;  // name of the file being received; empty when reading
  std::string target_;
};

}  // namespace razud::platform
