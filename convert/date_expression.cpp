// The date expression %DATE(value,informat,outformat): the value is split by the informat,
// written in the outformat, and for a month or year period followed by the period's last day.
#include <cstdint>
#include <cstring>

#include "razud32/convert.h"

namespace razud::convert {
namespace {

// Replaces a leading %DATE(...) expression, in the caller's own buffer, with the date it
// describes. process_pdate cuts out the value and the two format names, looks the names up in the
// tables, and has splitValue turn the value into a DateText. writeDate validates that and writes
// it in the outformat. For a month or year informat, lastDayOf derives a second DateText that goes
// through writeDate as well. The buffer's expression is overwritten only after all steps succeed;
// failures return one of these codes.
constexpr int16_t kSyntax = -3232;
constexpr int16_t kUnknownFormat = -3233;
constexpr int16_t kBadLastDay = -3234;
constexpr int16_t kBadDate = -3235;

// Says how much of the date the informat leaves open. Anything but kDay makes process_pdate work
// out a last day.
enum class Period { kDay, kMonth, kYear };
// Picks the conversion function when a format has no layout. kJDate occurs only among the
// outformats.
enum class Coded { kNone, kPhDate, kAskDate, kMmDate, kJDate };

struct InFormat {
  const char* name;
  const char* layout;  // Y, M and D runs in value order; null for a coded value
  Period period;
  Coded coded;
};

// The first entry doubles as the default for an empty informat, so YYMMDD must stay on top.
constexpr InFormat kInFormats[] = {
    {"YYMMDD", "YYMMDD", Period::kDay, Coded::kNone},
    {"MMDDYY", "MMDDYY", Period::kDay, Coded::kNone},
    {"DDMMYY", "DDMMYY", Period::kDay, Coded::kNone},
    {"YYYYMMDD", "YYYYMMDD", Period::kDay, Coded::kNone},
    {"MMDDYYYY", "MMDDYYYY", Period::kDay, Coded::kNone},
    {"DDMMYYYY", "DDMMYYYY", Period::kDay, Coded::kNone},
    {"YYMM", "YYMM", Period::kMonth, Coded::kNone},
    {"MMYY", "MMYY", Period::kMonth, Coded::kNone},
    {"YY", "YY", Period::kYear, Coded::kNone},
    {"YYYYMM", "YYYYMM", Period::kMonth, Coded::kNone},
    {"MMYYYY", "MMYYYY", Period::kMonth, Coded::kNone},
    {"YYYY", "YYYY", Period::kYear, Coded::kNone},
    {"PHDATE", nullptr, Period::kDay, Coded::kPhDate},
    {"ASKDATE", nullptr, Period::kDay, Coded::kAskDate},
    {"MMDATE", nullptr, Period::kDay, Coded::kMmDate},
};

struct OutFormat {
  const char* name;
  const char* layout;  // null for a coded form
  Coded coded;
};

constexpr OutFormat kOutFormats[] = {
    {"YYMMDD", "YYMMDD", Coded::kNone},     {"MMDDYY", "MMDDYY", Coded::kNone},
    {"DDMMYY", "DDMMYY", Coded::kNone},     {"YYYYMMDD", "YYYYMMDD", Coded::kNone},
    {"MMDDYYYY", "MMDDYYYY", Coded::kNone}, {"DDMMYYYY", "DDMMYYYY", Coded::kNone},
    {"PHDATE", nullptr, Coded::kPhDate},    {"JDATE", nullptr, Coded::kJDate},
    {"ASKDATE", nullptr, Coded::kAskDate},  {"MMDATE", nullptr, Coded::kMmDate},
};

// A date as digit texts: month and day of two characters, a year of two or four.
struct DateText {
  // The "01" defaults survive when the informat has no M or D run, so 94 read as YY becomes
  // January 1 of 94.
  char month[3] = "01";
  char day[3] = "01";
  char year[5] = "";
  bool fourDigitYear = false;

