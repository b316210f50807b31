// The run-length coder of the message exchange. Both directions match the host byte for byte.
//
// A compressed stream is a sequence of items, each starting with a control byte c:
//   0x01-0x7F: c literal bytes follow;
//   0x81-0xFF: one byte follows, repeated c - 0x80 times.
// The coder never writes 0x00 or 0x80; the expander copies nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace razud::wire {

inline constexpr size_t kDoesNotFit = static_cast<size_t>(-1);

// Compresses n bytes of src into dst. Returns the compressed length, or kDoesNotFit as soon as
// the output would pass capacity (nothing beyond dst + capacity is written).
size_t compress(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

// Expands the n-byte stream src into dst. Returns the expanded length, or nothing when the
// stream is cut short (a control byte claims more input than remains) or would expand past
// capacity; dst may then hold part of the output.
std::optional<size_t> expand(const uint8_t* src, size_t n, uint8_t* dst, size_t capacity);

}  // namespace razud::wire

// The kernel's routine under its own name. direction nonzero compresses, 0 expands. Compression
// is bounded by sourceLength: a result equal to sourceLength means the input does not shrink and
// must be sent as it is. Expansion writes at most 65,535 bytes; a corrupt stream gives 0.
size_t DataCompression(int16_t direction, const uint8_t* source, size_t sourceLength,
                       uint8_t* destination);
