/*
 * RAZUD32 data query search family (dqs): a search context stands for a data source opened
 * through the data query family (dataquery.h), and a small command language runs on it: index
 * queries, fetches of records and keys, saving and removing host files of results, and the
 * search forms of a query-language library (ql_library.h). See common.h for conventions.
 *
 * Contexts. Ten per process; a context handle is the index 0 to 9, passed by value as a 32-bit
 * argument of which the low 16 bits count. 3002: not a context in use.
 *
 * Commands. A command is cut at its first ";" and at 255 characters, then split into at most
 * 32 tokens: runs of printable characters ended by a blank or a control character, or by one
 * of the separators "," "(" ")" "." (a separator where no token is in progress gives an empty
 * token); 'quoted text' is one token, '' inside it one quote. The first token names the command
 * (any case); the token count includes it. Tokens marked (upper) are upper-cased.
 *
 *   COMPRESS w w TABLE COLUMN              (upper) index query of value ";" with MODE=30
 *   MULTIPLE w w TABLE w COLUMN w VALUE    (upper TABLE COLUMN) index query of "VALUE;"
 *   MULTIFIND COLUMN w TABLE               (upper) index query of "& " with MODE=1
 *       the three write the 32-bit hit count (0 when the query failed) into the first
 *       min(result length, 4) bytes, also when the query fails.
 *   FETCH ITEMS w TABLE w w POSITION       (upper ITEMS TABLE) the record at POSITION (from 1)
 *       of the found set, as ASCIIC text, copied into at most result length bytes and
 *       NUL-padded (not terminated when it fills them); 3010 when the record is longer than
 *       260 bytes.
 *   FETCH COUNT w w TABLE w w POSITION     (upper TABLE) COUNT keys of the found set from
 *       POSITION on, from byte 6 of the result; bytes 0 to 5 the number of keys, "%06d".
 *       Keys beyond the result length are not copied.
 *   TRANSFER KIND w w w                    saves the found set in a host file (KIND "$SI",
 *       "$RR", "$SIRR" or "$ID", any case) and writes its name into the result.
 *   DELETE w w FILE                        removes the host file FILE.
 *   SHOW FORM                              shows FORM of the context's project through the
 *       query-language library: "count position" (at most result length bytes).
 *
 * Status. Every call returns 0 or a code: 11 options rejected, 57 a required pointer is null,
 * 43 a result buffer cannot take the data, 54 the query-language library could not be loaded,
 * 55 an entry point is missing from it (it is freed again), 3001-3010 below, 4000 + n the
 * library returned n, and the codes of the dq calls unchanged. No call shows a message box.
 *
 * Threads. The context table and the library binding belong to the process and are not
 * locked: one thread at a time. SHOW returns when the library's form returns.
 */
#ifndef RAZUD32_SEARCH_H
#define RAZUD32_SEARCH_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* Search codes. */
#define RZ_DQS_NO_FREE_CONTEXT 3001    /* all ten contexts are in use */
#define RZ_DQS_BAD_CONTEXT 3002        /* out of range or not in use */
#define RZ_DQS_NO_TOKEN 3003           /* the command is empty */
#define RZ_DQS_UNKNOWN_COMMAND 3004    /* not a command word, or WORD */
#define RZ_DQS_BAD_OUTPUT_KIND 3005    /* TRANSFER kind not $SI, $RR, $SIRR or $ID */
#define RZ_DQS_TOKEN_COUNT 3006        /* wrong number of tokens for the command */
#define RZ_DQS_BAD_POSITION 3007       /* FETCH position 0 or not a number */
#define RZ_DQS_NO_PROJECT 3008         /* SHOW on a context registered without PROJECT */
#define RZ_DQS_BAD_COUNT 3009          /* FETCH key count 0 or not a number */
#define RZ_DQS_RECORD_TOO_LONG 3010    /* FETCH record longer than 260 bytes (our extension) */
#define RZ_DQS_LIBRARY_BASE 4000       /* 4000 + n: the query-language library returned n */

/* The longest record the 7-token FETCH delivers. */
#define RZ_DQS_FETCH_RECORD_MAX 260

/*
 * Creates a search context over a data source: registers the data source file (dqRegister
 * with the DQOPTIONS value) and opens the data source. Options: DQOPTIONS=text (quote it when
 * it holds "=", blanks or commas: DQOPTIONS='INI=/etc/DQ.INI'), PROJECT=name (the
 * query-language project SHOW uses, at most 128 characters). Writes *context (0xFFFF on
 * failure). Codes: 57, 11, 3001, and dqRegister's and dqOpenDataSource's codes.
 */
RAZUD_API RzStatus RAZUD_CALL dqsRegister(
    const char *dataSource, /* data source name (the first 32 characters are kept) */
    const char *options,    /* null, empty, DQOPTIONS=..., PROJECT=... */
    uint16_t *context);     /* out: context handle */

/* Ends a context: closes its project with the library, its data source and its registration.
   Option UNREGALL ends every context (context is then not looked at). Codes: 11, 3002. */
RAZUD_API RzStatus RAZUD_CALL dqsUnregister(
    uint32_t context,       /* context handle */
    const char *options);   /* null, empty or "UNREGALL" */

/*
 * Runs one command (above) on a context. Options are read by SHOW only, and SHOW needs one:
 * ASSIGN=value (AS; handed to the form), AUTOSEARCH (AU; search at once), POSITION=n (P; the
 * position handed in), RESET (R; clear the form). Codes: 57, 3002-3010, 11, 54, 55, 4000 + n,
 * 43, and the dq calls' codes.
 */
RAZUD_API RzStatus RAZUD_CALL dqsCommand(
    uint32_t context,       /* context handle */
    const char *command,    /* the command text */
    const char *options,    /* null, or SHOW's options */
    uint16_t resultLength,  /* size of result */
    void *result);          /* out: as the command says */

/* Does exactly what dqsCommand does. */
RAZUD_API RzStatus RAZUD_CALL dqsHitCountCommand(
    uint32_t context,       /* context handle */
    const char *command,    /* the command text */
    const char *options,    /* null, or SHOW's options */
    uint16_t resultLength,  /* size of result */
    void *result);          /* out: as the command says */

/*
 * Explains a status code as dqExplainStatus does, always from the process's last-status memory
 * (whatever context the code came from). Returns the length of the text written (at most
 * length - 1 characters), or 57 when text or composite is null.
 */
RAZUD_API RzStatus RAZUD_CALL dqsExplainStatus(
    uint32_t context,       /* not used */
    RzStatus status,        /* the code explained */
    uint16_t length,        /* size of text */
    char *text,             /* out: explanation */
    uint32_t *composite);   /* out: composite status, as dqExplainStatus */

RAZUD_END_DECLS

#endif
