// Host date forms: six-digit texts, PHDATE, JDATE, ASKDATE and MMDATE, and the date
// expression %DATE(value,informat,outformat).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "razud32/convert.h"

namespace razud::convert {
namespace {

// Turns month-day-year texts into packed or counted numbers and back, and checks dates. The
// encoders share readEncoderInput, which normalises the caller's text in place, answers all-zero
// input itself and has ValidDate check the rest; each encoder then works on the three fields. The
// numeric decoders run decimalValue, split the result back into month, day and year, and write six
// characters, or six hashes with result 1. In the encoders and numeric decoders 1 means refused,
// whereas the Valid functions return 1 for a good date. Apart from the constant tables nothing is
// shared between calls.
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A standard decimal conversion of the n characters at s (stops at the first non-digit).
int decimalField(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int v = 0;
  while (i < n && isDigit(s[i]) && v < 100000) v = v * 10 + (s[i++] - '0');
  return negative ? -v : v;
}

// The field of width characters at pos of a text of len characters (missing characters end it).
int textField(const char* text, size_t len, size_t pos, size_t width) {
  // A field past the end reads as 0, so a text too short to hold a month or day fails ValidDate's
  // lower bounds, while a missing year reads as 0.
  if (pos >= len) return 0;
  return decimalField(text + pos, len - pos < width ? len - pos : width);
}

// A standard decimal conversion of a whole terminated text, saturated to 32 bits.
int64_t decimalValue(const char* s) {
  while (isSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  while (isDigit(*s)) {
    // Digits stop being added once v passes 2^31, which keeps the product far inside 64 bits; the
    // loop still walks over the rest and the clamps below settle the value.
    if (v <= INT64_C(0x80000000)) v = v * 10 + (*s - '0');
    ++s;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return v;
}

int twoDigits(const char* s) {
  if (!isDigit(s[0]) || !isDigit(s[1])) return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

void putTwo(char* out, int v) {
  out[0] = static_cast<char>('0' + (v / 10) % 10);
  out[1] = static_cast<char>('0' + v % 10);
}

struct Mdy {
  int month, day, year;
};

// The common input steps of the encoders: 1 for refused, 0 with *zero set for an all-zero
// text (out already written), 0 with the fields otherwise.
int16_t readEncoderInput(char* mmddyy, char* out, Mdy* mdy, bool* zero) {
  *zero = false;
  size_t len = std::strlen(mmddyy);
  // An empty text also matches, since both lengths are 0.
  if (std::strspn(mmddyy, "0") == len) {
    std::strcpy(out, "0");
    *zero = true;
    return 0;
  }
  if (len == 5) {
    // Six bytes move, the five digits and the terminator, so the caller's buffer needs room for
    // seven: 10524 becomes 010524 in place.
    std::memmove(mmddyy + 1, mmddyy, 6);
    mmddyy[0] = '0';
  } else if (len != 6) {
    return 1;
  }
  mdy->month = twoDigits(mmddyy);
  mdy->day = twoDigits(mmddyy + 2);
  mdy->year = twoDigits(mmddyy + 4);
  if (mdy->month < 0 || mdy->day < 0 || mdy->year < 0) return 1;
  if (ValidDate(static_cast<int16_t>(mdy->day), static_cast<int16_t>(mdy->month),
                static_cast<int16_t>(mdy->year)) == 0)
    return 1;
  return 0;
}

void writeUnsigned(char* out, unsigned v) { std::snprintf(out, 8, "%u", v); }

void writeHashes(char* out) { std::memcpy(out, "######", 6); }

// Month and day of a day of the year in a year whose leap status is given; false when the
// day does not exist.
bool monthAndDay(int dayOfYear, bool leap, int* month, int* day) {
  if (dayOfYear < 1 || dayOfYear > (leap ? 366 : 365)) return false;
  if (leap && dayOfYear >= 32 && dayOfYear <= 60) {
    *month = 2;
    *day = dayOfYear - 31;
    return true;
  }
  // From March on a leap year runs one day ahead of the table: day 61 becomes 60, the last month
  // with fewer than 60 days before it is March (59), and the result is March 1.
  if (leap && dayOfYear > 60) --dayOfYear;
  int m = 11;
  while (kDaysBefore[m] >= dayOfYear) --m;
  *month = m + 1;
  *day = dayOfYear - kDaysBefore[m];
  return true;
}

void writeMdy(char* out, int month, int day, int year) {
  putTwo(out, month);
  putTwo(out + 2, day);
  putTwo(out + 4, year);
}

int64_t floorDiv(int64_t a, int64_t b) {
  // Division truncates towards zero, so a negative inexact quotient is lowered by one: -1 over 4
  // gives -1, which asktomdy needs when g is 0.
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace
}  // namespace razud::convert

using namespace razud::convert;

int16_t LeapYear(int16_t year) try {
  return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
} catch (...) {
  return 0;
}

int16_t ValidDate(int16_t day, int16_t month, int16_t year) try {
  // The month must be checked before it indexes the length table.
  if (month < 1 || month > 12 || day < 1) return 0;
  int length = kMonthLength[month - 1];
  if (month == 2 && LeapYear(year) != 0) length = 29;
  return day <= length ? 1 : 0;
} catch (...) {
  return 0;
}

int16_t ValidStdDate(const char* text) try {
  size_t len = strnlen(text, 6);
  return ValidDate(static_cast<int16_t>(textField(text, len, 2, 2)),
                   static_cast<int16_t>(textField(text, len, 0, 2)),
                   static_cast<int16_t>(textField(text, len, 4, 2)));
} catch (...) {
  return 0;
}

int16_t ValidCenDate(const char* text) try {
  // The year has four digits here, so the century rule takes effect: 02291900 is refused and
  // 02292000 accepted.
  size_t len = strnlen(text, 8);
  return ValidDate(static_cast<int16_t>(textField(text, len, 2, 2)),
                   static_cast<int16_t>(textField(text, len, 0, 2)),
                   static_cast<int16_t>(textField(text, len, 4, 4)));
} catch (...) {
  return 0;
}

int16_t Cvt2AsciiPhDate(char* mmddyy, char* out) try {
  Mdy d;
  bool zero;
  if (int16_t r = readEncoderInput(mmddyy, out, &d, &zero); r != 0 || zero) return r;
  // The year starts at bit 9, the month at bit 5 and the day at bit 0: 022924 gives 24 * 512 + 2 *
  // 32 + 29 = 12381.
  writeUnsigned(out, static_cast<unsigned>(d.year * 512 + d.month * 32 + d.day));
  return 0;
} catch (...) {
  return 0;
}

int16_t Cvt2AsciiJDate(char* mmddyy, char* out) try {
  Mdy d;
  bool zero;
  if (int16_t r = readEncoderInput(mmddyy, out, &d, &zero); r != 0 || zero) return r;
  // For years 0 to 99 the test by 4 alone agrees with LeapYear. 030124 is day 61 and gives 24 *
  // 512 + 61 = 12349.
  int dayOfYear = d.day + kDaysBefore[d.month - 1] + ((d.month >= 3 && d.year % 4 == 0) ? 1 : 0);
  writeUnsigned(out, static_cast<unsigned>(d.year * 512 + dayOfYear));
  return 0;
} catch (...) {
  return 0;
}

int16_t Cvt2AsciiAsk(char* mmddyy, char* out) try {
  Mdy d;
  bool zero;
  if (int16_t r = readEncoderInput(mmddyy, out, &d, &zero); r != 0 || zero) return r;
  int g = d.year < 50 ? d.year + 100 : d.year;
  int f = d.day + kDaysBefore[d.month - 1];
  int n = 365 * g + g / 4 + f - 26235;
  // g / 4 already counts the leap day of year g itself, which January and February dates have not
  // reached: 010196 comes to 35040 + 24 + 1 - 26235 = 8830 and is lowered to 8829.
  if (LeapYear(static_cast<int16_t>(1900 + g)) != 0 && d.month <= 2) --n;
  writeUnsigned(out, static_cast<uint16_t>(n));
  return 0;
} catch (...) {
  return 0;
}

int16_t Cvt2AsciiMmdate(char* mmddyy, char* out) try {
  Mdy d;
  bool zero;
  if (int16_t r = readEncoderInput(mmddyy, out, &d, &zero); r != 0 || zero) return r;
  putTwo(out, d.year);
  putTwo(out + 2, d.month);
  putTwo(out + 4, d.day);
  // Years 00 to 49 get a letter A to E as their tens digit, 50 to 99 keep the digit: 022924
  // becomes C40229.
  if (out[0] <= '4') out[0] = static_cast<char>('A' + (out[0] - '0'));
  out[6] = '\0';
  return 0;
} catch (...) {
  return 0;
}

int16_t phdatetomdy(const char* value, char* out) try {
  uint16_t v = static_cast<uint16_t>(decimalValue(value));
  int month = (v >> 5) & 0x0F, day = v & 0x1F, year = v >> 9;
  // The seven year bits can hold up to 127, but putTwo would keep just the last two digits, so 100
  // and above is refused.
  if (month < 1 || month > 12 || day == 0 || year >= 100) {
    writeHashes(out);
    return 1;
  }
  writeMdy(out, month, day, year);
  return 0;
} catch (...) {
  return 0;
}

int16_t jdatetomdy(const char* value, char* out) try {
  uint16_t v = static_cast<uint16_t>(decimalValue(value));
  int year = v >> 9, month = 0, day = 0;
  if (year >= 100 ||
      !monthAndDay(v & 0x1FF, LeapYear(static_cast<int16_t>(year)) != 0, &month, &day)) {
    writeHashes(out);
    return 1;
  }
  writeMdy(out, month, day, year);
  return 0;
} catch (...) {
  return 0;
}

int16_t asktomdy(const char* value, char* out) try {
  int64_t a = decimalValue(value) + 26235;
  // Four years make 1461 days, so this gives the years since 1900, and the next line takes off
  // their days: 9925 gives a = 36160, g = 99 and d = 36160 - 36135 - 24 = 1, January 1.
  int64_t g = floorDiv(4 * a, 1461);
  int64_t d = a - 365 * g - floorDiv(g - 1, 4);
  int month = 0, day = 0;
  if (g < 0 || g >= 100 ||
      !monthAndDay(static_cast<int>(d), LeapYear(static_cast<int16_t>(g)) != 0, &month, &day)) {
    writeHashes(out);
    return 1;
  }
  writeMdy(out, month, day, static_cast<int>(g));
  return 0;
} catch (...) {
  return 0;
}

int16_t mmtomdy(const char* mmdate, char* out) try {
  char in[6];
  size_t len = strnlen(mmdate, 6);
  // The input is copied and padded with zeros before out is touched, so both may be the same
  // buffer.
  for (size_t i = 0; i < 6; ++i) in[i] = i < len ? mmdate[i] : '0';
  std::memcpy(out, in + 2, 4);
  char tens = in[0];
  if (tens >= 'A' && tens <= 'E')
    tens = static_cast<char>('0' + (tens - 'A'));
  else if (tens >= 'a' && tens <= 'e')
    tens = static_cast<char>('0' + (tens - 'a'));
  out[4] = tens;
  out[5] = in[1];
  out[6] = '\0';
  return 0;
} catch (...) {
  return 0;
}
