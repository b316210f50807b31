// LocalFile over the system's calls of local_file_os.h: what both systems share.
#include "platform/local_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/local_file_os.h"

namespace razud::platform {

LocalFileCalls systemLocalFileCalls() { return local_file_os::systemCalls(); }

LocalFileCalls& localFileCalls() {
  // Filled on first use and shared by all LocalFile objects; as a reference is returned, replacing
  // an entry redirects their later reads, writes or renames.
  static LocalFileCalls calls = systemLocalFileCalls();
  return calls;
}

LocalFile::~LocalFile() { close(); }

int LocalFile::openForReading(const std::string& path) {
  close();
  int fd = -1;
  if (int error = local_file_os::openForReading(path, &fd)) return error;
  fd_ = fd;
  return 0;
}

int LocalFile::createBeside(const std::string& target) {
  // Drops what this object held before, including an uncommitted temporary file, even if the steps
  // below fail.
  close();
  std::string real;
  unsigned mode = 0;
  bool keepMode = false;
  if (int error = local_file_os::receivingTarget(target, &real, &mode, &keepMode)) return error;
  // A name of its own in the target's folder, so that the rename stays on one file system.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    // Process id, tick count and a process-wide counter make the name, such as
    // ".part-4711-123456-0" after the target's own.
    std::snprintf(suffix, sizeof suffix, ".part-%lu-%u-%u", local_file_os::processId(), tickCount(),
                  counter.fetch_add(1));
    std::string name = real + suffix;
    int fd = -1;
    int error = local_file_os::createNew(name, mode, keepMode, &fd);
    if (error == 0) {
      fd_ = fd;
      temporary_ = name;
      target_ = real;
      return 0;
    }
    // Only a name already taken is worth another attempt, and the counter makes the next one
    // differ.
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int LocalFile::size(int64_t* bytes) const { return local_file_os::size(fd_, bytes); }

int LocalFile::read(uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  return localFileCalls().read(fd_, buffer, n, got);
}

int LocalFile::write(const uint8_t* data, size_t n) {
  if (n == 0) return 0;
  return localFileCalls().write(fd_, data, n);
}

int LocalFile::commit() {
  // Only a file from createBeside has a temporary name, so one opened for reading cannot be
  // committed.
  if (fd_ < 0 || temporary_.empty()) return EBADF;
  int error = local_file_os::close(fd_);
  fd_ = -1;
  // A failed close may mean lost data, so the old target is then left alone and the temporary file
  // removed.
  if (error == 0) error = localFileCalls().rename(temporary_.c_str(), target_.c_str());
  if (error != 0) local_file_os::remove(temporary_);
  temporary_.clear();
  return error;
}

void LocalFile::close() {
  if (fd_ >= 0) local_file_os::close(fd_);
  fd_ = -1;
  // A name still set here means that commit() never ran, so the partial file goes.
  if (!temporary_.empty()) local_file_os::remove(temporary_);
  temporary_.clear();
}

}  // namespace razud::platform
