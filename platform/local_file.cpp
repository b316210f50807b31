#include "platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace razud::platform {
namespace {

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
  while (done < n) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int systemRename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 0 : errno; }

}  // namespace

LocalFileCalls systemLocalFileCalls() { return {systemRead, systemWrite, systemRename}; }

LocalFileCalls& localFileCalls() {
  static LocalFileCalls calls = systemLocalFileCalls();
  return calls;
}

LocalFile::~LocalFile() { close(); }

int LocalFile::openForReading(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  fd_ = fd;
  return 0;
}

int LocalFile::createBeside(const std::string& target) {
  close();
  std::string real = target;
  mode_t mode = 0666;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr) real = resolved;
    mode = st.st_mode & 07777;
  }
  // A name of its own in the target's folder, so that the rename stays on one file system.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".part-%ld-%u-%u", static_cast<long>(::getpid()),
                  tickCount(), counter.fetch_add(1));
    std::string name = real + suffix;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The creation mode passes through the umask; an existing target's bits are kept whole.
      if (mode != 0666) (void)::fchmod(fd, mode);
      fd_ = fd;
      temporary_ = name;
      target_ = real;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int LocalFile::size(int64_t* bytes) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno;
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
  int error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (error == 0) error = localFileCalls().rename(temporary_.c_str(), target_.c_str());
  if (error != 0) ::unlink(temporary_.c_str());
  temporary_.clear();
  return error;
}

void LocalFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace razud::platform
