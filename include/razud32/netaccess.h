/*
 * RAZUD32 Network Access family (na_): links to host servers. See common.h for conventions.
 */
#ifndef RAZUD32_NETACCESS_H
#define RAZUD32_NETACCESS_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* 0 when link names a link in use (index 0-9, state in use), 1 otherwise. Records nothing. */
RAZUD_API RzStatus RAZUD_CALL na_CheckLink(RzLink *link);

/* Closes the link's connection and frees its entry (even when closing the socket fails, which
   gives 1). reserved must not be null. Codes: 4 no such link in use, 2 not TCP, 57. */
RAZUD_API RzStatus RAZUD_CALL na_CloseServer(int32_t linkIndex, void *reserved);

RAZUD_END_DECLS

#endif
