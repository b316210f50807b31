/*
 * RAZUD32 Remote Access family (ra_): TurboIMAGE-style database calls and Talvorn index calls
 * on a host. Every argument is a pointer; every call returns a status (0 when the exchange
 * completed, whatever the host's condition word in status says). status is the caller's 42-byte
 * status area (RZ_STATUS_AREA_SIZE). See common.h for conventions.
 */
#ifndef RAZUD32_DATABASE_H
#define RAZUD32_DATABASE_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* ---- Names for the values callers pass -------------------------------------------------------
 * Extension of this kernel: the kernel sends every mode as the caller gives it and the host
 * decides what it means. These names follow the TurboIMAGE modes as razud-host serves them;
 * another host may serve fewer.
 */

/* Base argument: two identifier bytes (blanks before the open; ra_OpenDB writes the host's
   identifier there), then the database name ended by ";". RZ_BASE("SALES") is "  SALES;":
   char base[] = RZ_BASE("SALES"); keep that array for every later call on the database. */
#define RZ_BASE(name) "  " name ";"

/* Open modes (ra_OpenDB). Modes 1-4 may change the database (with a password whose class
   allows it), 5-8 only read it. */
#define RZ_OPEN_MODIFY 1            /* shared; every change needs a covering lock */
#define RZ_OPEN_UPDATE 2            /* shared; changes without locks */
#define RZ_OPEN_MODIFY_EXCLUSIVE 3  /* no other open at all; changes need a covering lock */
#define RZ_OPEN_MODIFY_SHARED 4     /* shared; changes without locks */
#define RZ_OPEN_READ 5              /* read only; others may change the database */
#define RZ_OPEN_READ_SHARED 6       /* read only */
#define RZ_OPEN_READ_EXCLUSIVE 7    /* read only; no other open at all */
#define RZ_OPEN_READ_ONLY 8         /* read only */

/* Close modes (ra_CloseDB). */
#define RZ_CLOSE_DATABASE 1 /* the database: its transaction rolls back, its locks go */
#define RZ_CLOSE_SET 2      /* one set's current record, chain and item list ("@;": every set) */
#define RZ_CLOSE_REWIND 3   /* back to the start of the set for serial reads */

/* Find modes (ra_FindDBSet). */
#define RZ_FIND_CHAIN 1             /* the chain of entries whose item equals the argument */
#define RZ_FIND_AT_OR_AFTER 1001    /* the first key at or after the argument, into argument */

/* Get modes (ra_GetDBRec, ra_GetDBSet). */
#define RZ_GET_REREAD 1             /* the current entry again */
#define RZ_GET_SERIAL 2             /* the next entry of the set */
#define RZ_GET_SERIAL_BACKWARD 3    /* the entry before */
#define RZ_GET_DIRECTED 4           /* record number in argument (4 bytes, little-endian) */
#define RZ_GET_CHAINED 5            /* the next entry of the chain of the last find */
#define RZ_GET_CHAINED_BACKWARD 6   /* the entry before in that chain */
#define RZ_GET_CALCULATED 7         /* master entry by key in argument; its chain becomes current */
#define RZ_GET_PRIMARY 8            /* master entry by key, the chain left as it was */

/* The mode of ra_PutDBRec, ra_UpdateDBRec and ra_DeleteDBRec, and of ra_UnlockDB. */
#define RZ_CHANGE_DEFAULT 1

/* Lock modes (ra_LockDB). Odd modes wait for the lock (up to the host's limit); even modes
   answer at once (condition 20 when the lock is held elsewhere). */
#define RZ_LOCK_DATABASE_WAIT 1
#define RZ_LOCK_DATABASE 2
#define RZ_LOCK_SETS_WAIT 3         /* qualifier: set names separated by commas, ended by ";" */
#define RZ_LOCK_SETS 4
#define RZ_LOCK_PREDICATES_WAIT 5   /* qualifier: SET,ITEM,VALUE descriptors separated by ";" */
#define RZ_LOCK_PREDICATES 6
#define RZ_LOCK_RECORDS_WAIT 101    /* qualifier: 16-byte set name, 32-bit count n, n numbers */
#define RZ_LOCK_RECORDS 102

