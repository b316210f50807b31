/*
 * RAZUD32 conversions of host data: HP 3000 integer, real and packed formats, host date forms,
 * the general numeric converter ConvertNumeric, translation tables and text utilities. None of
 * these talks to the host or keeps state. See common.h for conventions; unlike the other
 * families most of these return values rather than a status, and take small values by value.
 */
#ifndef RAZUD32_CONVERT_H
#define RAZUD32_CONVERT_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* ---- HP 3000 numeric formats ------------------------------------------------------------
 * The host is big-endian: I (2 bytes), I2 (4), I4 (8) are two's complement integers and E an
 * IEEE double, most significant byte first; R2 is an IEEE single with its bytes reversed.
 *
 * Packed fields of HPPtoLONG and LONGtoHPP (n bytes):
 *  - 2n - 1 digit nibbles: the low nibble of byte 0, then both nibbles of bytes 1 to n - 1,
 *    most significant digit first; a value with fewer digits is right-aligned behind leading
 *    zero digits.
 *  - The most significant bit of byte 0 is the sign: set for a positive value or zero, clear
 *    for a negative one; the other three bits of that nibble are written as 0 and not read.
 *  - A negative value is the complement of all n bytes of the field written for its
 *    magnitude, then the high nibble of byte 0 cleared; a digit nibble d of a negative field
 *    stands for 15 - d.
 *  - LONGtoHPP keeps the 2n - 1 least significant digits of a value that has more; a length
 *    of 0 or less writes nothing.
 *  - HPPtoLONG gives 0 for a field whose digit nibbles are not all digits (above 9, or below 6
 *    in a negative field) and for a length of 0 or less; a value beyond the 32-bit range gives
 *    the nearest 32-bit value (2147483647 or -2147483648).
 */

/* Reverses in place the bytes of buffer: type 'C' length bytes, 'D'/'E' 8, 'F'/'I' 4, 'S' 2
   (any case), any other letter the length of buffer as a terminated text. Returns 0. */
RAZUD_API int32_t RAZUD_CALL ReverseMemory(char type, void *buffer, int32_t length);

/* Stores value with its two bytes swapped in *out and returns it (HP I <-> PC short). */
RAZUD_API int16_t RAZUD_CALL HPItoSHORT(int16_t value, int16_t *out);
RAZUD_API int16_t RAZUD_CALL SHORTtoHPI(int16_t value, int16_t *out);
RAZUD_API int16_t RAZUD_CALL itoi(int16_t value, int16_t *out);

/* Stores value with its four bytes reversed in *out and returns it (HP I2 <-> PC long). */
RAZUD_API int32_t RAZUD_CALL HPI2toLONG(int32_t value, int32_t *out);
RAZUD_API int32_t RAZUD_CALL LONGtoHPI2(int32_t value, int32_t *out);
RAZUD_API int32_t RAZUD_CALL ltol(int32_t value, int32_t *out);

/* Stores in *out the double nearest to the 8-byte HP I4 at i4 (ties to even); returns 0. */
RAZUD_API int16_t RAZUD_CALL HPI4toIEEE(const void *i4, double *out);

/* Stores value with its eight bytes reversed in *out and returns the stored double. */
RAZUD_API double RAZUD_CALL HPEtoIEEE(double value, double *out);
/* Stores value with its eight bytes reversed in *out; returns 0. */
RAZUD_API double RAZUD_CALL IEEEtoHPE(double value, double *out);

/* Stores the four bytes of value reversed at out (4 bytes); returns 0. */
RAZUD_API int16_t RAZUD_CALL SINGLEtoHPR2(float value, void *out);
/* The inverse of SINGLEtoHPR2: value holds the four R2 bytes as loaded from memory; their
   reversal is stored in *out as a single. Returns 0. */
RAZUD_API int16_t RAZUD_CALL HPR2toSINGLE(uint32_t value, float *out);

/* The value of the packed field of length bytes at field (layout above); also stored in
   *result when result is not null. */
RAZUD_API int32_t RAZUD_CALL HPPtoLONG(int16_t length, const void *field, int32_t *result);
/* Writes value as a packed field of length bytes at field (layout above). Returns 0. */
RAZUD_API int16_t RAZUD_CALL LONGtoHPP(int32_t value, int16_t length, void *field);

