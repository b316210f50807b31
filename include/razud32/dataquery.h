/*
 * RAZUD32 data query family (dq): named data sources of a data source file (DQ.INI) over the
 * database calls (TurboIMAGE data sources) or the relational layer (Quennetics data sources):
 * registration, open and close, the table, column and index catalogue, index queries, fetches
 * and status explanations. See common.h for conventions.
 *
 * Handles. Registration handles (0 to 9) and data source handles (0 to 9 within a
 * registration) are passed by value as 32-bit arguments of which the low 16 bits count; 2002 a
 * registration handle not in use, 2003 a data source handle not open.
 *
 * Status. Every call returns 0 or a code: kernel codes (11 options rejected, 14 no memory, 57 a
 * required pointer is null, 43 a buffer cannot take the data), the database and relational
 * calls' codes, or 2001-2020. 2008 means the database or relational layer reported an error
 * in its status: dqExplainStatus tells which. No call shows a message box.
 *
 * Threads. The registration table and the last-status memory belong to the process and are
 * not locked: one thread at a time.
 */
#ifndef RAZUD32_DATAQUERY_H
#define RAZUD32_DATAQUERY_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* Data source types. */
#define RZ_DQ_TURBOIMAGE 0
#define RZ_DQ_QUENNETICS 1

/* Data query codes. */
#define RZ_DQ_NO_FREE_REGISTRATION 2001
#define RZ_DQ_BAD_REGISTRATION 2002
#define RZ_DQ_BAD_DATA_SOURCE 2003
#define RZ_DQ_TOO_MANY_SOURCES 2004
#define RZ_DQ_NO_HOST_OR_PORT 2006
#define RZ_DQ_BAD_TYPE_LOADED 2007
#define RZ_DQ_HOST_STATUS 2008
#define RZ_DQ_NO_FREE_SLOT 2009
#define RZ_DQ_NO_SUCH_TABLE 2012
#define RZ_DQ_POSITION_BEYOND 2013
#define RZ_DQ_NO_MORE 2014
#define RZ_DQ_NO_FILESPEC_OR_PASSWORD 2015
#define RZ_DQ_NOT_TCPSOCKETS 2016
#define RZ_DQ_BAD_TYPE 2017
#define RZ_DQ_NO_DICTIONARY 2018
#define RZ_DQ_NO_SERVER 2019
#define RZ_DQ_NO_PROTOCOL 2020

/* A data source list entry (116 bytes). */
typedef struct RzDqSourceInfo {
    char name[33];        /* 0: data source name, at most 32 characters */
    char description[81]; /* 33: its description, at most 80 characters */
    int16_t type;         /* 114: RZ_DQ_TURBOIMAGE or RZ_DQ_QUENNETICS */
} RzDqSourceInfo;
#define RZ_DQ_SOURCE_INFO_SIZE 116

/* A table information record (36 bytes). */
typedef struct RzDqTableInfo {
    char name[33];        /* 0: table name, NUL-terminated, the rest blank */
    char kind;            /* 33: 'P' master (primary) set, 'C' any other */
    int16_t columnCount;  /* 34: columns, 0 until the table's columns were loaded */
} RzDqTableInfo;
#define RZ_DQ_TABLE_INFO_SIZE 36

/* A column information record (40 bytes). */
typedef struct RzDqColumnInfo {
    char name[33];        /* 0: column name, NUL-terminated, the rest blank */
    char kind;            /* 33: 'N' numeric (types E I J K P R Z), 'A' any other */
    uint8_t hostByte;     /* 34: byte 36 of the host's column entry */
    uint8_t unused;       /* 35: not written */
    int16_t hostWord;     /* 36: word 40 of the host's column entry */
    int16_t length;       /* 38: 32 for 'N', the host's length for 'A' */
} RzDqColumnInfo;
#define RZ_DQ_COLUMN_INFO_SIZE 40

/* An index information record (134 bytes). */
typedef struct RzDqIndexInfo {
    char name[33];        /* 0: key name, NUL-terminated, the rest blank */
    char secondName[33];  /* 33: second name, NUL-terminated, the rest blank */
    char options[65];     /* 66: "NE,NP,RC,NT,SX,ND,BI" for the flags set, comma-separated */
    char kind;            /* 131: 'N' numeric key (types I J K Z), 'A' any other */
    int16_t hostWord;     /* 132: word 78 of the host's key entry */
} RzDqIndexInfo;
#define RZ_DQ_INDEX_INFO_SIZE 134