/* Transaction modes. ra_BeginDBTrans: 1 one database (base argument), 2-4 a base list.
   ra_EndDBTrans: commit or roll back, of one database or of a base list. */
#define RZ_TRANS_ONE 1
#define RZ_TRANS_LIST 2
#define RZ_TRANS_COMMIT 1
#define RZ_TRANS_ROLLBACK 2
#define RZ_TRANS_COMMIT_LIST 3
#define RZ_TRANS_ROLLBACK_LIST 4

/* Keyword index find modes (ra_FindTVNSet): one kind, plus how the result meets the current
   selection. */
#define RZ_TVN_WORD 1               /* one word, ended by a blank */
#define RZ_TVN_PREFIX 2             /* the words beginning with the argument */
#define RZ_TVN_EXPRESSION 3         /* words, AND, OR, NOT, parentheses, ended by ";" */
#define RZ_TVN_REPLACE 0            /* the result becomes the selection */
#define RZ_TVN_AND 100              /* the selection keeps the entries also in the result */
#define RZ_TVN_OR 200               /* the result's entries are added to the selection */
#define RZ_TVN_REMOVE 300           /* the result's entries leave the selection */

/* Item lists (the list argument): names separated by commas and ended by ";", or one of these. */
#define RZ_LIST_ALL "@;"            /* every item of the set, in the set's order */
#define RZ_LIST_SAME "*;"           /* the list of the last call on this set */
#define RZ_LIST_NONE "0;"           /* no items */

/* Byte offsets of the status area the host fills (integers little-endian). */
#define RZ_STATUS_CONDITION 0       /* signed 16: 0 success, else the host's condition */
#define RZ_STATUS_LENGTH 2          /* unsigned 16: bytes of data, or of one entry of a set */
#define RZ_STATUS_RECORD_NUMBER 4   /* unsigned 32: record number of the entry read or put */
#define RZ_STATUS_ENTRY_COUNT 8     /* signed 32: entries of the chain a find located */
#define RZ_STATUS_INDEX_COUNT 22    /* signed 32: entries in the keyword index selection */

/* ---- Host parameters, host commands, user exits and the user check ---- */

/*
 * Sends a host parameter: *valueLength bytes of value under *parameter for the database of
 * base (blanks for none). result receives, by parameter number: 1, 2, 5 the host's condition
 * word as a 32-bit number; 3, 4, 6, 7, 8, 9 the reply data (as many bytes as the reply's length
 * word says); any other nothing. No status area is returned. Codes: 57, 6 value too long for a
 * request, 43 result cannot take the data, 56 (parameter 7) the host refused the user exit, the
 * frame's codes.
 */
RAZUD_API RzStatus RAZUD_CALL ra_SetHostParm(RzLink *link, const char *base,
                                             const int16_t *parameter,
                                             const uint16_t *valueLength, const void *value,
                                             void *result);

/* Runs a host command of *commandLength bytes; *result receives the host's condition word.
   Codes as ra_SetHostParm. */
RAZUD_API RzStatus RAZUD_CALL ra_DoHostCmd(RzLink *link, const char *base,
                                           const uint16_t *commandLength, const void *command,
                                           uint32_t *result);

/*
 * Calls the host's user exit exitName with the text exitText and dataLength bytes of data. The
 * data the host returns replace the start of data, at most dataLength bytes. reserved must not
 * be null. Codes: 57, 43 when names, text and data do not fit the 4,096-byte exit value, 56 the
 * host knows no such exit, the codes of ra_SetHostParm.
 */
RAZUD_API RzStatus RAZUD_CALL ra_UserExit(RzLink *link, const char *exitName,
                                          const char *exitText, void *reserved,
                                          uint16_t dataLength, void *data);

