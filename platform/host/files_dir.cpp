#include "platform/host/files_dir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/local_file.h"

namespace razud::host {

namespace {

// The components of a client's name, or nothing when the name is not allowed.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A symbolic link met with O_NOFOLLOW gives ELOOP (EMLINK on some systems), or ENOTDIR when
// a directory was asked for; then the entry itself tells.
bool isLinkError(int error) { return error == ELOOP || error == EMLINK; }
bool isLinkAt(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens the directory that holds the last component, walking down from FilesDir without
// following a link. Returns its descriptor, or -1 with *refused or *error set.
int openParent(const std::string& filesDir, const std::vector<std::string>& parts, bool* refused,
               int* error) {
  Descriptor dir(::open(filesDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    *error = errno;
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      *error = errno;
      if (isLinkError(*error) || (*error == ENOTDIR && isLinkAt(dir.get(), parts[i])))
        *refused = true;
      return -1;
    }
    dir = next;
  }
  return dir.release();
}

// The directory that holds a client's file, opened as above, and the file's own name in it.
// Returns the directory's descriptor, or -1 with *error set; a name or path no client may use
// also sets *refused, with EACCES.
int openClientParent(const std::string& filesDir, std::string_view name, std::string* leaf,
                     bool* refused, int* error) {
  auto parts = components(name);
  if (!parts) {
    *refused = true;
    *error = EACCES;
    return -1;
  }
  int dir = openParent(filesDir, *parts, refused, error);
  if (dir < 0) {
    if (*refused) *error = EACCES;
    return -1;
  }
  *leaf = std::move(parts->back());
  return dir;
}

}  // namespace

std::string_view clientFileName(std::string_view raw) {
  size_t end = raw.find_first_of(std::string_view("\0; ", 3));
  return end == std::string_view::npos ? raw : raw.substr(0, end);
}

ClientFile openClientFile(const std::string& filesDir, std::string_view name, FileAccess access) {
  ClientFile result;
  std::string leaf;
  Descriptor dir(openClientParent(filesDir, name, &leaf, &result.refused, &result.error));
  if (dir.get() < 0) return result;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // O_NONBLOCK: a FIFO never hangs the open
  switch (access) {
    case FileAccess::kRead: flags |= O_RDONLY; break;
    case FileAccess::kWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileAccess::kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  Descriptor fd(::openat(dir.get(), leaf.c_str(), flags, 0640));
  if (fd.get() < 0) {
    result.error = errno;
    if (isLinkError(result.error)) {
      result.refused = true;
      result.error = EACCES;
    }
    return result;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.refused = true;  // a directory, device or FIFO is not a client's file
    result.error = EACCES;
    return result;
  }
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  result.file = ::fdopen(fd.get(), access == FileAccess::kRead ? "rb" : "wb");
  if (!result.file) {
    result.error = errno;
    return result;
  }
  fd.release();
  return result;
}

RemoveResult removeClientFile(const std::string& filesDir, std::string_view name) {
  RemoveResult result;
  std::string leaf;
  Descriptor dir(openClientParent(filesDir, name, &leaf, &result.refused, &result.error));
  if (dir.get() < 0) return result;
  struct stat st;
  if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.refused = true;
    result.error = EACCES;
    return result;
  }
  // A link swapped in after the check is removed itself, not what it names.
  if (::unlinkat(dir.get(), leaf.c_str(), 0) != 0) {
    result.error = errno;
    return result;
  }
  result.removed = true;
  return result;
}

namespace {

// Allocates [offset, offset + n) without changing the file's size.
int allocate(int fd, uint64_t offset, uint64_t n) {
#ifdef __linux__
  for (;;) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) == 0) {
      return 0;
    }
    if (errno == EINTR) continue;
    return errno == EOPNOTSUPP || errno == ENOSYS ? ENOTSUP : errno;
  }
#else
  (void)fd;
  (void)offset;
  (void)n;
  return ENOTSUP;
#endif
}