/* The count bits that begin start bits below the top of the low width bits of value (bit 0 is
   the most significant), right-aligned. width 8, 16 or 32; any other width returns value.
   A start outside 0 to width - 1 or a count below 1 gives 0; a count above width counts as
   width (bits past the end of the value read as 0). */
RAZUD_API uint32_t RAZUD_CALL BitExtract(int16_t width, uint32_t value, int16_t start, int16_t count);

/* Replaces each of the first length bytes of buffer by its complement. Returns 0. */
RAZUD_API int16_t RAZUD_CALL Encode(void *buffer, uint16_t length);

/* ---- Host date forms -------------------------------------------------------------------
 * Dates are "MMDDYY" texts with two-digit years unless stated. PHDATE = year * 512 + month *
 * 32 + day; JDATE = year * 512 + day of the year; ASKDATE = days since 30 October 1971 as an
 * unsigned 16-bit number (years 00-49 are 2000-2049); MMDATE = "YYMMDD" with a year tens digit
 * 0-4 written as a letter A-E. The numeric decoders write exactly six characters ("MMDDYY" or
 * "######") and no terminator.
 */

/* 1 for a Gregorian leap year (00 counts as one), else 0. */
RAZUD_API int16_t RAZUD_CALL LeapYear(int16_t year);
/* 1 when month is 1-12 and day 1 to the month's length in that year, else 0. */
RAZUD_API int16_t RAZUD_CALL ValidDate(int16_t day, int16_t month, int16_t year);
/* ValidDate of an "MMDDYY" text. */
RAZUD_API int16_t RAZUD_CALL ValidStdDate(const char *text);
/* ValidDate of an "MMDDYYYY" text. */
RAZUD_API int16_t RAZUD_CALL ValidCenDate(const char *text);

/* Encoders of an "MMDDYY" text: write the terminated coded form to out and return 0, or
   return 1 and leave out unchanged for a text that is not a valid date of 5 or 6 characters
   (a 5-character text gets a leading "0" in mmddyy, which must have room for 7 bytes). A
   text of only "0" characters (or empty) writes "0". */
RAZUD_API int16_t RAZUD_CALL Cvt2AsciiPhDate(char *mmddyy, char *out);
RAZUD_API int16_t RAZUD_CALL Cvt2AsciiJDate(char *mmddyy, char *out);
RAZUD_API int16_t RAZUD_CALL Cvt2AsciiAsk(char *mmddyy, char *out);
RAZUD_API int16_t RAZUD_CALL Cvt2AsciiMmdate(char *mmddyy, char *out);

/* Decoders of a decimal PHDATE, JDATE or ASKDATE text: write "MMDDYY" (6 bytes, no
   terminator) and return 0, or write "######" and return 1. */
RAZUD_API int16_t RAZUD_CALL phdatetomdy(const char *value, char *out);
RAZUD_API int16_t RAZUD_CALL jdatetomdy(const char *value, char *out);
RAZUD_API int16_t RAZUD_CALL asktomdy(const char *value, char *out);
/* Writes the terminated "MMDDYY" of an MMDATE text (no validation; characters missing from a
   text shorter than 6 read as "0"). Returns 0. */
RAZUD_API int16_t RAZUD_CALL mmtomdy(const char *mmdate, char *out);

/* Evaluates the date expression "%DATE(value,informat,outformat)" at the start of text and
   replaces it in place with the date (period informats: "first:last"; mode 1 first only,
   mode 2 last only); text after the expression follows the result. The whole text is
   upper-cased. Returns 0 (also for a text not starting with "%DATE("), -3232 syntax, -3233
   unknown format, -3234 invalid last day, -3235 invalid date (also a value whose number of
   digits does not fit the informat). text is left as upper-cased on failure. */
RAZUD_API int16_t RAZUD_CALL process_pdate(char *text, int16_t mode);