/*
 * Asks the user for a host user name and password (logon dialog) and lets the host check them,
 * up to three tries. Codes: 0 accepted, 57, 100 cancelled, 13 dialog not shown, 105 three tries
 * refused (each refusal, 101 to 104 or a frame error, is recorded on the way).
 */
RAZUD_API RzStatus RAZUD_CALL ra_PerformSecurityCheck(RzLink *link);

/*
 * Extension of this kernel: why the host refused the last user check that ra_PerformSecurityCheck
 * (and so na_OpenServer) ran on this thread. *code receives 101 unknown user, 102 wrong password,
 * 103 account locked, 104 other refusal, or 0 when the last check was accepted or none ran;
 * text (capacity bytes, terminated when capacity is not 0) the host's own words, for example
 * how long an account stays locked. Codes: 0, 57 null code (or null text with a capacity),
 * 43 not writable.
 */
RAZUD_API RzStatus RAZUD_CALL RzGetLogonRefusal(uint32_t *code, char *text, uint32_t capacity);

/* ---- Open, close, retrieval, index searches, modification, locks, transactions, commands,
        catalogue and logging ---- */

/*
 * Common to the calls below. Codes: 0 when the exchange completed (the host's outcome is the
 * condition word, status bytes 0-1); 57 null pointer; 11 option string rejected; 21, 36, 42, 22
 * link not usable; 6 request does not fit; the exchange's codes (1, 23, 30 ...); 43 a caller
 * buffer cannot take the data. What the kernel expects of each argument:
 *  link      the handle na_OpenServer filled.
 *  base      the base argument: 2 identifier bytes, then the database name ended by ";" (a blank
 *            or a NUL also end it). Before ra_OpenDB the two bytes are blanks (RZ_BASE); the
 *            open writes the host's identifier there, and every later call sends it, so pass
 *            the same buffer. At most 126 name bytes travel.
 *  dataset, item, table
 *            names ended by ";" ("CUSTOMERS;"); the name travels up to and including the first
 *            ";" or blank (or up to the NUL when there is neither), at most 32 bytes. A data set
 *            may also be given by its number as text ("3;").
 *  list      an item list: names separated by commas and ended by ";" ("CUSTNO,NAME;"), or
 *            RZ_LIST_ALL, RZ_LIST_SAME, RZ_LIST_NONE. Records travel with the items in this
 *            order, each in the host's own form (convert.h).
 *  mode      a pointer to the mode (RZ_OPEN_*, RZ_GET_*, RZ_FIND_*, RZ_LOCK_* ...), sent as given.
 *  status    the caller's 42 bytes (int16_t[21]), written after every completed exchange:
 *            condition at byte 0 (RZ_STATUS_CONDITION), data length at 2, the record number of
 *            the entry read or put at bytes 4-7 (RZ_STATUS_RECORD_NUMBER), counts at 8 and 22.
 *  argumentLength, argument
 *            the bytes of a key value in the item's host form (an X item blank-padded to its
 *            length; option ASCIIKEY: a NUL-terminated text instead), or a record number.
 *  buffer    receives the record or records; it must hold what the item list gives.
 *  options   (x calls) an option string, "" for none.
 */

/* Opens a database: password up to 8 bytes, or "$PROMPT" / "$PROMPT(TITLE=..,TEXT=..,DEFAULT=..,
   PROMPT=..)" to ask the user (100 cancelled, 13 no dialog). Writes base bytes 0-1 (the base
   identifier) and status. Option QE: the name is sent whole, blanks and ";" included. */
RAZUD_API RzStatus RAZUD_CALL ra_OpenDBx(RzLink *link, char *base, const char *password,
                                         const int16_t *mode, int16_t *status, const char *options);