/*
 * Registers the data sources of a data source file: option INI=file (default "DQ.INI",
 * located as GetIniFile does). Writes *handle (0xFFFF on failure). Codes: 57, 11, 2001 all ten
 * registrations in use, 2004 more than 64 data sources, 2017 a dictionary Type other than
 * "TurboIMAGE" or "Quennetics".
 */
RAZUD_API RzStatus RAZUD_CALL dqRegister(
    const char *options,    /* null, empty or "INI=file" */
    uint16_t *handle);      /* out: registration handle */

/* Closes the registration's open data sources and ends it; option UNREGALL ends every
   registration (registration is then not looked at). Returns the last close's code. */
RAZUD_API RzStatus RAZUD_CALL dqUnregister(
    uint32_t registration,  /* registration handle */
    const char *options);   /* null, empty or "UNREGALL" */

/* Number of data sources of the registration. Codes: 57, 2002. */
RAZUD_API RzStatus RAZUD_CALL dqGetDataSourceCount(
    uint32_t registration,  /* registration handle */
    void *reserved,         /* not used */
    int32_t *count);        /* out: data source count */

/* One data source list entry: position 1 to count, or 0 for the next (2014 after the last,
   then the first again). Codes: 57, 2002, 2013 position beyond the count, 2014. */
RAZUD_API RzStatus RAZUD_CALL dqGetDataSourceInfo(
    uint32_t registration,  /* registration handle */
    void *reserved,         /* not used */
    uint32_t position,      /* 1-based position, 0 for the next */
    RzDqSourceInfo *info);  /* out: the entry */

/*
 * Opens a data source of the registration's file and loads its table list. Writes *source
 * (0xFFFF on failure). Codes: 57, 2002, 2009 all ten slots in use, 2018 no Dictionary, 2019 no
 * Server, 2020 no Protocol, 2016 not TCPSockets, 2006 no Host or Port, 2017, 2015 no FileSpec
 * or Password (TurboIMAGE), 2008, na_OpenServer's and the database or relational calls' codes.
 */
RAZUD_API RzStatus RAZUD_CALL dqOpenDataSource(
    uint32_t registration,  /* registration handle */
    const char *name,       /* data source name, at most 65 characters */
    void *reserved,         /* not used */
    uint16_t *source);      /* out: data source handle */

/* Closes a data source (the handle is invalid afterwards whatever the result); option IGNERR
   does not report the host's errors. Codes: 2002, 2003, 11, 2008, the close calls' codes. */
RAZUD_API RzStatus RAZUD_CALL dqCloseDataSource(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *options);   /* null, empty or "IGNERR" */

/* Number of tables of the data source. Codes: 57, 2002, 2003. */
RAZUD_API RzStatus RAZUD_CALL dqGetTableCount(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    void *reserved,         /* not used */
    int32_t *count);        /* out: table count */

/*
 * One table's record by position (1 to count, 0 for the next) or by name (option TABLE=name,
 * compared exactly over 32 blank-padded characters). Loads the table's columns and keys unless
 * option NOLOAD is given. Codes: 57, 2002, 2003, 11, 2012 no such table, 2013, 2014, 2008.
 */
RAZUD_API RzStatus RAZUD_CALL dqGetTableInfo(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *options,    /* null, empty, NOLOAD, TABLE=name */
    uint32_t position,      /* 1-based position, 0 for the next */
    RzDqTableInfo *info);   /* out: table record */

/* Number of columns of a table (its name ends at ";" or a blank, any case). Codes: 57, 2002,
   2003, 2012, 2008. */
RAZUD_API RzStatus RAZUD_CALL dqGetColumnCount(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    void *reserved,         /* not used */
    int32_t *count);        /* out: column count */

/* One column of a table by position (0 for the next). Codes as dqGetColumnCount, 2013, 2014. */
RAZUD_API RzStatus RAZUD_CALL dqGetColumnInfo(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    void *reserved,         /* not used */
    uint32_t position,      /* 1-based position, 0 for the next */
    RzDqColumnInfo *info);  /* out: column record */

/* Number of index keys of a table. Codes as dqGetColumnCount. */
RAZUD_API RzStatus RAZUD_CALL dqGetIndexCount(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    void *reserved,         /* not used */
    int32_t *count);        /* out: key count */

/* One index key of a table by position (0 for the next). Codes as dqGetColumnInfo. */
RAZUD_API RzStatus RAZUD_CALL dqGetIndexInfo(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    void *reserved,         /* not used */
    uint32_t position,      /* 1-based position, 0 for the next */
    RzDqIndexInfo *info);   /* out: index record */

