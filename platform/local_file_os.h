// The operating-system calls beneath LocalFile (local_file.cpp), one implementation per system
// (local_file_posix.cpp, win32/local_file.cpp). Each returns 0 or a standard error number.
#pragma once

#include <cstdint>
#include <string>

#include "platform/local_file.h"

namespace razud::platform::local_file_os {

// The read, write and rename calls as they come from the system.
LocalFileCalls systemCalls();
// Opens an existing file for reading (EISDIR for a folder).
int openForReading(const std::string& path, int* fd);
// Where a file received for target goes, and the permission bits it gets: target itself, or
// the file a symbolic link as target names, with its bits (*keepMode) when it exists. EISDIR
// for a folder.
int receivingTarget(const std::string& target, std::string* real, unsigned* mode, bool* keepMode);
// Creates a new file (EEXIST when name is taken) for reading and writing, with mode (whole,
// past the umask, when keepMode).
int createNew(const std::string& name, unsigned mode, bool keepMode, int* fd);
int size(int fd, int64_t* bytes);
int close(int fd);
void remove(const std::string& path);
unsigned long processId();

}  // namespace razud::platform::local_file_os
