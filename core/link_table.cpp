/*
 * Keeps the fixed table of links and the steps an API call runs around its exchange: AcquireLink
 * takes one of two holds on an entry, LockLinkBuffers claims its send and receive buffers, and
 * ReleaseLink gives both back. These steps change the entry under the one table mutex and report
 * errors only after dropping it. A link marked as closing accepts no new holder, and the release
 * that brings its count to zero hands the entry to the registered closer.
 */
#include "core/link_table.h"

#include <atomic>
#include <cstring>
#include <new>

#include <cassert>

#include "core/api_error.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "razud32/netaccess.h"
#include "wire/status_area.h"
#include "wire/protocol.h"

namespace razud::core {

bool LinkBuffer::allocate() {
  data.reset(new (std::nothrow) uint8_t[wire::kLinkBufferSize]());
  lockCount = 0;
  return data != nullptr;
}

uint8_t* LinkBuffer::lock() {
  if (!data) return nullptr;
  ++lockCount;
  return data.get();
}

void LinkBuffer::unlock() {
  if (lockCount > 0) --lockCount;
}

// Assigning a fresh entry frees the three buffers and leaves state 0, which equals kLinkInUse, so
// a caller that wants the entry to be available must set kLinkFree itself before letting go of the
// mutex.
void LinkEntry::clear() { *this = LinkEntry(); }

uint16_t LinkEntry::serverFlags() const {
  return static_cast<uint16_t>(serverStatus[wire::kServerStatusFlags] |
                               (serverStatus[wire::kServerStatusFlags + 1] << 8));
}

bool LinkEntry::scrambling() const { return (serverFlags() & wire::kServerFlagScramble) != 0; }

namespace {
struct Table {
  std::array<LinkEntry, kLinkCount> links;
  LinkEntry spare;
  std::mutex mutex;
  // Atomic because ReleaseLink reads it after letting go of the mutex.
  std::atomic<LinkCloser> closer{nullptr};
};
Table& table() {
  static Table* t = new Table();  // outlives every static destructor: the unload hook uses it
  return *t;
}
}  // namespace

std::array<LinkEntry, kLinkCount>& linkTable() { return table().links; }
LinkEntry& spareLinkEntry() { return table().spare; }
std::mutex& linkTableMutex() { return table().mutex; }
void setLinkCloser(LinkCloser closer) { table().closer.store(closer); }

LinkEntry* linkEntry(int index) {
  if (index < 0 || index >= kLinkCount) return nullptr;
  return &table().links[static_cast<size_t>(index)];
}

}  // namespace razud::core

using namespace razud;
using razud::core::LinkEntry;

uint32_t na_CheckServer(int32_t linkIndex) {
  LinkEntry* e = core::linkEntry(static_cast<int16_t>(linkIndex));
  if (e == nullptr) return 1;
  std::lock_guard<std::mutex> lock(core::linkTableMutex());
  return e->state == core::kLinkInUse && !e->closing ? 0 : 1;
}

RzStatus na_CheckLink(RzLink* link) try {
  if (link == nullptr) return 1;
  return na_CheckServer(link->index);
} catch (...) {
  return razud::code::kNoBuffers;
}

uint32_t AcquireLink(const RzLink* link, LinkEntry** entry, uint32_t* status) {
  LinkEntry* e = link != nullptr ? core::linkEntry(link->index) : nullptr;
  uint32_t failure = code::kBadLinkHandle;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    if (e != nullptr && e->state == core::kLinkInUse && !e->closing) {
      // Two holds let a second call onto the link but not into its buffers: LockLinkBuffers
      // refuses it while the first has them.
      if (e->useCount < 2) {
        ++e->useCount;
        if (entry != nullptr) *entry = e;
        return 0;
      }
      failure = code::kLinkBusy;
    }
  }
  SetApiError(failure, status);
  return failure;
}

uint32_t LockLinkBuffers(LinkEntry* entry, uint8_t** send, uint8_t** receive, uint32_t* status) {
  uint32_t failure = 0;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    if (entry->buffersLocked != 0) {
      failure = code::kBuffersLocked;
    } else {
      entry->buffersLocked = 1;
      uint8_t* s = entry->send.lock();
      // Receive is locked only after send succeeds, so a failure has at most the send lock to
      // undo, and the caller's two pointers stay unwritten.
      uint8_t* r = s != nullptr ? entry->receive.lock() : nullptr;
      if (s == nullptr || r == nullptr) {
        if (s != nullptr) entry->send.unlock();
        entry->buffersLocked = 0;
        failure = code::kLockFailed;
      } else {
        *send = s;
        *receive = r;
      }
    }
  }
  if (failure != 0) SetApiError(failure, status);
  return failure;
}

uint32_t ReleaseLink(const RzLink* link, const void*, uint32_t status, uint16_t,
                     bool heldBuffers) {
  if (link == nullptr) return status;
  LinkEntry* e = core::linkEntry(link->index);
  if (e == nullptr) return status;
  {
    std::lock_guard<std::mutex> lock(core::linkTableMutex());
    if (e->state != core::kLinkInUse) return status;
    assert(e->useCount > 0);
    if (e->useCount != 0) --e->useCount;
    if (heldBuffers && e->buffersLocked != 0) {
      e->send.unlock();
      e->receive.unlock();
      e->buffersLocked = 0;
    }
    // With two holders and a close pending, the first release takes the count from 2 to 1 and
    // returns here; the second reaches 0 and goes on to the closer.
    if (!e->closing || e->useCount != 0) return status;
    e->useCount = 1;  // the close's own hold: nobody else acquires a closing entry
  }
  if (core::LinkCloser closer = core::table().closer.load()) closer(link->index, e);
  return status;
}

uint32_t CopyStatusArea(const uint8_t* reply, void* callerStatus) {
  if (!core::callerCanWrite(callerStatus, wire::kStatusAreaSize)) return code::kNotWritable;
  std::memcpy(callerStatus, reply, wire::kStatusAreaSize);
  return 0;
}

uint16_t FieldLength(const char* text, uint16_t maximum) {
  if (text == nullptr) return 0;
  uint16_t n = 0;
  // The bound keeps the 16-bit count from wrapping on a very long text. "ab;cd" gives 3 with
  // maximum 0, and 2 with maximum 2.
  while (text[n] != '\0' && n < 0xFFFF) {
    char c = text[n];
    ++n;
    if (c == ';' || c == ' ') break;
    if (maximum != 0 && n >= maximum) break;
  }
  if (maximum != 0 && n > maximum) n = maximum;
  return n;
}
