/*
 * RAZUD32 client kernel: conventions shared by every exported family.
 *
 * Status codes. Every function returns an RzStatus: 0 for success, otherwise an error code.
 * Kernel codes are small numbers (1 to 59); the families add their own ranges (database option
 * and user-check codes, 17000 + n for the relational family, 2001-2020 data query, 3001-3009 and
 * 4000 + n search, 1003-1010 conversion, 1101-1108 option parser); 10000 + n reports a local
 * file error with the standard error number n. GetAPIMsg gives the text of any code. When
 * memory runs out inside the kernel the call ends with 9 (functions that return a value return
 * 0 or null); nothing unwinds into the caller.
 *
 * Pointers. Arguments are passed by pointer unless a declaration says otherwise. Before the
 * kernel copies into a caller's buffer it checks that the whole range is writable and returns 43
 * when it is not; a required pointer that is null gives 57. The kernel never keeps a caller's
 * pointer after a call returns, except where a declaration says so.
 *
 * Links. A link handle (RzLink) names one of the ten links of the link table: the index 0 to 9
 * and a link number within the server (always 0 over TCP). na_OpenServer fills it.
 *
 * Threads. The kernel starts no threads. A link carries one call at a time: a call made while
 * another holds the link's buffers fails with 42. Calls on different links may run on different
 * threads. na_CloseServer may be called while another thread's call waits on the link: that
 * call returns 30 at once and the link is freed when it ends. A call whose exchange failed
 * part-way (or whose reply did not come within ReplyTimeout) leaves the link dropped: every
 * later call on it gives 30 until it is closed.
 *
 * Byte order. Integers in request and reply blocks travel little-endian; host data is kept in
 * the host's formats (big-endian HP 3000 integers and reals), converted with the functions of
 * convert.h.
 */
#ifndef RAZUD32_COMMON_H
#define RAZUD32_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(RAZUD32_BUILD)
     /* The DLL's exports are the names of its module definition file, undecorated. */
#    define RAZUD_API
#  else
#    define RAZUD_API __declspec(dllimport)
#  endif
#  define RAZUD_CALL __stdcall
#else
#  define RAZUD_API __attribute__((visibility("default")))
#  define RAZUD_CALL
#endif

#ifdef __cplusplus
#  define RAZUD_BEGIN_DECLS extern "C" {
#  define RAZUD_END_DECLS }
#else
#  define RAZUD_BEGIN_DECLS
#  define RAZUD_END_DECLS
#endif

RAZUD_BEGIN_DECLS

/* The 32-bit result of every API function; 0 is success. */
typedef uint32_t RzStatus;

/* Link handle: two signed 16-bit words. */
typedef struct RzLink {
    int16_t index;  /* 0: link index 0-9 (-1 while na_OpenServer works) */
    int16_t number; /* 2: link number within the server, 0 over TCP */
} RzLink;

/* A window of the calling application (a Windows HWND in the kernel's original setting). */
typedef void *RzWindow;

/* The 42-byte status area of every database reply. */
#define RZ_STATUS_AREA_SIZE 42

RAZUD_END_DECLS

#endif
