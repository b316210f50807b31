/*
 * RAZUD32 relational family (qe): connections to the host's relational layer, cursors,
 * statements, fetches, modification, export and error texts. See common.h for conventions.
 *
 * Handles. Connection handles (1 to 10) and cursor handles (1 to 256) are per process and are
 * passed by value; outputs are passed by pointer.
 *
 * Status. Every call fills the caller's 92-byte RzQeStatus and returns its status code: 0, a
 * code of the server, or 17000 + a kernel code when the call failed locally (17302 bad
 * connection handle, 17303 bad cursor handle, 17043 a buffer that cannot take the reply, 17023
 * a malformed reply, 17006 a request that does not fit, ...). A local failure before the
 * exchange leaves the block as it was apart from its status code. qeerror turns any status
 * block into text.
 *
 * Texts. Texts sent to the server end at their first ';' or their NUL (so "abc;def" sends
 * "abc"); a null text is sent as an absent field.
 *
 * Threads. The connection and cursor tables are not locked: one process must not run
 * relational calls from two threads at once. Connections sharing a link must not send
 * requests at the same time (the second fails with 17042).
 */
#ifndef RAZUD32_RELATIONAL_H
#define RAZUD32_RELATIONAL_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* The relational status block (92 bytes, little-endian). */
typedef struct RzQeStatus {
    int32_t code;        /* 0: 0, a server code, or 17000 + a kernel code */
    int32_t detail;      /* 4: detail code of the server */
    int32_t secondary;   /* 8: secondary code */
    int32_t count;       /* 12: rows or keys returned */
    int32_t dataLength;  /* 16: bytes of data the reply carried after the block */
    int32_t connection;  /* 20: connection handle, written by the kernel */
    uint8_t server1[24]; /* 24: server-defined */
    int32_t rowLength;   /* 48: row length after qeselect */
    int32_t baseId;      /* 52: base id of a cursor opened with "IABASEID" */
    uint8_t server2[36]; /* 56: server-defined */
} RzQeStatus;

#define RZ_QE_STATUS_SIZE 92
#define RZ_QE_LOCAL_BASE 17000       /* local failures: 17000 + kernel code */
#define RZ_QE_VERSION_SIZE 104       /* qeversion record */
#define RZ_QE_BIND_DESCRIPTOR_SIZE 220 /* one qebind descriptor */
#define RZ_QE_ERROR_TEXT_SIZE 256    /* qeerror's text buffer */

/*
 * Connects to the relational layer. The data source, dictionary and server come from the data
 * source file and from options: REMOTEENV=name (data source; default the first of section
 * DataSources), SERVER=name (only open a link to that server section), QECONNECTINST=handle
 * with DICTIONARY=name (share the link of an owning connection), REMOTEENVOPTIONS=text
 * (appended to the access options). Writes *connection (0 on failure). Codes (17000 +): 11
 * options rejected or a value too long (names 244, access options 511, user and password 127,
 * option text 511 characters), 301 no free connection, 302 bad shared connection, 305 no Host
 * or Port, 307 Protocol not TCPSockets, 308 no FileSpec, 310 no data source, na_OpenServer's
 * codes; or the server's code.
 */
RAZUD_API RzStatus RAZUD_CALL qeconnect(
    const char *file,       /* data source file; null or empty: "DQ.INI"; ends at ';' */
    const char *options,    /* option string */
    RzQeStatus *status,     /* out: status block */
    const char *user,       /* null or empty: UserName of the dictionary */
    const char *password,   /* null or empty: Password of the dictionary (may be scrambled) */
    int32_t *connection);   /* out: connection handle 1-10, 0 on failure */

/* Disconnects connection and the connections sharing its link, closes the link it owns and
   frees its cursors. A local failure leaves everything in place. Codes: 302, the frame's. */
RAZUD_API RzStatus RAZUD_CALL qedisconnect(
    int32_t connection,     /* connection handle */
    const char *options,    /* raw option text for the server */
    RzQeStatus *status);    /* out: status block */

/* Opens a cursor ("IABASEID": the base cursor, base id in status->baseId). Writes *cursor (0
   on a local failure; a server refusal keeps the cursor). Codes: 302, 309 no free cursor. */