  const char* twoDigitYear() const { return fourDigitYear ? year + 2 : year; }
  // Gives 94 for "94" but 1994 for "1994"; no century is added. It relies on the year holding
  // digits only.
  int yearValue() const {
    int v = 0;
    for (const char* p = year; *p != '\0'; ++p) v = v * 10 + (*p - '0');
    return v;
  }
};

template <typename Format, size_t N>
const Format* findFormat(const Format (&table)[N], const char* name, size_t length) {
  // Lengths are compared first, so YYMM does not match YYMMDD, and the name may point into the
  // expression without a terminator.
  for (const Format& f : table)
    if (std::strlen(f.name) == length && std::memcmp(f.name, name, length) == 0) return &f;
  return nullptr;
}

// Copies the run of letter c of layout from value into field (terminated).
void takeRun(const char* layout, const char* value, char c, char* field) {
  const char* p = std::strchr(layout, c);
  // A letter missing from the layout leaves the field as it was, which preserves the defaults.
  if (p == nullptr) return;
  size_t n = 0;
  while (p[n] == c) {
    // For layout MMDDYY, value 033194 and letter D, the run starts at offset 2 and the field
    // becomes "31".
    field[n] = value[(p - layout) + n];
    ++n;
  }
  field[n] = '\0';
}

bool splitValue(const InFormat& in, const char* value, size_t valueLength, DateText* date) {
  if (in.coded != Coded::kNone) {
    char decoded[8] = {};
    // At most 31 digits fit in number along with the terminator.
    if (valueLength > 31) return false;
    char number[32];
    std::memcpy(number, value, valueLength);
    number[valueLength] = '\0';
    if (in.coded == Coded::kPhDate)
      phdatetomdy(number, decoded);
    else if (in.coded == Coded::kAskDate)
      asktomdy(number, decoded);
    else
      mmtomdy(number, decoded);
    // The decoded text is taken as MMDDYY, so a coded value always yields a two-digit year and
    // fourDigitYear stays false.
    std::memcpy(date->month, decoded, 2);
    std::memcpy(date->day, decoded + 2, 2);
    std::memcpy(date->year, decoded + 4, 2);
    date->year[2] = '\0';
    return true;
  }
  if (valueLength != std::strlen(in.layout)) return false;
  takeRun(in.layout, value, 'M', date->month);
  takeRun(in.layout, value, 'D', date->day);
  takeRun(in.layout, value, 'Y', date->year);
  date->fourDigitYear = std::strlen(date->year) == 4;
  return true;
}

// Writes date in the outformat at out (terminated); the length written, or -1 when the date is
// not valid.
int writeDate(const OutFormat& fmt, const DateText& date, char* out) {
  const char* yy = date.twoDigitYear();
  if (fmt.coded != Coded::kNone) {
    // The coded converters get MMDDYY, so a four-digit year loses its century here: 19940331 is
    // passed as 033194.
    char mmddyy[8];
    std::memcpy(mmddyy, date.month, 2);
    std::memcpy(mmddyy + 2, date.day, 2);
    std::memcpy(mmddyy + 4, yy, 2);
    mmddyy[6] = '\0';
    // Starts as a failure, so a coded form without a case in the switch gives -1.
    int16_t r = 1;
    switch (fmt.coded) {
      case Coded::kPhDate:
        r = Cvt2AsciiPhDate(mmddyy, out);
        break;
      case Coded::kJDate:
        r = Cvt2AsciiJDate(mmddyy, out);
        break;
      case Coded::kAskDate:
        r = Cvt2AsciiAsk(mmddyy, out);
        break;
      case Coded::kMmDate:
        r = Cvt2AsciiMmdate(mmddyy, out);
        break;
      case Coded::kNone:
        break;
    }
    return r == 0 ? static_cast<int>(std::strlen(out)) : -1;
  }
  char check[9];
  std::memcpy(check, date.month, 2);
  std::memcpy(check + 2, date.day, 2);
  if (date.fourDigitYear) {
    // Five bytes bring the year's terminator along, as do the three in the other branch.
    std::memcpy(check + 4, date.year, 5);
    if (ValidCenDate(check) == 0) return -1;
  } else {
    std::memcpy(check + 4, date.year, 3);
    if (ValidStdDate(check) == 0) return -1;
  }
  char year4[5];
  if (date.fourDigitYear) {
    std::memcpy(year4, date.year, 5);
  } else {
    // A two-digit year is placed in the 1900s when the outformat wants four digits: 05 becomes
    // 1905.
    year4[0] = '1';
    year4[1] = '9';
    std::memcpy(year4 + 2, date.year, 3);
  }
  const char* layout = fmt.layout;
  size_t length = std::strlen(layout);
  // Layouts here have six or eight characters, and only the eight-character ones hold a four-digit
  // year.
  bool eight = length == 8;
  for (size_t i = 0; i < length;) {
    char c = layout[i];
    if (c == 'Y') {
      const char* y = eight ? year4 : yy;
      size_t n = eight ? 4 : 2;
      std::memcpy(out + i, y, n);
      i += n;
    } else {
      std::memcpy(out + i, c == 'M' ? date.month : date.day, 2);
      i += 2;
    }
  }
  out[length] = '\0';
  return static_cast<int>(length);
}

DateText lastDayOf(const DateText& first, Period period) {
  DateText last = first;
  if (period == Period::kYear) {
    std::memcpy(last.month, "12", 3);
    std::memcpy(last.day, "31", 3);
    return last;
  }
  static constexpr int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = (first.month[0] - '0') * 10 + (first.month[1] - '0');
  // The range test keeps the table index within 0 to 11.
  int days = (month >= 1 && month <= 12) ? kLength[month - 1] : 31;
  if (month == 2 && LeapYear(static_cast<int16_t>(first.yearValue())) != 0) days = 29;
  last.day[0] = static_cast<char>('0' + days / 10);
  last.day[1] = static_cast<char>('0' + days % 10);
  return last;
}

}  // namespace
}  // namespace razud::convert

