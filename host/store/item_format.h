// The stored forms of items (the host's byte formats: big-endian integers and reals, packed and
// zoned decimals, characters) and their text forms, order keys and keyword words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/store/schema.h"

namespace razud::host::store {

// Width of one sub-item as fixed-width text (conversion code 2).
int displayWidth(const Item& item);

// The item as text: fixed width (numbers right-aligned, sub-items back to back) or trimmed
// (sub-items separated by commas). p holds item.byteLength() bytes.
std::string itemText(const Item& item, const uint8_t* p, bool fixedWidth);

// Converts a text to the item's stored form (out: item.byteLength() bytes). Sub-items after the
// first get their empty value unless the text gives them, separated by commas. False when the
// text is not a value of the type (or out of its range).
bool textToStored(const Item& item, std::string_view text, uint8_t* out);

// The value of an item when a put does not give it: blanks, zeros, positive zero.
void emptyValue(const Item& item, uint8_t* out);

// Brings a stored value to its canonical form (U items upper case).
void normalise(const Item& item, uint8_t* p);

// Bytes whose byte-wise order is the order of the values (used for key columns).
std::vector<uint8_t> orderKey(const Item& item, const uint8_t* p);

// The keyword words of a text: runs of letters and digits, upper case.
std::vector<std::string> keywordWords(std::string_view text);

}  // namespace razud::host::store
