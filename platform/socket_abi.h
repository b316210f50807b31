/*
 * The Windows Sockets 1.1 style interface that the kernel binds by name from its sockets
 * library: the records and function types of the fourteen functions. A replacement library (the
 * Library setting of section Winsock) exports functions of these names and types with C linkage
 * (on 32-bit Windows in the __stdcall convention under undecorated names, as the system's
 * WSOCK32.DLL does). This header is plain C so that such a library can be written in C.
 *
 * Conventions: a socket handle of RZ_INVALID_SOCKET and a result of RZ_SOCKET_ERROR report
 * failure, with the error number (10004-11004) from WSAGetLastError. Addresses are the 16-byte
 * Internet socket address: family 2 (little-endian 16-bit), port in network byte order, IPv4
 * address in network byte order, 8 zero bytes. Byte-order functions and inet_addr work in
 * network byte order as usual.
 */
#ifndef RAZUD_PLATFORM_SOCKET_ABI_H
#define RAZUD_PLATFORM_SOCKET_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of the functions (the system's sockets library uses its own on 32-bit
   Windows). */
#if defined(_WIN32) && !defined(_WIN64)
#  define RZ_SOCKAPI __stdcall
#else
#  define RZ_SOCKAPI
#endif

typedef uintptr_t RzSocket;
#define RZ_INVALID_SOCKET ((RzSocket)~(uintptr_t)0)
#define RZ_SOCKET_ERROR (-1)
#define RZ_INADDR_NONE 0xFFFFFFFFu

typedef struct RzWsaData {
    uint16_t wVersion;       /* version the library offers for this use (major in low byte) */
    uint16_t wHighVersion;   /* highest version the library supports */
    char szDescription[257];
    char szSystemStatus[129];
    uint16_t iMaxSockets;
    uint16_t iMaxUdpDg;
    char *lpVendorInfo;
} RzWsaData;

typedef struct RzHostEnt {
    char *h_name;
    char **h_aliases;
    int16_t h_addrtype;      /* 2 */
    int16_t h_length;        /* 4 */
    char **h_addr_list;      /* null-terminated list of 4-byte addresses, network order */
} RzHostEnt;

typedef struct RzServEnt {
    char *s_name;
    char **s_aliases;
    int16_t s_port;          /* network byte order */
    char *s_proto;
} RzServEnt;

typedef int (RZ_SOCKAPI *RzCloseSocketFn)(RzSocket s);
typedef int (RZ_SOCKAPI *RzConnectFn)(RzSocket s, const void *address, int addressLength);
typedef uint16_t (RZ_SOCKAPI *RzHtonsFn)(uint16_t value);
typedef uint16_t (RZ_SOCKAPI *RzNtohsFn)(uint16_t value);
typedef int (RZ_SOCKAPI *RzRecvFn)(RzSocket s, char *buffer, int length, int flags);
typedef int (RZ_SOCKAPI *RzSendFn)(RzSocket s, const char *buffer, int length, int flags);
typedef RzSocket (RZ_SOCKAPI *RzSocketFn)(int family, int type, int protocol);
typedef int (RZ_SOCKAPI *RzWsaCleanupFn)(void);
typedef int (RZ_SOCKAPI *RzWsaGetLastErrorFn)(void);
typedef int (RZ_SOCKAPI *RzWsaStartupFn)(uint16_t versionRequested, RzWsaData *data);
typedef RzHostEnt *(RZ_SOCKAPI *RzGetHostByNameFn)(const char *name);
typedef RzHostEnt *(RZ_SOCKAPI *RzGetHostByAddrFn)(const char *address, int length, int type);
typedef RzServEnt *(RZ_SOCKAPI *RzGetServByNameFn)(const char *name, const char *protocol);
typedef uint32_t (RZ_SOCKAPI *RzInetAddrFn)(const char *text);

/*
 * Optional functions. A library may export them; the kernel binds them when present and does
 * without them otherwise (a busy link is then closed only when its call ends, and the time
 * limits of RAZUD32.INI cannot be kept).
 *   shutdown: the Windows Sockets function (in its calling convention, as the fourteen); how 2
 *     stops both directions.
 *   RzWaitSocket (extension of this kernel): waits at most milliseconds until s can be read
 *     (writing 0) or written (writing 1): 1 ready, 0 the time passed, RZ_SOCKET_ERROR failed.
 *   RzConnectWithin (extension of this kernel): connect that gives up after milliseconds with
 *     error 10060; the socket stays blocking.
 *   RzReceiveWithin (extension of the built-in sockets, bound only from them): recv without
 *     flags that waits at most milliseconds (0: no limit) for something to arrive, failing
 *     with error 10060 when nothing has; the limit stays on the socket until it changes.
 */
typedef int (RZ_SOCKAPI *RzShutdownFn)(RzSocket s, int how);
typedef int (*RzWaitSocketFn)(RzSocket s, int writing, int32_t milliseconds);
typedef int (*RzConnectWithinFn)(RzSocket s, const void *address, int addressLength,
                                 int32_t milliseconds);
typedef int (*RzReceiveWithinFn)(RzSocket s, char *buffer, int length, int32_t milliseconds);
#define RZ_SD_BOTH 2
#define RZ_WSAETIMEDOUT 10060

/* send flag: more data follows at once (lets the header and its data leave as one segment). */
#define RZ_MSG_MORE 0x8000
/* recv flag of the built-in sockets: take only what has arrived, without waiting; when nothing
   has, the call fails with error 10035 (would block). */
#define RZ_MSG_ARRIVED 0x4000
#define RZ_WSAEWOULDBLOCK 10035

#ifdef __cplusplus
}
#endif

#endif
