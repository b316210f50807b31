/*
 * RAZUD32: settings file lookup and other kernel-wide helpers. See common.h for conventions.
 */
#ifndef RAZUD32_KERNEL_H
#define RAZUD32_KERNEL_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/*
 * Locates the profile file fileName and writes its full path into path (capacity size bytes,
 * always terminated, cut to size - 1 characters). A name holding "/" (or "\") is taken as
 * given; otherwise the first existing file of that name in the directory of the executable, the
 * current directory, /etc/razud32, the settings folder of the kernel's installation (PREFIX/etc/
 * razud32 for a library in PREFIX/lib; for a PREFIX named usr also etc/razud32 beside it) and
 * then each directory of PATH; otherwise the current directory followed by the name. Returns
 * path.
 */
RAZUD_API char *RAZUD_CALL GetIniFile(const char *fileName, int size, char *path);

/*
 * Extension of this kernel: runs the kernel initialisation again with fileName as the settings
 * file, located as GetIniFile locates it (a name holding "/" is taken as given), so that an
 * application can choose its own RAZUD32.INI. The link table is cleared and the General, Debug
 * and Winsock settings are read anew. Codes: 57 null name, 10002 no such file, 36 while a link
 * is open (nothing changes then).
 */
RAZUD_API RzStatus RAZUD_CALL RzUseSettingsFile(const char *fileName);

/*
 * Extension of this kernel: time limits in seconds for this process, in place of ConnectTimeout
 * and ReplyTimeout of section Winsock (0: wait for ever; a negative value goes back to the
 * setting). The connect limit covers the connection and the host's answer to the greeting, the
 * reply limit every later reply. When a limit passes, the link's connection is dropped and the
 * call returns 1 (connecting) or 30 (waiting for a reply) with socket error 10060 ("Connection
 * timed out") as the link's and the process's last socket error. Returns 0.
 */
RAZUD_API RzStatus RAZUD_CALL RzSetTimeouts(int32_t connectSeconds, int32_t replySeconds);

/* Returns pointer unchanged; reserved is not used. */
RAZUD_API void *RAZUD_CALL GetDataAddress(void *pointer, int32_t reserved);

RAZUD_END_DECLS

#endif