/* ra_OpenDBx with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_OpenDB(RzLink *link, char *base, const char *password,
                                        const int16_t *mode, int16_t *status);
/* Closes a database (or a data set: dataset, close mode); writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_CloseDB(RzLink *link, const char *base, const char *dataset,
                                         const int16_t *mode, int16_t *status);

/* Finds the entries of dataset whose item matches argument (argumentLength bytes). Writes
   status; for modes 1000 and more with condition 0, the host's key into argument. Options:
   ASCIIKEY (argument is a NUL-terminated text), COLUMNLEN=n, TABLELEN=n (at most 32). */
RAZUD_API RzStatus RAZUD_CALL ra_FindDBSetx(RzLink *link, const char *base, const char *dataset,
                                            const int16_t *mode, int16_t *status, const char *item,
                                            const uint16_t *argumentLength, void *argument,
                                            const char *options);
/* ra_FindDBSetx with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_FindDBSet(RzLink *link, const char *base, const char *dataset,
                                           const int16_t *mode, int16_t *status, const char *item,
                                           const uint16_t *argumentLength, void *argument);
/* Reads one record of dataset (item list list, key or record number in argument) into buffer
   when the condition is 0; the entry's record number lands in status bytes 4-7
   (RZ_STATUS_RECORD_NUMBER). argument: the key for RZ_GET_CALCULATED and RZ_GET_PRIMARY, the
   record number for RZ_GET_DIRECTED, nothing (*argumentLength 0) for the other modes. Options:
   ASCIIKEY, LISTLEN=n, TABLELEN=n (at most 64), ASCII, ASCIIC, RAW. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBRecx(RzLink *link, const char *base, const char *dataset,
                                           const int16_t *mode, int16_t *status, const char *list,
                                           void *buffer, const uint16_t *argumentLength,
                                           const void *argument, const char *options);
/* ra_GetDBRecx with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBRec(RzLink *link, const char *base, const char *dataset,
                                          const int16_t *mode, int16_t *status, const char *list,
                                          void *buffer, const uint16_t *argumentLength,
                                          const void *argument);
/* Reads up to *count records (hostWord sent unchanged) into buffer back to back; writes *count
   (whatever the condition) and, when recordNumbers is not null, one 32-bit record number per
   record. Options: TABLELEN=n, LISTLEN=n, NORECNUMS, ASCII, ASCIIC, RAW. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBSetx(RzLink *link, const char *base, const char *dataset,
                                           const int16_t *mode, const int16_t *hostWord,
                                           uint16_t *count, int16_t *status, const char *list,
                                           void *buffer, const uint16_t *argumentLength,
                                           const void *argument, const void *argument2,
                                           uint32_t *recordNumbers, const char *options);
/* ra_GetDBSetx with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBSet(RzLink *link, const char *base, const char *dataset,
                                          const int16_t *mode, const int16_t *hostWord,
                                          uint16_t *count, int16_t *status, const char *list,
                                          void *buffer, const uint16_t *argumentLength,
                                          const void *argument, const void *argument2,
                                          uint32_t *recordNumbers);
/* Structural information about qualifier (information mode) into buffer when the condition is
   0. Option QUALLEN=n. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBInfox(RzLink *link, const char *base, const char *qualifier,
                                            const int16_t *mode, int16_t *status, void *buffer,
                                            const char *options);
/* ra_GetDBInfox with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBInfo(RzLink *link, const char *base, const char *qualifier,
                                           const int16_t *mode, int16_t *status, void *buffer);

/* Qualifies index entries: item names the index item, argument the search text (ended by ";"
   when mode % 100 is 3 or 5, else by a blank). Writes status (entries at bytes 22-25). */
RAZUD_API RzStatus RAZUD_CALL ra_FindTVNSet(RzLink *link, const char *base, const char *dataset,
                                            const int16_t *mode, int16_t *status, const char *item,
                                            const char *argument);
/* Set calculation over argument (text ended by ";"): with condition 0 writes *count and count
   8-byte entries into results (43 not shown). */
