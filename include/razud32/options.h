/*
 * RAZUD32 option strings: ParseOptions splits a caller's option text ("MODE=5, TITLE='A b'")
 * and checks it against a table of option descriptors. See common.h for conventions.
 */
#ifndef RAZUD32_OPTIONS_H
#define RAZUD32_OPTIONS_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/*
 * One accepted keyword. The fields keep the order of the kernel's 40-byte 32-bit record; on a
 * 64-bit build value is a native pointer, so the record is 48 bytes: group 0, name 4,
 * nameLength 20, presence 24, valueRule 28, value 32, found 40 (then 4 bytes of padding).
 */
typedef struct RzOptionDescriptor {
    int32_t group;      /* exclusivity group, 0 = none; same nonzero group: at most one given */
    char name[16];      /* keyword in upper case, terminated (at most 15 characters) */
    int32_t nameLength; /* length of the accepted short form */
    int32_t presence;   /* 0 optional, 1 required, 2 one of this group required */
    int32_t valueRule;  /* 0 no value, 1 value required, other: value optional */
    char *value;        /* set by the parser: the value text (points into the parsed text) or null */
    int32_t found;      /* set by the parser: 1 when given */
} RzOptionDescriptor;

/* The first violation found: code 36 or 1101-1108 and the offending keyword. */
typedef struct RzOptionError {
    int32_t code;
    char text[36];
} RzOptionError;

/*
 * Splits text in place into options (keywords, optionally "=value"; separated by blanks or
 * commas; quotes enclose blanks, commas and "=") and checks them against the descriptors.
 * Keywords are upper-cased; each descriptor's value points into text. At most 64 options are
 * accepted. Clears *error (when given) and returns the number of options, or -1 with the first
 * violation in *error: 36 (null text or descriptors), 1101 value given to a keyword taking
 * none, 1102 unknown keyword (also a 65th option, and a text starting with "=", named "="),
 * 1103 second "=", 1104 two keywords of one group, 1106 none of a required group, 1107 missing
 * value, 1108 missing required keyword.
 */
RAZUD_API int32_t RAZUD_CALL ParseOptions(char *text, RzOptionDescriptor *descriptors,
                                          int32_t descriptorCount, RzOptionError *error);

RAZUD_END_DECLS

#endif