using namespace razud::convert;

int16_t process_pdate(char* text, int16_t mode) try {
  // Also returns 0 when there is no expression, so 0 does not tell the caller that something was
  // replaced. The prefix test is case-sensitive and runs before the folding to capitals.
  if (text == nullptr || std::strncmp(text, "%DATE(", 6) != 0) return 0;
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

  const char* p = text + 5;
  if (*p != '(') return kSyntax;
  ++p;
  const char* value = p;
  while (*p >= '0' && *p <= '9') ++p;
  size_t valueLength = static_cast<size_t>(p - value);
  if (*p != ',') return kSyntax;
  ++p;
  const char* inName = p;
  while (*p != '\0' && *p != ',') ++p;
  size_t inLength = static_cast<size_t>(p - inName);
  // With the informat left empty, %DATE(940331,,MMDDYY) is read as YYMMDD and gives 033194.
  const InFormat* in = inLength == 0 ? &kInFormats[0] : findFormat(kInFormats, inName, inLength);
  // The name is looked up before the comma is checked. In %DATE(9403,YYMM) the name runs on to
  // "YYMM)", so the result is kUnknownFormat, not kSyntax.
  if (in == nullptr) return kUnknownFormat;
  if (*p != ',') return kSyntax;
  ++p;
  const char* outName = p;
  while (*p != '\0' && *p != ')') ++p;
  const OutFormat* out = findFormat(kOutFormats, outName, static_cast<size_t>(p - outName));
  if (out == nullptr) return kUnknownFormat;
  if (*p != ')') return kSyntax;
  ++p;
  const char* tail = p;

  DateText first;
  if (!splitValue(*in, value, valueLength, &first)) return kBadDate;
  char result[40];
  int length = writeDate(*out, first, result);
  if (length < 0) return kBadDate;
  // Mode 1 keeps the first day only, mode 2 the last day only, and other modes join both.
  // %DATE(9404,YYMM,YYMMDD) gives 940401, 940430 or 940401:940430. The first day must be valid
  // even in mode 2.
  if (mode != 1 && in->period != Period::kDay) {
    char last[16];
    int lastLength = writeDate(*out, lastDayOf(first, in->period), last);
    if (lastLength < 0) return kBadLastDay;
    if (mode == 2) {
      length = 0;
    } else {
      result[length++] = ':';
    }
    std::memcpy(result + length, last, static_cast<size_t>(lastLength));
    length += lastLength;
  }
  // The result is never longer than the expression it replaces.
  size_t tailLength = std::strlen(tail);
  // Source and target can overlap, hence memmove; the extra byte is the terminator. Text after the
  // closing parenthesis is kept: %DATE(940331,,MMDDYY)/A becomes 033194/A.
  std::memmove(text + length, tail, tailLength + 1);
  std::memcpy(text, result, static_cast<size_t>(length));
  return 0;
} catch (...) {
  return 0;
}