RAZUD_API RzStatus RAZUD_CALL ra_CalcTVNSet(RzLink *link, const char *base, const char *dataset,
                                            int16_t *status, uint16_t *count, const int16_t *mode,
                                            const char *argument, void *results);
/* Fetches records of the index selection from *offset (reset, by value, sent unchanged): writes
   *count, the records into buffer and, when not null, recordNumbers. Options: TABLELEN=n,
   LISTLEN=n, NORECNUMS, ASCII, ASCIIC, RAW, SORTEDFILE=name. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBSetTVNx(RzLink *link, const char *base, const char *dataset,
                                              int16_t reset, const int32_t *offset, int16_t *count,
                                              int16_t *status, const char *list, void *buffer,
                                              uint32_t *recordNumbers, const char *options);
/* ra_GetDBSetTVNx with *reset, a 32-bit copy of *offset and no options. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBSetTVN(RzLink *link, const char *base, const char *dataset,
                                             const int16_t *reset, const uint16_t *offset,
                                             int16_t *count, int16_t *status, const char *list,
                                             void *buffer, uint32_t *recordNumbers);
/* Walks the keys of the selection (keyCount sent unchanged); for modes ending in 1 or 2 with a
   nonzero index count writes the key data into buffer. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTVNDBKey(RzLink *link, const char *base, const int16_t *mode,
                                             int16_t *status, void *buffer, const int16_t *keyCount);
/* Index words: *count in (wanted) and out (returned, whatever the condition); words back to back
   into words, one 32-bit value per word into wordCounts. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTVNWord(RzLink *link, const char *base, int16_t *status,
                                            uint16_t *count, void *words, uint32_t *wordCounts);
/* Writes the selection's keys to the host file fileName; a fileName beginning with ";" lets the
   host name it and receives that name followed by ";". dataset: table in bytes 0-15, column
   from 16. */
RAZUD_API RzStatus RAZUD_CALL ra_OutputTVNKey(RzLink *link, const char *base, const int16_t *mode,
                                              int16_t *status, char *fileName, const char *dataset);
/* Index information about qualifier into buffer when the condition is 0. Option QUALLEN=n. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTVNInfox(RzLink *link, const char *base, const char *qualifier,
                                             const int16_t *mode, int16_t *status, void *buffer,
                                             const char *options);
/* ra_GetTVNInfox with no options. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTVNInfo(RzLink *link, const char *base, const char *qualifier,
                                            const int16_t *mode, int16_t *status, void *buffer);
/* Domain keys of table dataset: *count in (room in buffer, in 80-byte entries) and out; the
   entries into buffer. A reply with more entries or bytes than that room gives 43. */
RAZUD_API RzStatus RAZUD_CALL ra_GetDomainKeys(RzLink *link, const char *base, const char *dataset,
                                               int16_t *status, uint16_t *count, void *buffer);

/* Adds a record (list items, bufferLength bytes of buffer); with condition 0 the host's record
   comes back into buffer, its record number in status bytes 4-7, and it becomes the set's
   current entry (for ra_UpdateDBRec and ra_DeleteDBRec). */
RAZUD_API RzStatus RAZUD_CALL ra_PutDBRec(RzLink *link, const char *base, const char *dataset,
                                          const int16_t *mode, int16_t *status, const char *list,
                                          const uint16_t *bufferLength, void *buffer);
/* Changes the current record of dataset; writes status only. */
RAZUD_API RzStatus RAZUD_CALL ra_UpdateDBRec(RzLink *link, const char *base, const char *dataset,
                                             const int16_t *mode, int16_t *status, const char *list,
                                             const uint16_t *bufferLength, const void *buffer);
