/*
 * RAZUD32 Network Access family (na_): links to host servers. See common.h for conventions.
 */
#ifndef RAZUD32_NETACCESS_H
#define RAZUD32_NETACCESS_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* Server protocols of a server description. */
#define RZ_PROTOCOL_VOZURI 0 /* old-style server name, served over TCP when VOZURIToTCPSockets is set */
#define RZ_PROTOCOL_TCP 1

/*
 * TCP server description (46 bytes): protocol RZ_PROTOCOL_TCP, host name or dotted IPv4
 * address, decimal port or service name. Each text ends at its NUL or at its first ";" or blank.
 * An old-style description has protocol RZ_PROTOCOL_VOZURI and the server name (at most 8
 * characters, ended by a blank or NUL) at byte RZ_SERVER_NAME_OFFSET.
 */
typedef struct RzServerDescription {
    uint16_t protocol; /* 0 */
    char host[33];     /* 2 */
    char port[11];     /* 35 */
} RzServerDescription;
#define RZ_SERVER_NAME_OFFSET 137

/* Size of the text na_GetServerMsg writes at most, terminator included. */
#define RZ_SERVER_MSG_SIZE 128

/* 0 when link names a link in use (index 0-9, state in use), 1 otherwise. Records nothing. */
RAZUD_API RzStatus RAZUD_CALL na_CheckLink(RzLink *link);

/*
 * Takes a free link, connects it to the server of description, reads the server's status,
 * moves to the port the server names, runs the user logon when the server asks for it and
 * fetches the host information. Writes link (index -1 while it works). A failure leaves no
 * socket, no buffers and the entry free. Codes: 57, 3 no free link, 2, 51/52 old-style name
 * without HostName/PortId, 1 socket error, 49 no host address, 50 no port, 58 refused, 9, 10
 * server version, 33/34/46/47 server status, 35 port move failed, 100-105 logon, 27/28/29.
 */
RAZUD_API RzStatus RAZUD_CALL na_OpenServer(void *description, RzLink *link);

/* Closes the link's connection and frees its entry (even when closing the socket fails, which
   gives 1). reserved must not be null. Codes: 4 no such link in use, 2 not TCP, 57. */
RAZUD_API RzStatus RAZUD_CALL na_CloseServer(int32_t linkIndex, void *reserved);

/* Checks link and, over TCP, sets its link number to 0. reserved must not be null. Codes: 57,
   4 no such link in use, 2 a TCP link without VOZURIToTCPSockets. */
RAZUD_API RzStatus RAZUD_CALL na_OpenLink(RzLink *link, void *reserved);

/* Checks link; closes nothing (na_CloseServer does). Codes: 57, 21. */
RAZUD_API RzStatus RAZUD_CALL na_CloseLink(RzLink *link);

/* Writes "WinSock Error %d: %s" for the last socket error of the link (linkIndex 0-9) or of
   the process (-1) into text (RZ_SERVER_MSG_SIZE bytes); text2 is emptied. Codes: 57, 4, 2 not
   TCP, 43. */
RAZUD_API RzStatus RAZUD_CALL na_GetServerMsg(int32_t linkIndex, char *text, char *text2);

/* The last socket error number of the link (0-9) or of the process (-1); 0 when the link does
   not use TCP or the index is out of range. */
RAZUD_API int32_t RAZUD_CALL na_GetServerMsgId(int32_t linkIndex);

/* Shows the text of na_GetServerMsg in a message box captioned "Network Access Error Message"
   with the style word *style (DefaultMsgOption when null). Returns 0. */
RAZUD_API RzStatus RAZUD_CALL na_ShowServerMsg(int32_t linkIndex, const uint32_t *style,
                                               void *reserved);

/* Writes "PROTOCOL(TCPSockets|h.l)" (h, l: high and low byte of the agreed sockets version)
   into text, at most size - 1 characters and a terminator. Codes: 57, 4, 2, 43. */
RAZUD_API RzStatus RAZUD_CALL GetProtocolInfo(RzLink *link, int32_t reserved, int32_t size,
                                              char *text);

/* Writes the server's description "SERVER(type|version|text|text|number) TALVORN(version|
   text|text)" into text, at most size - 1 characters and a terminator. Codes: 57, 4, 43. */
RAZUD_API RzStatus RAZUD_CALL GetServerInfo(RzLink *link, int32_t reserved, int32_t size,
                                            char *text);

/* ---- File transfer ---- */

/* Digits of a transfer mode (16-bit, sent to the host as given): units digit odd sends the
   local file to the host, even receives the host file; tens digit odd translates line ends
   (text mode), even copies bytes as they are; 100 or more shows no File Transfer Monitor. */
#define RZ_COPY_SEND 1
#define RZ_COPY_TEXT 10
#define RZ_COPY_NO_MONITOR 100

/*
 * Copies a file between this machine and the host over link, as *mode says. hostFile is a name
 * in the host's files directory (at most 127 characters are sent). Text mode: a carriage return
 * and line feed pair of the local file travels as one line feed, and a line feed arriving is
 * written as the pair; a lone carriage return is kept either way.
 * Sending only reads localFile. Receiving writes a new file beside localFile and puts it in
 * place of localFile once the whole file has arrived: a refused or broken transfer leaves
 * localFile as it was. Below 100 the File Transfer Monitor is shown through the user-interface
 * provider (see RzSetUserInterface). The transfer holds the link's buffers throughout.
 * Codes: 57, 21/36 no such link or link busy, 42 buffers held by another call, 2 not TCP, 38 the
 * local file cannot be opened (nothing is sent), 10000 + n the host refused or failed with
 * error number n (also the link's last socket error, na_GetServerMsgId) or reading or writing
 * the local file failed with n, 23 the host announced a data block over 65,534 bytes, the
 * socket codes 1, 30, 31 (after which host and kernel may disagree about the transfer).
 */
RAZUD_API RzStatus RAZUD_CALL na_CopyFile(RzLink *link, int16_t *mode, const char *localFile,
                                          const char *hostFile);

/* The file form, which this kernel does not offer over TCP. Codes: 57 when any pointer is null,
   21/36, 26 over TCP, 2 otherwise. */
RAZUD_API RzStatus RAZUD_CALL na_ShowFileForm(RzLink *link, void *a, void *b, void *c, void *d);

RAZUD_END_DECLS

#endif
