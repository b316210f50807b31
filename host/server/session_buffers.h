// The four buffers of one session: the request as it arrived, its expanded form, the reply and
// the reply's compressed form, the two replies with room for the frame header in front so that
// a reply leaves in one piece. They live in one mapping whose pages are resident only once
// written: a session that moves small requests and replies holds a few pages, and after a large
// reply the pages past the small start go back to the system once a few small requests in a
// row show that the large one is over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/memory.h"
#include "wire/protocol.h"

namespace razud::host {

class SessionBuffers {
 public:
  // Bytes of each buffer kept after a large request or reply.
  static constexpr size_t kSmall = 8 * 1024;
  // Small requests in a row after a large one before the pages are handed back.
  static constexpr int kQuietRequests = 4;
  // Room of each buffer: the largest block of the wire, after a frame header.
  static constexpr size_t kRoom = wire::kHeaderSize + wire::kLinkBufferSize;

  SessionBuffers();

  uint8_t* received() { return region(0); }  // kRoom bytes
  uint8_t* expanded() { return region(1); }  // kRoom bytes
  // The frames of the reply and of its compressed form: header at 0, data at kHeaderSize.
  uint8_t* replyFrame() { return region(2); }
  uint8_t* packedFrame() { return region(3); }

  // After each request: the most bytes it used of any buffer.
  void finished(size_t used);
  // Bytes of the buffers that are resident now; how often pages were handed back.
  size_t resident() const;
  uint64_t shrinks() const { return shrinks_; }

 private:
  static size_t regionSize();
  uint8_t* region(int i) { return pages_.data() + static_cast<size_t>(i) * regionSize(); }
  os::PageMapping pages_;
  bool large_ = false;
  int quiet_ = 0;
  uint64_t shrinks_ = 0;
};

}  // namespace razud::host
