/*
 * Implements the file and path calls on the ANSI Win32 API. Reading, writing and removing a file
 * record a failure as an errno value kept per thread, which lastFileError hands back; the
 * existence tests and directory lookups leave that value alone and answer with false, "." or an
 * empty string. Whole files are read in blocks into the caller's string, and written to a
 * temporary file that is then renamed over the target.
 */
#include "platform/filesystem.h"

#include <windows.h>

#include "platform/win32/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace razud::platform {
namespace {

// A success does not reset it, so it tells something only after a call that returned false.
thread_local int lastError = 0;

// Call it before closing or deleting anything: a later system call may replace the code
// GetLastError returns.
bool fail() {
  lastError = win32::errnoFromSystemError(::GetLastError());
  return false;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string moduleFileName(HMODULE module) {
  char buf[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameA(module, buf, sizeof buf);
  // A path too long for the buffer is cut and n equals the buffer size, so it counts as not found.
  if (n == 0 || n >= sizeof buf) return {};
  return std::string(buf, n);
}

}  // namespace

bool readWholeFile(const std::string& path, std::string* out) {
  out->clear();
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail();
  // Consoles and pipes open like files but have no fixed end. GetFileType has not failed here, so
  // the error is set by hand.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    lastError = EINVAL;
    return false;
  }
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      bool r = fail();
      ::CloseHandle(h);
      out->clear();
      return r;
    }
    if (n == 0) break;
    out->append(buf, n);
  }
  ::CloseHandle(h);
  return true;
}

bool writeWholeFileAtomic(const std::string& path, const std::string& contents) {
  // For "a.ini" in process 1234 this is "a.ini.tmp.1234": in the target's directory, so the move
  // stays on one volume, and distinct for each process.
  std::string tmp = path + ".tmp." + std::to_string(::GetCurrentProcessId());
  HANDLE h = ::CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail();
  size_t done = 0;
  while (done < contents.size()) {
    // WriteFile takes a 32-bit count, hence blocks of at most 1 MiB; 2.5 MiB takes three.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 20));
    DWORD n = 0;
    if (!::WriteFile(h, contents.data() + done, chunk, &n, nullptr) || n == 0) {
      fail();
      ::CloseHandle(h);
      ::DeleteFileA(tmp.c_str());
      return false;
    }
    done += n;
  }
  if (!::FlushFileBuffers(h)) {
    fail();
    ::CloseHandle(h);
    ::DeleteFileA(tmp.c_str());
    return false;
  }
  ::CloseHandle(h);
  // Until this move succeeds, path keeps its former contents; the data was flushed first so that
  // the new name does not precede it on disk.
  if (!::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail();
    ::DeleteFileA(tmp.c_str());
    return false;
  }
  return true;
}

bool fileExists(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

bool removeFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0 || fail(); }

bool pathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string currentDirectory() {
  char buf[MAX_PATH + 1];
  DWORD n = ::GetCurrentDirectoryA(sizeof buf, buf);
  if (n == 0 || n >= sizeof buf) return ".";
  return std::string(buf, n);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  // "C:\a" and "b" give "C:\a\b"; "C:" and "b" give "C:b", relative to that drive's current
  // directory.
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

std::string systemSettingsDirectory() {
  char buf[MAX_PATH + 1];
  UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return {};
  return std::string(buf, n);
}

std::string executableDirectory() { return directoryOf(moduleFileName(nullptr)); }

std::vector<std::string> searchPathDirectories() {
  const char* path = std::getenv("PATH");
  return path == nullptr ? std::vector<std::string>() : splitPathList(path, ';');
}

std::string modulePathOf(const void* address) {
  HMODULE module = nullptr;
  // The flags make the second argument an address inside the module and take no reference, so
  // there is nothing to free.
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
    return {};
  }
  return moduleFileName(module);
}

int lastFileError() { return lastError; }

}  // namespace razud::platform
