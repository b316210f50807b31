// Item values between the host's stored forms and text, through the kernel's conversion
// functions: I, J, K big-endian integers; R and E reals as IEEE 754, most significant byte first
// (R of two words as the kernel's HPR2 conversions take it); Z zoned and P packed decimals (the
// sign in the top bit of the first byte); X and U characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"

namespace razud::cli {

// True for the types shown right-aligned and written unquoted in JSON.
bool isNumericType(char type);

// The value of item stored at p (item.byteLength bytes): sub-items separated by commas, texts
// without their trailing blanks.
std::string decodeItem(const ItemInfo& item, const uint8_t* p);

// The stored form of a text for item (sub-items separated by commas; missing ones empty).
// Throws UsageError when the text is not a value of the item's type.
std::vector<uint8_t> encodeItem(const ItemInfo& item, const std::string& text);

// The record's items decoded one after the other; a record shorter than the items gives empty
// texts for what is missing.
std::vector<std::string> decodeRecord(const std::vector<ItemInfo>& items, const uint8_t* record,
                                      size_t length);

}  // namespace razud::cli
