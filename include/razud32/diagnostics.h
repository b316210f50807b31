/*
 * RAZUD32 diagnostics: the API spy's exports and the trace routines. The kernel writes no trace
 * output of its own: every trace line goes to a sink that discards it. See common.h.
 */
#ifndef RAZUD32_DIAGNOSTICS_H
#define RAZUD32_DIAGNOSTICS_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

/* Stores window as the registered spy window of this process and returns it. */
RAZUD_API RzWindow RAZUD_CALL RegisterDebugWindow(RzWindow window);

/* Hands text to the trace sink; level is not used. */
RAZUD_API void RAZUD_CALL wDebugStr(int16_t level, const char *text);

/* Formats a hex dump of the first length bytes of data, one line per 16 bytes after a heading,
   and hands each line to the trace sink. reserved is not used. */
RAZUD_API void RAZUD_CALL DumpData(const void *data, uint16_t length, int32_t reserved);

/* Takes at most the first 80 bytes of data as a text; produces no output. */
RAZUD_API void RAZUD_CALL DumpMessage(const void *data, uint16_t length, int32_t reserved);

RAZUD_END_DECLS

#endif