/* Deletes the current record of dataset; writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_DeleteDBRec(RzLink *link, const char *base, const char *dataset,
                                             const int16_t *mode, int16_t *status);
/* Locks: qualifierLength bytes of qualifier, or (mode % 1000 >= 100) a 16-byte field, a 32-bit
   count n and n 32-bit values (6 when they do not fit the request). What the qualifier holds
   goes with the mode (RZ_LOCK_*): nothing for the database, set names ended by ";", lock
   descriptors, or the set and its record numbers. Writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_LockDB(RzLink *link, const char *base,
                                        const uint16_t *qualifierLength, const void *qualifier,
                                        const int16_t *mode, int16_t *status);
/* Unlocks dataset (lock mode); writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_UnlockDB(RzLink *link, const char *base, const char *dataset,
                                          const int16_t *mode, int16_t *status);
/* Begins a transaction recording textLength bytes of text. base is a base argument (mode 1) or a
   base list (4-byte slot, 16-bit n, then 2n bytes; 6 when 2n + 4 passes 128); with condition 0
   reply bytes 42-45 replace bytes 0-3 of a base list (a base argument is never written).
   options (may be null): DYNAMIC. */
RAZUD_API RzStatus RAZUD_CALL ra_BeginDBTrans(RzLink *link, char *base, const uint16_t *textLength,
                                              const void *text, const int16_t *mode,
                                              int16_t *status, const char *options);
/* Ends a transaction (base argument in modes 1 and 2, else the base list or its filled slot);
   writes status. options (required): DYNAMIC. */
RAZUD_API RzStatus RAZUD_CALL ra_EndDBTrans(RzLink *link, const char *base,
                                            const uint16_t *textLength, const void *text,
                                            const int16_t *mode, int16_t *status,
                                            const char *options);

/* Runs a database command (text ended by ";"); when the reply's count r is not 0 writes the
   data into buffer, r into *count and the counted word list (count word first) into wordList. */
RAZUD_API RzStatus RAZUD_CALL ra_ExecDBCmd(RzLink *link, const char *base, const int16_t *mode,
                                           const char *dataset, int16_t *count, int16_t *status,
                                           const char *command, void *buffer, int16_t *wordList);
/* The message text of a status area: sends status, replaces it with the reply's, writes
   *textLength and that many bytes of text (no terminator). */
RAZUD_API RzStatus RAZUD_CALL ra_GetDBMsg(RzLink *link, int16_t *status, char *text,
                                          int16_t *textLength);
/* The database's tables: *count in (room in buffer, in 36-byte entries) and out (condition 0
   only); the entries into buffer. A reply with more entries or bytes than that room gives 43. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTables(RzLink *link, const char *base, const int16_t *mode,
                                           int16_t *status, uint16_t *count, void *buffer);
/* The columns of table: *count in (room in buffer, in 44-byte entries) and out (whatever the
   condition); the entries into buffer. A reply with more entries or bytes than that room gives
   43. */
RAZUD_API RzStatus RAZUD_CALL ra_GetTableColumns(RzLink *link, const char *base, const char *table,
                                                 const int16_t *mode, int16_t *status,
                                                 uint16_t *count, void *buffer);
/* Controls the host's logging (log mode); writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_LogControl(RzLink *link, const char *base, const int16_t *mode,
                                            int16_t *status);
/* Records logText (at most 128 bytes by the name rule) in the index-change log; writes status. */
RAZUD_API RzStatus RAZUD_CALL ra_LogIndexChanges(RzLink *link, const char *base,
                                                 const char *logText, int16_t *status);
/* Records a transaction event (dataset, list, two buffers); writes status. mode comes second. */
RAZUD_API RzStatus RAZUD_CALL ra_LogTransEvent(RzLink *link, const int16_t *mode, const char *base,
                                               const char *dataset, int16_t *status,
                                               const char *list, const uint16_t *length1,
                                               const void *buffer1, const uint16_t *length2,
                                               const void *buffer2);
/* Opens the transaction log; with condition 0 writes its name into logName (no terminator
   added). */
RAZUD_API RzStatus RAZUD_CALL ra_OpenTransLog(RzLink *link, const char *base, const int16_t *mode,
                                              int16_t *status, char *logName);

RAZUD_END_DECLS

#endif
