#include "host/store/sqlite_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/database_files.h"
#include "platform/host/process.h"

namespace razud::host::store {

namespace {

constexpr int kShmLocks = SQLITE_SHM_NLOCK;
// The byte of a -shm file that every SQLite process read-locks for as long as it uses the file
// (and write-locks while it is the first to set the file up).
constexpr int64_t kShmInUseByte = 128;

// A database file of this process, shared by every connection that has it open.
struct SharedFile {
  os::FileIdentity id;
  long process = 0;  // a forked child finds its parent's files in its copy of the list: not its own
  std::string path;  // as the first connection named it
  int opens = 0;     // guarded by gFilesMutex

  enum class Mode { kUndecided, kAlone, kOrdinary };
  std::mutex mutex;                   // guards the fields up to regions
  Mode mode = Mode::kUndecided;       // how the connections that map the WAL index share it
  int mappers = 0;                    // connections with the WAL index mapped
  int holdFd = -1;                    // kAlone: the descriptor whose lock says so
  int regionSize = 0;                 // kAlone: bytes of each region
  std::vector<std::unique_ptr<uint8_t[]>> regions;  // kAlone: the WAL index

  // kAlone: each lock of the WAL index, > 0 readers, -1 one writer, 0 free.
  std::atomic<int32_t> locks[kShmLocks] = {};
  std::atomic<bool> alone{false};  // mode == kAlone, for the size look-up
  // kAlone: the file's size once asked for (-1 not known). Writes, truncation and size hints of
  // every connection change it under sizeMutex, so an answer from the system never overtakes one.
  std::mutex sizeMutex;
  std::atomic<int64_t> size{-1};
};

std::mutex gFilesMutex;
std::vector<SharedFile*> gFiles;  // guarded by gFilesMutex

SharedFile* openShared(const char* path) {
  os::FileIdentity id;
  if (!os::fileIdentity(path, &id)) return nullptr;
  std::lock_guard<std::mutex> guard(gFilesMutex);
  const long process = os::processId();
  for (SharedFile* f : gFiles) {
    if (f->id == id && f->process == process) {
      ++f->opens;
      return f;
    }
  }
  auto* f = new (std::nothrow) SharedFile;
  if (f == nullptr) return nullptr;
  f->id = id;
  f->process = process;
  f->path = path;
  f->opens = 1;
  gFiles.push_back(f);
  return f;
}

void closeShared(SharedFile* f) {
  if (f == nullptr) return;
  std::lock_guard<std::mutex> guard(gFilesMutex);
  if (--f->opens > 0) return;
  gFiles.erase(std::find(gFiles.begin(), gFiles.end(), f));
  delete f;
}

thread_local std::string tRefusal;
std::atomic<bool> gShareFiles{false};

struct FenceFile {
  sqlite3_file base;
  sqlite3_file* real;   // SQLite's unix file, in the same allocation after this header
  SharedFile* shared;   // main database files only (null: the file is passed through)
  enum class Shm : uint8_t { kNone, kOwn, kReal } shm;
  uint8_t sharedMask;     // kOwn: the locks this connection holds for reading
  uint8_t exclusiveMask;  // kOwn: the locks it holds for writing
};

constexpr int kFenceFileSize = static_cast<int>((sizeof(FenceFile) + 15) / 16 * 16);
sqlite3_vfs* gRealVfs = nullptr;

FenceFile* fence(sqlite3_file* f) { return reinterpret_cast<FenceFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return fence(f)->real; }
const sqlite3_io_methods& methods(sqlite3_file* f) { return *real(f)->pMethods; }

// --- the WAL index in this process's memory ---------------------------------------------------

int lockOwn(FenceFile* o, int offset, int n, int flags) {
  if (offset < 0 || n < 1 || offset + n > kShmLocks) return SQLITE_MISUSE;
  SharedFile& s = *o->shared;
  const auto mask = static_cast<uint8_t>(((1u << n) - 1) << offset);
  if ((flags & SQLITE_SHM_UNLOCK) != 0) {
    for (int i = offset; i < offset + n; ++i) {
      const auto bit = static_cast<uint8_t>(1u << i);
      if ((o->exclusiveMask & bit) != 0) {
        s.locks[i].store(0, std::memory_order_release);
      } else if ((o->sharedMask & bit) != 0) {
        s.locks[i].fetch_sub(1, std::memory_order_release);
      }
    }
    o->sharedMask = static_cast<uint8_t>(o->sharedMask & ~mask);
    o->exclusiveMask = static_cast<uint8_t>(o->exclusiveMask & ~mask);
    return SQLITE_OK;
  }
  if ((flags & SQLITE_SHM_SHARED) != 0) {
    if (n != 1) return SQLITE_MISUSE;
    if (((o->sharedMask | o->exclusiveMask) & mask) != 0) return SQLITE_OK;
    std::atomic<int32_t>& lock = s.locks[offset];
    int32_t seen = lock.load(std::memory_order_relaxed);
    do {
      if (seen < 0) return SQLITE_BUSY;
    } while (!lock.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed));
    o->sharedMask = static_cast<uint8_t>(o->sharedMask | mask);
    return SQLITE_OK;
  }
  // For writing: all of them or none; a lock this connection reads under becomes its write lock
  // when no one else reads under it.
  uint8_t taken = 0;
  for (int i = offset; i < offset + n; ++i) {
    const auto bit = static_cast<uint8_t>(1u << i);
    if ((o->exclusiveMask & bit) != 0) continue;
    int32_t expected = (o->sharedMask & bit) != 0 ? 1 : 0;
    if (!s.locks[i].compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      for (int j = offset; j < i; ++j) {
        const auto back = static_cast<uint8_t>(1u << j);
        if ((taken & back) != 0)
          s.locks[j].store((o->sharedMask & back) != 0 ? 1 : 0, std::memory_order_release);
      }
      return SQLITE_BUSY;
    }
    taken = static_cast<uint8_t>(taken | bit);
  }
  o->exclusiveMask = static_cast<uint8_t>(o->exclusiveMask | mask);
  o->sharedMask = static_cast<uint8_t>(o->sharedMask & ~mask);
  return SQLITE_OK;
}

// Ends this connection's use of the WAL index; the last one gives back the memory and the hold
// (and, when SQLite asks for it, removes the -shm file as SQLite's own layer does).
void detachShm(FenceFile* o, bool removeFile) {
  SharedFile& s = *o->shared;
  if (o->shm == FenceFile::Shm::kOwn) lockOwn(o, 0, kShmLocks, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  o->shm = FenceFile::Shm::kNone;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (--s.mappers > 0) return;
  if (s.mode == SharedFile::Mode::kAlone) {
    {
      std::lock_guard<std::mutex> sizeGuard(s.sizeMutex);
      s.alone.store(false);
      s.size.store(-1);
    }
    s.regions.clear();
    s.regionSize = 0;
    if (removeFile) os::removeFile((s.path + "-shm").c_str());
    os::releaseHold(s.holdFd);
    s.holdFd = -1;
  }
  s.mode = SharedFile::Mode::kUndecided;
}

// The first map of a connection: the database's first mapper decides whether this process has
// it alone (and holds the -shm file's in-use byte to make it so) or shares SQLite's shared
// memory with others.
int attachShm(FenceFile* o) {
  if (o->shared == nullptr) {
    o->shm = FenceFile::Shm::kReal;
    return SQLITE_OK;
  }
  SharedFile& s = *o->shared;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.mode == SharedFile::Mode::kUndecided && gShareFiles.load()) s.mode = SharedFile::Mode::kOrdinary;
  if (s.mode == SharedFile::Mode::kUndecided) {
    const std::string shmPath = s.path + "-shm";
    os::HoldResult held = os::HoldResult::kFailed;
    int fd = -1;
    // A SQLite process that sets the file up write-locks the byte for a moment: look again
    // before taking that for a holder that keeps it.
    for (int attempt = 0; attempt < 5; ++attempt) {
      held = os::holdByte(shmPath.c_str(), s.path.c_str(), kShmInUseByte, &fd);
      if (held != os::HoldResult::kHeldAlone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (held == os::HoldResult::kHeldAlone) {
      tRefusal = "the database " + s.path +
                 " is in use by another razud-host process, which keeps it to itself";
      return SQLITE_IOERR_SHMOPEN;
    }
    if (held == os::HoldResult::kHeld) {
      s.mode = SharedFile::Mode::kAlone;
      s.holdFd = fd;
      for (auto& l : s.locks) l.store(0);
      std::lock_guard<std::mutex> sizeGuard(s.sizeMutex);
      s.size.store(-1);
      s.alone.store(true);
    } else {
      s.mode = SharedFile::Mode::kOrdinary;
    }
  }
  o->shm = s.mode == SharedFile::Mode::kAlone ? FenceFile::Shm::kOwn : FenceFile::Shm::kReal;
  o->sharedMask = o->exclusiveMask = 0;
  ++s.mappers;
  return SQLITE_OK;
}

int mapOwn(FenceFile* o, int region, int size, int extend, void volatile** out) {
  SharedFile& s = *o->shared;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (region < 0 || size <= 0 || (s.regionSize != 0 && size != s.regionSize)) return SQLITE_IOERR_SHMSIZE;
  const auto wanted = static_cast<size_t>(region) + 1;
  if (s.regions.size() < wanted) {
    if (!extend) {
      *out = nullptr;
      return SQLITE_OK;
    }
    while (s.regions.size() < wanted) {
      std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
      if (!block) return SQLITE_NOMEM;
      s.regions.push_back(std::move(block));
    }
    s.regionSize = size;
  }
  *out = s.regions[static_cast<size_t>(region)].get();
  return SQLITE_OK;
}

// --- the methods -------------------------------------------------------------------------------

int fenceClose(sqlite3_file* f) {
  FenceFile* o = fence(f);
  if (o->shared != nullptr && o->shm != FenceFile::Shm::kNone) {
    if (o->shm == FenceFile::Shm::kReal) methods(f).xShmUnmap(real(f), 0);
    detachShm(o, false);
  }
  int rc = methods(f).xClose(real(f));
  closeShared(o->shared);
  o->shared = nullptr;
  return rc;
}
int fenceRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return methods(f).xRead(real(f), p, n, at);
}
int fenceWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  SharedFile* s = fence(f)->shared;
  if (s == nullptr) return methods(f).xWrite(real(f), p, n, at);
  std::lock_guard<std::mutex> guard(s->sizeMutex);
  int rc = methods(f).xWrite(real(f), p, n, at);
  int64_t known = s->size.load();
  s->size.store(rc == SQLITE_OK && known >= 0 ? std::max<int64_t>(known, at + n) : -1);
  return rc;
}
int fenceTruncate(sqlite3_file* f, sqlite3_int64 size) {
  SharedFile* s = fence(f)->shared;
  if (s == nullptr) return methods(f).xTruncate(real(f), size);
  std::lock_guard<std::mutex> guard(s->sizeMutex);
  int rc = methods(f).xTruncate(real(f), size);
  s->size.store(-1);
  return rc;
}
int fenceSync(sqlite3_file* f, int flags) { return methods(f).xSync(real(f), flags); }
int fenceFileSize(sqlite3_file* f, sqlite3_int64* size) {
  SharedFile* s = fence(f)->shared;
  if (s == nullptr || !s->alone.load(std::memory_order_acquire))
    return methods(f).xFileSize(real(f), size);
  int64_t known = s->size.load(std::memory_order_acquire);
  if (known >= 0) {
    *size = known;
    return SQLITE_OK;
  }
  std::lock_guard<std::mutex> guard(s->sizeMutex);
  int rc = methods(f).xFileSize(real(f), size);
  if (rc == SQLITE_OK && s->alone.load()) s->size.store(*size);
  return rc;
}
int fenceLock(sqlite3_file* f, int level) { return methods(f).xLock(real(f), level); }
int fenceUnlock(sqlite3_file* f, int level) { return methods(f).xUnlock(real(f), level); }
int fenceCheckReservedLock(sqlite3_file* f, int* out) {
  return methods(f).xCheckReservedLock(real(f), out);
}
int fenceFileControl(sqlite3_file* f, int op, void* arg) {
  SharedFile* s = fence(f)->shared;
  // A size hint may grow the file without a write.
  if (s == nullptr || (op != SQLITE_FCNTL_SIZE_HINT && op != SQLITE_FCNTL_CHUNK_SIZE))
    return methods(f).xFileControl(real(f), op, arg);
  std::lock_guard<std::mutex> guard(s->sizeMutex);
  int rc = methods(f).xFileControl(real(f), op, arg);
  s->size.store(-1);
  return rc;
}
int fenceSectorSize(sqlite3_file* f) { return methods(f).xSectorSize(real(f)); }
int fenceDeviceCharacteristics(sqlite3_file* f) {
  return methods(f).xDeviceCharacteristics(real(f));
}
int fenceShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  FenceFile* o = fence(f);
  if (o->shm == FenceFile::Shm::kNone) {
    int rc = attachShm(o);
    if (rc != SQLITE_OK) return rc;
  }
  if (o->shm == FenceFile::Shm::kOwn) return mapOwn(o, region, size, extend, out);
  return methods(f).xShmMap(real(f), region, size, extend, out);
}
int fenceShmLock(sqlite3_file* f, int offset, int n, int flags) {
  FenceFile* o = fence(f);
  if (o->shm == FenceFile::Shm::kOwn) return lockOwn(o, offset, n, flags);
  return methods(f).xShmLock(real(f), offset, n, flags);
}
// SQLite's barrier also takes the unix layer's one process-wide mutex (for redundancy, its
// source says), and every read transaction of every connection passes two or three barriers: the
// sessions' reads queued on that mutex. A full fence orders the reads as the barrier must.
void fenceShmBarrier(sqlite3_file*) { std::atomic_thread_fence(std::memory_order_seq_cst); }
int fenceShmUnmap(sqlite3_file* f, int deleteFlag) {
  FenceFile* o = fence(f);
  if (o->shm == FenceFile::Shm::kNone) return SQLITE_OK;
  int rc = SQLITE_OK;
  if (o->shm == FenceFile::Shm::kReal) rc = methods(f).xShmUnmap(real(f), deleteFlag);
  if (o->shared == nullptr) {
    o->shm = FenceFile::Shm::kNone;
    return rc;
  }
  detachShm(o, deleteFlag != 0);
  return rc;
}
int fenceFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return methods(f).xFetch(real(f), at, n, out);
}
int fenceUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return methods(f).xUnfetch(real(f), at, p);
}

