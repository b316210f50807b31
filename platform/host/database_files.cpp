/*
 * Identifies files by device and inode, and claims one byte of a file with a non-blocking lock,
 * asking which kind of lock is in the way when refused.
 */
#include "platform/host/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace razud::host::os {

bool fileIdentity(const char* path, FileIdentity* out) {
  struct stat st {};
  // Follows symbolic links, so a link and its target give the same identity; on failure *out is
  // left untouched.
  if (::stat(path, &st) != 0) return false;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {

struct flock byteLock(short type, int64_t at) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(at);
  l.l_len = 1;
  l.l_pid = 0;  // required for locks owned by the open file
  return l;
}

}  // namespace

HoldResult holdByte(const char* path, const char* modeOf, int64_t at, int* fd) {
  *fd = -1;
  struct stat st {};
  // The umask still cuts these bits: 0660 under umask 022 creates the file as 0640.
  mode_t mode = ::stat(modeOf, &st) == 0 ? (st.st_mode & 0777) : 0644;
  int f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (f < 0) return HoldResult::kFailed;
  // A holder that lets go between the two calls leaves nothing to report: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock want = byteLock(F_WRLCK, at);
    if (::fcntl(f, F_OFD_SETLK, &want) == 0) {
      *fd = f;
      return HoldResult::kHeld;
    }
    if (errno != EAGAIN && errno != EACCES) break;
    // Asking about a write lock finds read locks too; the call overwrites seen with the
    // conflicting lock.
    struct flock seen = byteLock(F_WRLCK, at);
    if (::fcntl(f, F_OFD_GETLK, &seen) != 0) break;
    if (seen.l_type == F_UNLCK) continue;
    ::close(f);
    return seen.l_type == F_WRLCK ? HoldResult::kHeldAlone : HoldResult::kShared;
  }
  ::close(f);
  return HoldResult::kFailed;
}

void releaseHold(int fd) {
  // The lock lasts until every duplicate of the descriptor, including one inherited through fork,
  // is closed.
  if (fd >= 0) ::close(fd);
}

void removeFile(const char* path) { ::unlink(path); }

}  // namespace razud::host::os
