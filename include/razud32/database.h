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

/* ---- Host parameters, host commands, user exits and the user check ---- */

/* ---- Open, close, retrieval, index searches, modification, locks, transactions, commands,
        catalogue and logging ---- */

RAZUD_END_DECLS

#endif