// One table per version of the methods, so a file offers just what SQLite's file offers.
const sqlite3_io_methods kFenceMethods[3] = {
    {1, fenceClose, fenceRead, fenceWrite, fenceTruncate, fenceSync, fenceFileSize, fenceLock,
     fenceUnlock, fenceCheckReservedLock, fenceFileControl, fenceSectorSize,
     fenceDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {2, fenceClose, fenceRead, fenceWrite, fenceTruncate, fenceSync, fenceFileSize, fenceLock,
     fenceUnlock, fenceCheckReservedLock, fenceFileControl, fenceSectorSize,
     fenceDeviceCharacteristics, fenceShmMap, fenceShmLock, fenceShmBarrier, fenceShmUnmap,
     nullptr, nullptr},
    {3, fenceClose, fenceRead, fenceWrite, fenceTruncate, fenceSync, fenceFileSize, fenceLock,
     fenceUnlock, fenceCheckReservedLock, fenceFileControl, fenceSectorSize,
     fenceDeviceCharacteristics, fenceShmMap, fenceShmLock, fenceShmBarrier, fenceShmUnmap,
     fenceFetch, fenceUnfetch},
};

int fenceOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  FenceFile* outer = fence(file);
  outer->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kFenceFileSize);
  outer->real->pMethods = nullptr;
  outer->shared = nullptr;
  outer->shm = FenceFile::Shm::kNone;
  outer->sharedMask = outer->exclusiveMask = 0;
  int rc = gRealVfs->xOpen(gRealVfs, name, outer->real, flags, outFlags);
  // SQLite closes a file whose methods are set even when the open failed.
  const sqlite3_io_methods* realMethods = outer->real->pMethods;
  if (realMethods == nullptr || realMethods->iVersion < 1) {
    file->pMethods = nullptr;
    return rc;
  }
  file->pMethods = &kFenceMethods[std::min(realMethods->iVersion, 3) - 1];
  if (rc == SQLITE_OK && name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0)
    outer->shared = openShared(name);
  return rc;
}

constexpr const char* kVfsName = "razud-fence";
sqlite3_vfs gFenceVfs;

}  // namespace

const char* storeFileSystem() {
  static const char* const vfs = []() -> const char* {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    gRealVfs = sqlite3_vfs_find(nullptr);
    if (gRealVfs == nullptr || gRealVfs->iVersion < 1) return nullptr;
    gFenceVfs = *gRealVfs;
    gFenceVfs.szOsFile = kFenceFileSize + gRealVfs->szOsFile;
    gFenceVfs.pNext = nullptr;
    gFenceVfs.zName = kVfsName;
    gFenceVfs.xOpen = fenceOpen;
    if (sqlite3_vfs_register(&gFenceVfs, 0) != SQLITE_OK) return nullptr;
    return kVfsName;
  }();
  return vfs;
}

std::string takeFileRefusal() { return std::exchange(tRefusal, std::string()); }

void shareDatabaseFiles(bool share) { gShareFiles.store(share); }

}  // namespace razud::host::store