RAZUD_API RzStatus RAZUD_CALL qeopencursor(
    int32_t connection,     /* connection handle */
    const char *options,    /* raw option text: cursor name */
    RzQeStatus *status,     /* out: status block */
    int32_t *cursor);       /* out: cursor handle 1-256 */

/* Closes a cursor; it is freed once the server answered, whatever the answer. Codes: 303. */
RAZUD_API RzStatus RAZUD_CALL qeclosecursor(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* raw option text */
    RzQeStatus *status);    /* out: status block */

/* Runs one statement. Its length: NULLTERM up to its NUL, SEMITERM up to its first ';',
   otherwise commandLength (0 gives 43). At most bufferSize bytes of the answer are copied. */
RAZUD_API RzStatus RAZUD_CALL qecommand(
    int32_t connection,     /* connection handle */
    const char *options,    /* option text (NULLTERM, SEMITERM), also sent */
    RzQeStatus *status,     /* out: status block */
    void *reserved,         /* not used */
    const char *command,    /* statement text */
    int32_t commandLength,  /* its length without NULLTERM or SEMITERM */
    void *buffer,           /* out: answer */
    int32_t bufferSize);    /* size of buffer */

/* Defines the cursor's result set; the row length goes to status->rowLength. */
RAZUD_API RzStatus RAZUD_CALL qeselect(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *tables,     /* table list */
    const char *columns,    /* column list, "*" or "$RECNO" */
    const char *condition); /* condition */

/* Narrows the cursor's selection (with "DOMAIN": an index search on table, item, value). */
RAZUD_API RzStatus RAZUD_CALL qequalify(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* condition text */
    const char *table,      /* table */
    const char *item,       /* item */
    const char *value);     /* value */

/* Joins two tables on the cursor. */
RAZUD_API RzStatus RAZUD_CALL qejoin(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* first table */
    const char *text2,      /* its item */
    const char *text3,      /* second table */
    const char *text4,      /* its item */
    const char *text5);     /* condition */

/* Lists values; status->dataLength bytes go to buffer when status->count is not 0. */
RAZUD_API RzStatus RAZUD_CALL qelist(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* first text */
    const char *text2,      /* second text */
    const char *text3,      /* third text */
    int32_t number,         /* most values wanted */
    void *buffer);          /* out: values */

/* Formats rows as text into buffer (as qelist). */
RAZUD_API RzStatus RAZUD_CALL qeform(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* first text */
    const char *text2,      /* second text */
    int32_t number,         /* rows wanted */
    void *buffer);          /* out: text */

/* Fetches up to number rows into buffer (copied when status->count is not 0, also with a
   nonzero status code). After qeselect the data may not exceed number rows of the row
   length (17023 otherwise, nothing copied). */
RAZUD_API RzStatus RAZUD_CALL qefetch(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* raw option text (FIRST, NEXT, ABSOLUTE) */
    RzQeStatus *status,     /* out: status block */
    int32_t number,         /* rows wanted */
    void *buffer);          /* out: rows, number x row length bytes */

/* Fetches keys into buffer (as qefetch, without the row bound). */
RAZUD_API RzStatus RAZUD_CALL qefetchkeys(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* raw option text (R, SKIPNEXT, N) */
    RzQeStatus *status,     /* out: status block */
    int32_t number,         /* position or number of keys */
    void *buffer);          /* out: keys */

/* Describes the result columns into buffer (when the status code is 0). */
RAZUD_API RzStatus RAZUD_CALL qedescribe(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    int32_t number,         /* column number or count */
    void *buffer);          /* out: descriptions */

/* Sends count bind descriptors and receives them back over descriptors. */
RAZUD_API RzStatus RAZUD_CALL qebind(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    int32_t count,          /* number of descriptors */
    void *descriptors);     /* in and out: count x RZ_QE_BIND_DESCRIPTOR_SIZE bytes */

/* Sends count parameter rows of the cursor's row length. Codes: 43 row length 0 (no select
   yet), 6 more than a length slot holds. */
