// The POSIX calls beneath LocalFile.
#include "platform/local_file_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace razud::platform::local_file_os {
namespace {

// Retries when a signal interrupts the call, so EINTR does not reach the caller. A short count is
// passed on as success; a caller that needs a full buffer has to call again.
int systemRead(int fd, uint8_t* buffer, size_t n, size_t* got) {
  for (;;) {
    ssize_t r = ::read(fd, buffer, n);
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int systemWrite(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  // write may take only part of the data: with n 10 and a first write of 4, the next call starts
  // at data + 4 with 6 bytes. After an error the bytes already written stay in the file.
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that took nothing and set no error would otherwise repeat forever.
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int systemRename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

}  // namespace

LocalFileCalls systemCalls() { return {systemRead, systemWrite, systemRename}; }

int openForReading(const std::string& path, int* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  *out = fd;
  return 0;
}

int receivingTarget(const std::string& target, std::string* real, unsigned* mode, bool* keepMode) {
  *real = target;
  *mode = 0666;
  *keepMode = false;
  struct stat st {};
  // When stat fails, as for a target that does not exist yet, the defaults above stand and the
  // result is still 0.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    char resolved[PATH_MAX];
    // rename does not follow a link in its destination, so the resolved path is needed to replace
    // the file behind the link and not the link itself.
    if (::realpath(target.c_str(), resolved) != nullptr) *real = resolved;
    *mode = st.st_mode & 07777;
    *keepMode = *mode != 0666;
  }
  return 0;
}

int createNew(const std::string& name, unsigned mode, bool keepMode, int* out) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  // The creation mode passes through the umask; an existing target's bits are kept whole.
  if (keepMode) (void)::fchmod(fd, static_cast<mode_t>(mode));
  *out = fd;
  return 0;
}

int size(int fd, int64_t* bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *bytes = static_cast<int64_t>(st.st_size);
  return 0;
}

int close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

void remove(const std::string& path) { ::unlink(path.c_str()); }

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace razud::platform::local_file_os