/* ---- Numeric conversion ----------------------------------------------------------------
 * ConvertNumeric converts one value between host and PC types through a decimal text, under
 * the options (before the first ";", at most 255 characters): INPUT_TYPE (or I) and
 * OUTPUT_TYPE (or O), required; INPUT_LENGTH (INPUT_L), OUTPUT_LENGTH (OUTPUT_L) for the
 * variable types (0: terminated text); INPUT_FORMAT (INPUT_F), OUTPUT_FORMAT (OUTPUT_F)
 * accepted and not used.
 * Types (any case): HPI HPJ HPK (2 bytes), HPI2 HPJ2 HPK2 (4), HPR (HP real, 4), HPR2 (HP long
 * real, 8), HPIEEE (big-endian double), HPZ (zoned, input only, even length), HPP (packed, at
 * least 1 byte), HPX HPU ASCII (characters), PCINTEGER, PCLONG, PCREAL; HPI4 and HPJ4 are
 * known but not converted.
 *  - HP reals: sign, 9-bit exponent excess 256, fraction of 22 (HPR) or 54 (HPR2) bits, most
 *    significant byte first; all bits but the sign 0 is zero. An HPR2 input loses its two
 *    lowest fraction bits; an HPR output is rounded to nearest on 23 fraction bits and the
 *    last one dropped. Values beyond either format's exponent range are refused (1005).
 *  - Packed (HPP): 2n - 1 digits from the high nibble of byte 0, the sign in the low nibble of
 *    the last byte (12 positive, 13 negative, written 15 for an unsigned text).
 *  - Zoned (HPZ): one character per digit, the last overpunched ("{", "A"-"I" positive 0-9;
 *    "}", "J"-"R" negative 0-9).
 *  - Texts: an HPR input gives "%f", HPIEEE and PCREAL "%g", HPR2 "%.17g" (exactly the double
 *    it reads as). Numeric outputs take a decimal number (white space and a sign before it,
 *    only blanks after it); reals take a point and an exponent but not "inf" or "nan".
 * The output is written only on success.
 * Returns 0, 11 (options), 57 (null argument), 1003 (input type), 1004 (output type), 1005
 * (not a number of the output type, or beyond its range; also a packed input with a digit
 * nibble above 9), 1006 (empty text), 1007 (input length; also an input text over 259
 * characters), 1008 (output length), 1009 (too many digits for the packed field), 1010 (not a
 * digit for a packed output). Errors go through the kernel's error display.
 */
RAZUD_API RzStatus RAZUD_CALL ConvertNumeric(const char *options, const void *input, void *output);

/* ---- Translation tables and text utilities --------------------------------------------- */

/* Fills the 256-byte table from section "Language <name>" of the kernel settings file (keys
   "0" to "255", low 8 bits of each value); a missing key keeps the identity entry. */
RAZUD_API void RAZUD_CALL LoadTranslationTable(const char *name, uint8_t *table);

/* Translates *length bytes of data through table into output (in place when output is null):
   forward when *direction is 0, else by the lowest index whose entry equals the byte. Returns
   0, or 37 (through the error display) at the first byte no entry produces; bytes from that
   one on are left untouched. A length below 1 translates nothing. */
RAZUD_API RzStatus RAZUD_CALL Translate(const int16_t *direction, const uint8_t *table, uint8_t *data,
                                        const int16_t *length, uint8_t *output);

/* Compares the first length bytes (low 16 bits) of a and b as unsigned bytes: negative, 0 or
   positive. reserved is not used. */
RAZUD_API int32_t RAZUD_CALL CompareData(const void *a, const void *b, int32_t length, int32_t reserved);
/* Copies length bytes (low 16 bits) from source to destination; returns destination. */
RAZUD_API void *RAZUD_CALL CopyData(void *destination, const void *source, int32_t length,
                                    int32_t reserved);

/* Removes leading and trailing white space of text in place and returns the new length. A
   text longer than 255 characters after its leading white space is cut to 255. */
RAZUD_API int32_t RAZUD_CALL TrimSpaces(char *text);

/* Length of b minus length of a when they differ; otherwise a comparison of the texts, with
   A-Z folded to lower case when caseless is nonzero. */
RAZUD_API int32_t RAZUD_CALL MyStrcmp(int16_t caseless, const char *a, const char *b);

/* Bounded copy of source into the size bytes of destination, the rest filled with
   terminators; always terminated (a source of size characters or more keeps size - 1). A size
   below 1 writes nothing. Returns destination. */
RAZUD_API char *RAZUD_CALL MyStrncpy(char *destination, const char *source, int32_t size);

RAZUD_END_DECLS

#endif
