// The Win32 calls beneath LocalFile: the C runtime's low-level files (binary mode); a received
// file is put in place with MoveFileEx, which replaces an existing target.
#include "platform/local_file_os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/win32/system_error.h"

namespace razud::platform::local_file_os {
namespace {

// Both transfers need this cap to fit the int the runtime returns as well: 1u << 30 is 1073741824,
// below 2147483647.
constexpr unsigned kChunk = 1u << 30;  // the runtime counts in unsigned int

// Makes one call, so *got may be less than n and the caller has to ask again; 0 bytes for a
// non-zero n is the end of the file.
int systemRead(int fd, uint8_t* buffer, size_t n, size_t* got) {
  int r = ::_read(fd, buffer, static_cast<unsigned>(n > kChunk ? kChunk : n));
  if (r < 0) return errno;
  *got = static_cast<size_t>(r);
  return 0;
}

// Repeats until all n bytes are taken: 1.5 GiB goes as 1 GiB, then 0.5 GiB. After an error, the
// bytes of earlier passes stay in the file.
int systemWrite(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t left = n - done;
    int w = ::_write(fd, data + done, static_cast<unsigned>(left > kChunk ? kChunk : left));
    if (w < 0) return errno;
    // Without this, a write that takes nothing and reports no error would loop forever.
    if (w == 0) return EIO;
    done += static_cast<size_t>(w);
  }
  return 0;
}

int systemRename(const char* from, const char* to) {
  if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return win32::errnoFromSystemError(::GetLastError());
}

// INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
// for a folder.
bool isFolder(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

LocalFileCalls systemCalls() { return {systemRead, systemWrite, systemRename}; }

int openForReading(const std::string& path, int* out) {
  // Tested first because _open reports a folder as EACCES.
  if (isFolder(path)) return EISDIR;
  int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return errno;
  *out = fd;
  return 0;
}

int receivingTarget(const std::string& target, std::string* real, unsigned* mode, bool* keepMode) {
  if (isFolder(target)) return EISDIR;
  *real = target;
  *mode = _S_IREAD | _S_IWRITE;
  *keepMode = false;
  return 0;
}

// _O_EXCL makes an existing name fail with EEXIST instead of being overwritten.
int createNew(const std::string& name, unsigned mode, bool, int* out) {
  int fd = ::_open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   static_cast<int>(mode));
  if (fd < 0) return errno;
  *out = fd;
  return 0;
}

int size(int fd, int64_t* bytes) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return errno;
  *bytes = static_cast<int64_t>(st.st_size);
  return 0;
}

int close(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

void remove(const std::string& path) { ::DeleteFileA(path.c_str()); }

unsigned long processId() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

}  // namespace razud::platform::local_file_os
