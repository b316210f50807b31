/*
 * Sizes the four regions of the session's mapping in whole pages and, by counting small requests
 * after a large one, decides when their tails are released.
 */
#include "host/server/session_buffers.h"

namespace razud::host {

size_t SessionBuffers::regionSize() {
  size_t page = os::pageSize();
  return (kRoom + page - 1) / page * page;
}

SessionBuffers::SessionBuffers() : pages_(4 * regionSize()) {}

void SessionBuffers::finished(size_t used) {
  if (used > kSmall) {
    large_ = true;
    quiet_ = 0;
    return;
  }
  // After a large request, three small ones only count; the fourth releases.
  if (!large_ || ++quiet_ < kQuietRequests) return;
  for (int i = 0; i < 4; ++i)
    pages_.release(static_cast<size_t>(i) * regionSize() + kSmall, regionSize() - kSmall);
  large_ = false;
  quiet_ = 0;
  ++shrinks_;
}

size_t SessionBuffers::resident() const { return pages_.resident(0, pages_.size()); }

}  // namespace razud::host