RAZUD_API RzStatus RAZUD_CALL qeassignvalues(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* text */
    int32_t count,          /* number of rows */
    const void *data);      /* count x row length bytes */

/* Information codes. codes and codes2 end with 0 (at most 255 each); values holds one value
   per code of codes, back to back, of its code's width. A first code 1102 answers locally: a
   32-bit flag, 1 when the server's byte order differs. Codes: 11 too many codes or a code
   without a known width, 2 not over TCP. */
RAZUD_API RzStatus RAZUD_CALL qegetinfo(
    int32_t connection,     /* connection handle */
    const char *options,    /* option text (at most 127 characters before its ';') */
    RzQeStatus *status,     /* out: status block */
    const int32_t *codes,   /* information codes with values, ending with 0 */
    const void *values,     /* their values */
    const int32_t *codes2,  /* information codes without values, ending with 0 */
    void *buffer);          /* out: answers */

/* Version record (RZ_QE_VERSION_SIZE bytes). A null, empty or blank component gives the
   client's record ("CS") without an exchange. */
RAZUD_API RzStatus RAZUD_CALL qeversion(
    int32_t connection,     /* connection handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *component,  /* component; not sent */
    int32_t number,         /* component number */
    void *buffer);          /* out: version record */

/* Inserts a record; its length is asked of the server first (CHAR: the character form). */
RAZUD_API RzStatus RAZUD_CALL qeinsert(
    int32_t connection,     /* connection handle */
    const char *options,    /* option text (CHAR) */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* table */
    const char *text2,      /* column list */
    const void *record);    /* the record */

/* Updates the cursor's current row (as qeinsert). */
RAZUD_API RzStatus RAZUD_CALL qeupdate(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text (CHAR) */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* table */
    const char *text2,      /* column list */
    const void *record);    /* the record */

/* Deletes the cursor's current row. */
RAZUD_API RzStatus RAZUD_CALL qedelete(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1);     /* table */

/* Deletes the rows of a table that meet a condition. */
RAZUD_API RzStatus RAZUD_CALL qedeletewhere(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    const char *text1,      /* table */
    const char *text2);     /* condition */

/* Exports the cursor's selection into a host file ("TVNID" identities, "DATA" rows). */
RAZUD_API RzStatus RAZUD_CALL qeexport(
    int32_t cursor,         /* cursor handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    void *reserved,         /* not used */
    const char *text1);     /* file name */

/* Runs an external procedure; at most bufferSize bytes of its answer are copied. */
RAZUD_API RzStatus RAZUD_CALL qeexternal(
    int32_t connection,     /* connection handle */
    const char *options,    /* option text */
    RzQeStatus *status,     /* out: status block */
    void *reserved,         /* not used */
    const char *text1,      /* procedure */
    const char *text2,      /* its text */
    const void *data,       /* data sent */
    int32_t dataLength,     /* its length */
    void *buffer,           /* out: answer */
    int32_t bufferSize);    /* size of buffer */

/* Message text of a status block: a local failure's kernel message, the relational message
   file's text, or the server's. Clears the status code of a local explanation. Returns text. */
RAZUD_API char *RAZUD_CALL qeerror(
    RzQeStatus *status,     /* in and out: status block */
    const char *options,    /* option text for the server */
    char *text);            /* out: RZ_QE_ERROR_TEXT_SIZE bytes, terminated */

/* Writes status[index] as signed decimal into text. Returns 0, or 43 when the element cannot
   be accessed. */
RAZUD_API RzStatus RAZUD_CALL ConvertQEStatus(
    const int32_t *status,  /* array of 32-bit status fields */
    int32_t index,          /* element */
    char *text,             /* out: at least 12 bytes */
    void *reserved);        /* not used */

/* The link of a connection, for na_ and ra_ calls on the same link. Codes: 302, 21, 36. */
RAZUD_API RzStatus RAZUD_CALL qe_ExtractCircuitId(
    int32_t connection,     /* connection handle */
    RzQeStatus *status,     /* out: status block (status code only) */
    RzLink *circuit);       /* out: link handle, second word 0 */

RAZUD_END_DECLS

#endif