/*
 * Finds the records of table whose column matches value through the index (or, with SORTED,
 * the chained find). Options: ASCIIKEY / IMAGEKEY, LENGTH=n, LASTHITCOUNT (the last count,
 * no search), MODE=n (default 3), SORTED. Writes *hits. Codes: 57, 2002, 2003, 11 (also a
 * SORTED query of a Quennetics data source whose column is not a plain name: letters, digits
 * and _ # $ @ % & -), 2008. The value of such a query is sent quoted, its quotes doubled.
 */
RAZUD_API RzStatus RAZUD_CALL dqQueryViaIndex(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    const char *column,     /* column (index item) */
    const char *value,      /* value searched for */
    const char *options,    /* option text */
    int32_t *hits);         /* out: records found */

/*
 * Saves the found set into a host file, or removes one (REMOVE; with NOSAVE only that).
 * Options: COLUMN=c, MODE=n (default 201), NOSAVE, REMOVE, SORTED, SORTEDSAVE, TABLE=t. name:
 * in, the file to remove; out, the file saved. Writes *count with SORTED (and always for a
 * Quennetics data source). Codes: 57, 2002, 2003, 11, 2008.
 */
RAZUD_API RzStatus RAZUD_CALL dqSaveIndexQuery(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *options,    /* option text */
    int32_t nameLength,     /* size of name */
    char *name,             /* in and out: host file name */
    int32_t *count);        /* out: records saved */

/*
 * Reads records of the found set into buffer. Options: ASCII, ASCIIC, NORECNUMS, OFFSET=n,
 * RAW, RESET, SORTEDFILE=name. *count: in, most records wanted; out, records returned.
 * recordNumbers (may be null) receives one 32-bit record number per record (TurboIMAGE).
 * Codes: 57, 2002, 2003, 11, 2008.
 */
RAZUD_API RzStatus RAZUD_CALL dqFetchViaIndex(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    const char *items,      /* item list */
    const char *options,    /* option text */
    int32_t *count,         /* in and out: records */
    void *buffer,           /* out: records */
    uint32_t *recordNumbers); /* out: record numbers, or null */

/* Reads the record of table whose keyColumn holds keyValue. Options: RAW, ASCII, ASCIIC.
   Codes: 57, 2002, 2003, 11, 2008. */
RAZUD_API RzStatus RAZUD_CALL dqFetchViaKey(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name */
    const char *keyColumn,  /* key column */
    const char *items,      /* item list */
    const char *options,    /* option text */
    const char *keyValue,   /* key value */
    void *buffer);          /* out: the record */

/* Reads keys of the found set after skipping position keys. *count: in, keys wanted; out,
   keys returned. Codes: 57, 2002, 2003, 2008. */
RAZUD_API RzStatus RAZUD_CALL dqFetchKeys(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    const char *table,      /* table name (not used otherwise) */
    void *reserved,         /* not used */
    uint32_t position,      /* keys to skip */
    int32_t *count,         /* in and out: keys */
    void *buffer);          /* out: keys */

/* The data source's circuit id: its link handle (index, then 0), for na_ and ra_ calls on
   the same link. Codes: 57, 2002, 2003, and qe_ExtractCircuitId's for a Quennetics source. */
RAZUD_API RzStatus RAZUD_CALL dqExtractCircuitId(
    uint32_t registration,  /* registration handle */
    uint32_t source,        /* data source handle */
    RzLink *circuit);       /* out: circuit id */

/*
 * Explains a code returned by a dq call: "*DQERR [code]* text" and, for 2008, the database
 * ("*DBERR") or relational ("*QEERR") status of the data source, or the process's last one
 * when the handles (0xFFFF: none) do not name an open data source. *composite receives the
 * host's condition (bits 16-31), the last operation code (bits 8-15) and 1 in bits 0-7 when
 * the condition came from the secondary field. Returns the length of the text written (at
 * most length - 1 characters).
 */
RAZUD_API int32_t RAZUD_CALL dqExplainStatus(
    uint32_t registration,  /* registration handle or 0xFFFF */
    uint32_t source,        /* data source handle or 0xFFFF */
    int32_t status,         /* the code explained */
    int32_t reserved,       /* not used */
    int32_t length,         /* size of text */
    char *text,             /* out: explanation */
    uint32_t *composite);   /* out: composite status */

RAZUD_END_DECLS

#endif
