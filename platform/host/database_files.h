// The files of razud-host's SQLite databases, as far as the store's file layer needs the system:
// which file a path names, and a hold on one byte of a file that tells other processes (and
// other descriptors of this one) that this process has the database to itself.
#pragma once

#include <cstdint>

namespace razud::host::os {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// The identity of the file at path; false when it cannot be read.
bool fileIdentity(const char* path, FileIdentity* out);

enum class HoldResult {
  kHeld,       // *fd holds the byte
  kShared,     // others read-lock the byte: they use the file in the ordinary way
  kHeldAlone,  // another holder has it to itself
  kFailed,     // the file could not be opened or locked
};

// Opens path (creating it with the permission bits of modeOf when it is missing) and takes a
// write lock on byte at, owned by the open file rather than the process: it clashes with the
// locks of every other process and of every other descriptor of this process, and closing
// another descriptor of the file does not drop it. kHeld: *fd is open and holds the lock
// (releaseHold gives both back); otherwise nothing is left open.
HoldResult holdByte(const char* path, const char* modeOf, int64_t at, int* fd);
void releaseHold(int fd);
// Removes the file at path (errors are ignored: the file may be gone already).
void removeFile(const char* path);

}  // namespace razud::host::os
