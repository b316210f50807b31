/*
 * Checks the conversions between dates written as digits and their coded forms, and the rewriting
 * of %DATE expressions inside a text. Two wrappers run an encoder or decoder on prepared buffers,
 * so that tables of cases can compare the return code together with the characters written. The
 * converters return 0 for success and 1 for a refusal, whereas the validity checks return 1 for a
 * good date. Tables fix single values and refusals, and a sweep over a hundred years then sends
 * each day through the encoders and back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "razud32/convert.h"

namespace {

using Encoder = int16_t(RAZUD_CALL*)(char*, char*);
using Decoder = int16_t(RAZUD_CALL*)(const char*, char*);

// Runs an encoder on a writable copy of the text, since encoders take a non-const input pointer.
// The return code goes to *result and the text written is returned.
std::string encode(Encoder f, const char* mmddyy, int16_t* result) {
  char in[16], out[16];
  std::snprintf(in, sizeof in, "%s", mmddyy);
  std::memset(out, 0, sizeof out);
  // The marker shows whether a refused conversion left the output alone: the refusal cases expect
  // to read "unchanged" back.
  std::strcpy(out, "unchanged");
  *result = f(in, out);
  return out;
}

// Returns the six characters a decoder wrote. The buffer is filled with '~' first, so a terminator
// or a seventh character would show up at out[6]; for the same reason the string is built with an
// explicit length.
std::string decode(Decoder f, const char* value, int16_t* result) {
  char out[8];
  std::memset(out, '~', sizeof out);
  *result = f(value, out);
  EXPECT_EQ(out[6], '~') << "decoders write exactly six characters";
  return std::string(out, 6);
}

TEST(Dates, LeapYearsAndValidDates) {
  // 1900 divides by 100 but not by 400 and is a common year, while 2000 is a leap year. Year 0
  // counts as leap too, in line with 022900 being accepted below.
  EXPECT_EQ(LeapYear(1900), 0);
  EXPECT_EQ(LeapYear(2000), 1);
  EXPECT_EQ(LeapYear(0), 1);
  EXPECT_EQ(LeapYear(96), 1);
  EXPECT_EQ(LeapYear(97), 0);
  struct Case {
    const char* text;
    int16_t valid;
  };
  for (const Case& c : {Case{"022900", 1}, Case{"022997", 0}, Case{"130197", 0}, Case{"123199", 1},
                        Case{"043197", 0}, Case{"000197", 0}, Case{"01", 0}, Case{"", 0}})
    EXPECT_EQ(ValidStdDate(c.text), c.valid) << c.text;
  // With four-digit years the century matters: 29 February is good in 2000 and refused in 1900.
  // Text that is too short is refused, not padded.
  for (const Case& c :
       {Case{"02292000", 1}, Case{"02291900", 0}, Case{"12311996", 1}, Case{"02", 0}})
    EXPECT_EQ(ValidCenDate(c.text), c.valid) << c.text;
  // The arguments are day, month, year; 31 would not pass as a month.
  EXPECT_EQ(ValidDate(31, 12, 99), 1);
  EXPECT_EQ(ValidDate(0, 12, 99), 0);
  EXPECT_EQ(ValidDate(1, 0, 99), 0);
}

TEST(Dates, EncodersWriteTheCodedForms) {
  struct Case {
    Encoder f;
    const char* in;
    int16_t result;
    const char* out;
  };
  // The numbers can be worked out by hand. PHDATE is year * 512 + month * 32 + day: 123196 gives
  // 49152 + 384 + 31 = 49567. JDATE is year * 512 + day of the year: 49152 + 366 = 49518. ASKDATE
  // counts days from 30 October 1971, so 1 January 1972 is 1 + 30 + 31 + 1 = 63. MMDATE replaces
  // the tens digit of years from 2000 on by a letter, A for 0 up to E for 4, which makes 2003 "A3"
  // and leaves 1950 as "50".
  const Case cases[] = {
      {Cvt2AsciiPhDate, "123196", 0, "49567"},
      {Cvt2AsciiAsk, "103071", 0, "0"},
      {Cvt2AsciiAsk, "010172", 0, "63"},
      {Cvt2AsciiAsk, "030172", 0, "123"},
      {Cvt2AsciiAsk, "123171", 0, "62"},
      {Cvt2AsciiAsk, "022972", 0, "122"},
      {Cvt2AsciiAsk, "102971", 0, "65535"},  // days before the origin wrap to 16 bits
      {Cvt2AsciiJDate, "013196", 0, "49183"},
      {Cvt2AsciiJDate, "022996", 0, "49212"},
      {Cvt2AsciiJDate, "123196", 0, "49518"},
      {Cvt2AsciiMmdate, "071503", 0, "A30715"},
      {Cvt2AsciiMmdate, "123149", 0, "E91231"},
      {Cvt2AsciiMmdate, "123150", 0, "501231"},
      {Cvt2AsciiPhDate, "10196", 0, "49185"},  // five characters get a leading zero: 010196
      {Cvt2AsciiPhDate, "000000", 0, "0"},
      {Cvt2AsciiJDate, "", 0, "0"},
      {Cvt2AsciiPhDate, "1231960", 1, "unchanged"},
      {Cvt2AsciiPhDate, "0229", 1, "unchanged"},
      {Cvt2AsciiAsk, "022997", 1, "unchanged"},
      {Cvt2AsciiMmdate, "1x3196", 1, "unchanged"},
  };
  for (const Case& c : cases) {
    int16_t result;
    EXPECT_EQ(encode(c.f, c.in, &result), c.out) << c.in;
    EXPECT_EQ(result, c.result) << c.in;
  }
}

TEST(Dates, DecodersWriteSixCharacters) {
  struct Case {
    Decoder f;
    const char* in;
    int16_t result;
    const char* out;
  };
  // A refused value returns 1 and fills the date with six number signs. In the accepted ASKDATE
  // cases, 428 is the 62 days up to the end of 1971 plus the 366 of 1972.
  const Case cases[] = {
      {phdatetomdy, "49567", 0, "123196"},
      {phdatetomdy, "49152", 1, "######"},  // day 0
      {phdatetomdy, "52000", 1, "######"},  // month 9, year 101
      {jdatetomdy, "49183", 0, "013196"},
      {jdatetomdy, "49212", 0, "022996"},
      {jdatetomdy, "49518", 0, "123196"},
      {jdatetomdy, "49152", 1, "######"},  // day of year 0
      {jdatetomdy, "49519", 1, "######"},  // day 367
      {jdatetomdy, "49006", 1, "######"},  // day 366 of 1995, a common year
      {asktomdy, "123", 0, "030172"},
      {asktomdy, "122", 0, "022972"},
      {asktomdy, "0", 0, "103071"},
      {asktomdy, "63", 0, "010172"},
      {asktomdy, "428", 0, "123172"},
      {asktomdy, "28552", 1, "######"},  // 2049 cannot be decoded
      {asktomdy, "57564", 1, "######"},  // nor 1950
  };
  for (const Case& c : cases) {
    int16_t result;
    EXPECT_EQ(decode(c.f, c.in, &result), c.out) << c.in;
    EXPECT_EQ(result, c.result) << c.in;
  }
  // mmtomdy is called directly because it ends its text with a null, which these string
  // comparisons need and decode() would report as a write too many.
  char out[8];
  EXPECT_EQ(mmtomdy("A30715", out), 0);
  EXPECT_STREQ(out, "071503");
  // The letter for the decade is accepted in lower case as well.
  EXPECT_EQ(mmtomdy("e91231", out), 0);
  EXPECT_STREQ(out, "123149");
  EXPECT_EQ(mmtomdy("A3", out), 0);  // a short text never reads past its end
  EXPECT_STREQ(out, "000003");
}

TEST(Dates, EveryDateTheFormCanHoldRoundTrips) {
  struct Form {
    const char* name;
    Encoder encode;
    int16_t(RAZUD_CALL* decode)(const char*, char*);
  };
  // The null decoder marks MMDATE, for which the loop calls mmtomdy by name.
  const Form forms[] = {{"PHDATE", Cvt2AsciiPhDate, phdatetomdy},
                        {"JDATE", Cvt2AsciiJDate, jdatetomdy},
                        {"ASKDATE", Cvt2AsciiAsk, asktomdy},
                        {"MMDATE", Cvt2AsciiMmdate, nullptr}};
  static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int checked = 0;
  for (int year = 1950; year <= 2049; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Division by 4 is enough here: the only century year in the range is 2000, a leap year.
      int days = kLength[month - 1] + ((month == 2 && year % 4 == 0) ? 1 : 0);
      for (int day = 1; day <= days; ++day) {
        char mmddyy[16];
        std::snprintf(mmddyy, sizeof mmddyy, "%02d%02d%02d", month, day, year % 100);
        // ASKDATE can be read back only from 30 October 1971 to the end of 1999. Outside that span
        // the encoder still succeeds, but the decoder has to refuse the number: 31 December 2049
        // becomes 28552, which decodes with 1.
        bool askHolds =
            (year > 1971 || (year == 1971 && (month > 10 || (month == 10 && day >= 30)))) &&
            year <= 1999;
        for (const Form& f : forms) {
          char in[8], coded[16], back[8] = {};
          std::strcpy(in, mmddyy);
          ASSERT_EQ(f.encode(in, coded), 0) << f.name << " " << mmddyy;
          int16_t r = f.decode != nullptr ? f.decode(coded, back) : mmtomdy(coded, back);
          if (f.encode == Cvt2AsciiAsk && !askHolds) {
            ASSERT_EQ(r, 1) << f.name << " " << mmddyy << " " << coded;
            continue;
          }
          ASSERT_EQ(r, 0) << f.name << " " << mmddyy << " " << coded;
          ASSERT_EQ(std::string(back, 6), mmddyy) << f.name << " via " << coded;
          ++checked;
        }
      }
    }
  }
  // Guards against loops that skip their work. The range has 36525 days, 25 of its years being
  // leap years, so the three forms that hold every date give 109575 checks against a bound of
  // 109572, before any ASKDATE is counted.
  EXPECT_GT(checked, 3 * 36524);
}

TEST(DateExpression, ReplacesTheExpressionWithTheDate) {
  struct Case {
    const char* in;
    int16_t mode;
    int16_t result;
    const char* out;
  };
  // Mode 0 turns a period into first:last, mode 1 gives its first day and mode 2 its last. An
  // empty input form is read as YYMMDD. Only a text that begins with upper-case %DATE( is
  // rewritten; others come back as they were, with 0. The refusals are -3232 for a malformed
  // expression, -3233 for a form name that is unknown or not usable in that place, and -3235 for a
  // date that does not exist or does not fit its form.
  const Case cases[] = {
      {"%DATE(9602,YYMM,YYMMDD)", 0, 0, "960201:960229"},
      {"%DATE(9602,YYMM,YYMMDD)", 2, 0, "960229"},
      {"%DATE(9602,YYMM,YYMMDD)", 1, 0, "960201"},
      {"%DATE(311296,ddmmyy,mmddyyyy)", 0, 0, "12311996"},
      {"%DATE(96,YY,JDATE)", 0, 0, "49153:49518"},
      {"%DATE(1996,YYYY,YYMMDD)", 0, 0, "960101:961231"},
      {"%DATE(022000,MMYYYY,YYYYMMDD)", 0, 0, "20000201:20000229"},
      {"%DATE(021900,MMYYYY,DDMMYYYY)", 0, 0, "01021900:28021900"},
      {"%DATE(0297,MMYY,MMDDYY)", 0, 0, "020197:022897"},
      {"%DATE(960229,,MMDDYY)", 0, 0, "022996"},
      {"%DATE(960229,,MMDDYY)", 2, 0, "022996"},  // a day has no last day
      {"%DATE(49567,PHDATE,YYYYMMDD)", 0, 0, "19961231"},
      {"%DATE(123,askdate,DDMMYY)", 0, 0, "010372"},
      {"%DATE(960229,MMDATE,PHDATE)", 0, 0, "49245"},
      {"%DATE(960229,YYMMDD,MMDATE)", 0, 0, "960229"},
      {"%DATE(040229,YYMMDD,MMDATE)", 0, 0, "A40229"},
      {"%DATE(20491231,YYYYMMDD,ASKDATE)", 0, 0, "28552"},
      {"%DATE(9602,YYMM,YYMMDD) AND X=1", 0, 0, "960201:960229 AND X=1"},
      {"%date(9602,YYMM,YYMMDD)", 0, 0, "%date(9602,YYMM,YYMMDD)"},
      {"SELECT %DATE(9602,YYMM,YYMMDD)", 0, 0, "SELECT %DATE(9602,YYMM,YYMMDD)"},
      {"%DATE(9602,yymd,yymmdd) x", 0, -3233, "%DATE(9602,YYMD,YYMMDD) X"},
      {"%DATE(960201,YYMMD,YYMMDD)", 0, -3233, nullptr},
      {"%DATE(960201,YYMMDD,JDATES)", 0, -3233, nullptr},
      {"%DATE(960201,JDATE,YYMMDD)", 0, -3233, nullptr},  // JDATE is an output form only
      {"%DATE(960201,YYMMDD,YYMM)", 0, -3233, nullptr},   // periods are input forms only
      {"%DATE(130196,MMDDYY,YYMMDD)", 0, -3235, nullptr},
      {"%DATE(96023,YYMMDD,YYMMDD)", 0, -3235, nullptr},
      {"%DATE(13,askdate,yymmdd)", 0, 0, "711112"},
      {"%DATE(60000,ASKDATE,YYMMDD)", 0, -3235, nullptr},
      {"%DATE(130196,MMDDYY,YYMMDD", 0, -3232, nullptr},
      {"%DATE(96X2,YYMM,YYMMDD)", 0, -3232, nullptr},
      {"%DATE(9602,YYMM", 0, -3232, nullptr},
      {"%DATE(", 0, -3232, nullptr},
  };
  for (const Case& c : cases) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.in);
    EXPECT_EQ(process_pdate(text, c.mode), c.result) << c.in;
    // A null expectation leaves the text unchecked after a refusal. It need not equal the input
    // then: the yymd case comes back in upper case.
    if (c.out != nullptr) {
      EXPECT_STREQ(text, c.out) << c.in;
    }
  }
}

}  // namespace