// Gives back the room reserved past the end of the file (cutting a file to its own size frees
// the blocks beyond it).
void releaseTail(int fd, uint64_t end, uint64_t reserved) {
  if (reserved > end) (void)::ftruncate(fd, static_cast<off_t>(end));
}

constexpr uint64_t kFirstReservation = uint64_t{1} << 20;
constexpr uint64_t kLargestReservation = uint64_t{16} << 20;

// The largest file this process may write (RLIMIT_FSIZE); a write past it would raise SIGXFSZ.
uint64_t fileSizeLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace

ClientUpload::ClientUpload(const std::string& filesDir, std::string_view name) {
  dir_ = openClientParent(filesDir, name, &target_, &refused_, &error_);
  if (dir_ < 0) return;
  struct stat st;
  if (::fstatat(dir_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    refused_ = true;
    error_ = EACCES;
    return;
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = target_ + ".part-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1));
    int fd = ::openat(dir_, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return;
    }
    fd_ = fd;
    temporary_ = temporary;
    sizeLimit_ = fileSizeLimit();
    return;
  }
  error_ = EEXIST;
}

ClientUpload::~ClientUpload() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlinkat(dir_, temporary_.c_str(), 0);
  if (dir_ >= 0) ::close(dir_);
}

int ClientUpload::reserve(size_t n) {
  if (fd_ < 0) return EBADF;
  uint64_t need = written_ + n;
  if (need > sizeLimit_) return EFBIG;
  if (need <= reserved_) return 0;
  if (!canReserve_) return ENOTSUP;
  // Steps as large as what has arrived so far, so a large file costs few calls.
  uint64_t step = std::clamp<uint64_t>(written_, kFirstReservation, kLargestReservation);
  uint64_t from = std::max(reserved_, written_);
  uint64_t end = std::min(std::max(need, written_ + step), sizeLimit_);
  int error = allocate(fd_, from, end - from);
  tail_ = std::max(tail_, end);  // a failed allocation may have taken part of it
  // Near a full disk or quota only the bytes at hand.
  if (error == ENOSPC || error == EDQUOT) {
    end = need;
    error = allocate(fd_, from, end - from);
  }
  if (error == 0) reserved_ = end;
  if (error == ENOTSUP) canReserve_ = false;
  return error;
}

int ClientUpload::write(const uint8_t* data, size_t n) {
  if (fd_ < 0) return EBADF;
  // The system's own call, never one a test put in place for the kernel's local files.
  int error = platform::systemLocalFileCalls().write(fd_, data, n);
  if (error == 0) written_ += n;
  return error;
}

int ClientUpload::commit() {
  if (fd_ < 0) return EBADF;
  releaseTail(fd_, written_, tail_);
  int error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (error == 0 && ::renameat(dir_, temporary_.c_str(), dir_, target_.c_str()) != 0) error = errno;
  if (error == 0) temporary_.clear();
  return error;
}

int clientFileSize(std::FILE* file, uint64_t* bytes) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0) return errno;
  *bytes = static_cast<uint64_t>(st.st_size);
  return 0;
}

int readClientFile(std::FILE* file, uint8_t* buffer, size_t n, size_t* got) {
  int fd = ::fileno(file);
  *got = 0;
  while (*got < n) {
    ssize_t r = ::read(fd, buffer + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return 0;
}

std::optional<std::string> createUniqueFile(const std::string& filesDir) {
  static std::atomic<unsigned> counter{static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000)};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned n = counter.fetch_add(1) % 1000000;
    char name[32];
    std::snprintf(name, sizeof name, "RZ%06u.TMP", n);
    ClientFile made = openClientFile(filesDir, name, FileAccess::kCreateNew);
    if (made.file) {
      std::fclose(made.file);
      return std::string(name);
    }
    if (made.error != EEXIST) {
      errno = made.error;
      return std::nullopt;
    }
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace razud::host
