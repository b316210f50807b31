// Local files of a file transfer on the C runtime's low-level files (binary mode); a received
// file is put in place with MoveFileEx, which replaces an existing target.
#include "platform/local_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/win32/system_error.h"

namespace razud::platform {
namespace {

constexpr unsigned kChunk = 1u << 30;  // the runtime counts in unsigned int

int systemRead(int fd, uint8_t* buffer, size_t n, size_t* got) {
  int r = ::_read(fd, buffer, static_cast<unsigned>(n > kChunk ? kChunk : n));
  if (r < 0) return errno;
  *got = static_cast<size_t>(r);
  return 0;
}

int systemWrite(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t left = n - done;
    int w = ::_write(fd, data + done, static_cast<unsigned>(left > kChunk ? kChunk : left));
    if (w < 0) return errno;
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int systemRename(const char* from, const char* to) {
  if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return win32::errnoFromSystemError(::GetLastError());
}

}  // namespace

LocalFileCalls systemLocalFileCalls() { return {systemRead, systemWrite, systemRename}; }

LocalFileCalls& localFileCalls() {
  static LocalFileCalls calls = systemLocalFileCalls();
  return calls;
}

LocalFile::~LocalFile() { close(); }

int LocalFile::openForReading(const std::string& path) {
  close();
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int LocalFile::createBeside(const std::string& target) {
  close();
  DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  // A name of its own in the target's folder, so that the move stays on one volume.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".part-%lu-%u-%u",
                  static_cast<unsigned long>(::GetCurrentProcessId()), tickCount(),
                  counter.fetch_add(1));
    std::string name = target + suffix;
    int fd = ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = name;
      target_ = target;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int LocalFile::size(int64_t* bytes) const {
  struct _stat64 st {};
  if (::_fstat64(fd_, &st) != 0) return errno;
  *bytes = static_cast<int64_t>(st.st_size);
  return 0;
}

int LocalFile::read(uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  return localFileCalls().read(fd_, buffer, n, got);
}

int LocalFile::write(const uint8_t* data, size_t n) {
  if (n == 0) return 0;
  return localFileCalls().write(fd_, data, n);
}

int LocalFile::commit() {
  if (fd_ < 0 || temporary_.empty()) return EBADF;
  int error = ::_close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (error == 0) error = localFileCalls().rename(temporary_.c_str(), target_.c_str());
  if (error != 0) ::DeleteFileA(temporary_.c_str());
  temporary_.clear();
  return error;
}

void LocalFile::close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::DeleteFileA(temporary_.c_str());
  temporary_.clear();
}

}  // namespace razud::platform
