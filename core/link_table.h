// The link table: ten entries, each one open connection to a host server, and the routines of
// the call frame that every API function runs around its exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "wire/protocol.h"
#include "platform/socket_abi.h"
#include "razud32/common.h"

namespace razud::core {

inline constexpr int kLinkCount = 10;

inline constexpr uint16_t kLinkInUse = 0;
inline constexpr uint16_t kLinkFree = 1;
inline constexpr uint16_t kLinkOpening = 0xFFFF;

inline constexpr uint16_t kProtocolVozuri = 0;
inline constexpr uint16_t kProtocolTcp = 1;

// One of the three 65,537-byte buffers of a link: stable storage locked for each use.
struct LinkBuffer {
  std::unique_ptr<uint8_t[]> data;
  int lockCount = 0;

  bool allocate();
  // The buffer's address with one more lock on it, or null when it has no storage.
  uint8_t* lock();
  void unlock();
};

// What drives a link's communications monitor window.
struct MonitorRecord {
  void* window = nullptr;     // monitor window
  void* statusBar = nullptr;  // its status bar
  uint32_t direction = 0;     // 0 idle, 1 sending, 2 receiving
  uint32_t wireCode = 0;      // wire code of the current exchange
  std::string title;
  std::string status;
  std::string elapsed;
};

// A link entry. The fields follow the packed 546-byte record of the link table; the trailing
// comments give each field's offset there.
//
// Who may touch what (the link table mutex is linkTableMutex()):
//   GUARDED_BY(mutex): state, useCount, buffersLocked, closing, and the storage of the three
//     buffers (allocated, freed, locked and unlocked only with the mutex held).
//   Owned by one thread at a time, no lock: while the entry is being opened (state 0xFFFF, or in
//     use with its open still in flight) everything belongs to the opening thread; while it is in
//     use, socket, serverAddress, port, serverStatus and hostInfo are read-only, and the buffer
//     contents, the work buffer's lock, outOfStep and the monitor record belong to the call that
//     holds the buffers. The one exception: a close of a busy link reads socket with the mutex
//     held to shut it down (the socket changes only after the last holder has let go).
//   lastSocketError is read by any thread (na_GetServerMsg) and accessed through atomic_ref.
//   Freeing (clear) is done by the last holder of a closing entry, or by a close that found no
//   holder, with the entry taken out of use first: nobody else can reach it any more.
struct LinkEntry {
  uint16_t state = 0;              // 0: 1 free, 0 in use, 0xFFFF being opened   GUARDED_BY(mutex)
  uint16_t useCount = 0;           // 2: API calls holding the link (at most 2)  GUARDED_BY(mutex)
  uint16_t protocol = 0;           // 4: 1 TCP sockets
  uint16_t buffersLocked = 0;      // 6: 1 while a call holds the send and receive buffers  GUARDED_BY(mutex)
  bool closing = false;            // -: a close waits for the holders to let go  GUARDED_BY(mutex)
  bool outOfStep = false;          // -: an exchange failed part-way; the connection is dropped
  LinkBuffer send;                 // 16: request block   storage GUARDED_BY(mutex)
  LinkBuffer receive;              // 20: reply block     storage GUARDED_BY(mutex)
  LinkBuffer work;                 // 24: compressed requests and replies
  void* monitorWindow = nullptr;   // 28: communications monitor window or null
  MonitorRecord monitor;           // 32: monitor record
  int32_t lastSocketError = 0;     // 60: sockets error number of the last failure
  int32_t socketsStarted = 0;      // 64: 1 once the sockets library is started for the link
  int16_t port = 0;                // 68: TCP port connected to, host byte order
  RzSocket socket = 0;             // 70: the socket, 0 when none
  std::array<uint8_t, 16> serverAddress{};                        // 74: Internet address
  std::array<uint8_t, wire::kServerStatusSize> serverStatus{};  // 96: server status block
  std::array<uint8_t, wire::kHostInfoSize> hostInfo{};          // 108: host information

  // Zeroes the entry (buffers freed, state 0).
  void clear();
  uint16_t serverFlags() const;
  bool scrambling() const;
};

// The table of ten entries followed by the spare entry that reports the last socket error when
// no link is named.
std::array<LinkEntry, kLinkCount>& linkTable();
LinkEntry& spareLinkEntry();
// Guards the GUARDED_BY fields of every entry (see LinkEntry) and the opens in flight.
std::mutex& linkTableMutex();
// What frees an entry whose close had to wait: closes its connection and frees it. Set by the
// transport layer; called without the mutex by the last holder, which owns the entry then.
using LinkCloser = void (*)(int index, LinkEntry* entry);
void setLinkCloser(LinkCloser closer);
// The entry of a link index, or null when the index is out of range.
LinkEntry* linkEntry(int index);

}  // namespace razud::core

// The call frame routines. status points at the calling function's status variable.
uint32_t AcquireLink(const RzLink* link, razud::core::LinkEntry** entry, uint32_t* status);
uint32_t LockLinkBuffers(razud::core::LinkEntry* entry, uint8_t** send, uint8_t** receive,
                         uint32_t* status);
// Gives back what AcquireLink took; the buffers are unlocked only when heldBuffers says this
// call locked them, so a nested call that failed with 42 leaves the outer call's lock alone.
// The last holder of a link being closed frees it.
uint32_t ReleaseLink(const RzLink* link, const void* spyEntry, uint32_t status, uint16_t spyFlag,
                     bool heldBuffers);
// Copies the 42-byte status area at the start of reply; 43 when callerStatus cannot take it.
uint32_t CopyStatusArea(const uint8_t* reply, void* callerStatus);
// Length of a host name: up to and including the first ";" or blank, or up to the end; cut to
// maximum when maximum is nonzero.
uint16_t FieldLength(const char* text, uint16_t maximum);
// 0 when the index names a link in use (and not being closed), 1 otherwise.
uint32_t na_CheckServer(int32_t linkIndex);
