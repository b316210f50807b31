// File transfer over a link's connection, and the line-end translation of text mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"

// Copies localFile to or from hostFile as *mode says (units digit odd: send, even: receive;
// tens digit odd: text mode; 100 or more: no monitor). A received file replaces localFile only
// once it has arrived whole; a file sent is only read.
uint32_t WSOCK_CopyFile(razud::core::LinkEntry* entry, const RzLink* link, const int16_t* mode,
                        const char* localFile, const char* hostFile, uint16_t spyFlag);

namespace razud::transport {

// The three switches of a transfer mode.
struct TransferMode {
  bool send = false;
  bool text = false;
  bool monitor = false;
};
TransferMode decodeTransferMode(int16_t mode);

// Text mode reading: a carriage return and line feed pair becomes one line feed; a lone
// carriage return stays. Fed the file in pieces of any size; a carriage return at the end of a
// piece waits for the next one (or for finish()).
class TextReader {
 public:
  // Translates in into out (which must hold n + 1 bytes) and returns the bytes written. out
  // may also be in - 1: the translation then takes the place of the bytes read.
  size_t translate(const uint8_t* in, size_t n, uint8_t* out);
  // What is still held back at the end of the file (0 or 1 byte) into out.
  size_t finish(uint8_t* out);

 private:
  bool pendingReturn_ = false;
};

// Text mode writing: every line feed becomes a carriage return and line feed pair. Returns the
// bytes of in consumed; out receives at most outSize bytes (*written).
size_t expandLineEnds(const uint8_t* in, size_t n, uint8_t* out, size_t outSize, size_t* written);

}  // namespace razud::transport
