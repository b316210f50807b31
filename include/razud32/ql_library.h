/*
 * RAZUD32 query-language library interface: the five entry points that a query-language
 * library implements and the kernel's search family (search.h) calls on SHOW. This is the
 * interface a query-language library implements; the kernel loads the library named by key
 * Library of section QL of the kernel settings file (default "RODUV.DLL", which the kernel maps
 * to libroduv.so on POSIX systems) on the first SHOW of a process and binds the entry points
 * by these exact names, undecorated (a Win32 library exports them through a module definition
 * file). A library that lacks one of them is freed again and SHOW returns 55.
 *
 * Calls run on the caller's thread, one at a time: the library needs no lock of its own for
 * calls made through the kernel. The kernel keeps no pointer it passes after the call returns,
 * and the library must not keep one either.
 *
 * Results. QLOpenProject and QLDisplayForm return 0 or 1 for success; any other value n makes
 * the kernel's command fail with 4000 + n. The results of QLRegister, QLCloseProject and
 * QLUnregister are not looked at.
 *
 * A library implementing the interface defines RZ_QL_LIBRARY_BUILD before including this
 * header, so that its definitions are exported; the kernel only uses the pointer types.
 */
#ifndef RAZUD32_QL_LIBRARY_H
#define RAZUD32_QL_LIBRARY_H

#include "razud32/common.h"

RAZUD_BEGIN_DECLS

#if defined(RZ_QL_LIBRARY_BUILD) && !defined(_WIN32)
#  define RZ_QL_API __attribute__((visibility("default")))
#else
#  define RZ_QL_API
#endif

/* Called once per search context before its project is opened. */
RZ_QL_API int32_t RAZUD_CALL QLRegister(void);
typedef int32_t (RAZUD_CALL *RzQLRegisterFn)(void);

/*
 * Opens the project of a search context over the context's open data source; the library may
 * run dq calls (dataquery.h) on the registration and data source handles given. Writes
 * *project, the handle later passed to QLDisplayForm and QLCloseProject.
 */
RZ_QL_API int32_t RAZUD_CALL QLOpenProject(
    const char *projectName, /* the context's PROJECT value, NUL-terminated, at most 128 */
    int32_t reserved,        /* always 0 */
    uint32_t registration,   /* the context's dq registration handle, zero-extended */
    uint32_t source,         /* the context's dq data source handle, zero-extended */
    uint32_t *project);      /* out: project handle */
typedef int32_t (RAZUD_CALL *RzQLOpenProjectFn)(
    const char *projectName,
    int32_t reserved,
    uint32_t registration,
    uint32_t source,
    uint32_t *project);

/*
 * Shows a form of an open project and returns when the user (or the application filling it)
 * is done. Writes *count, the records found, and *position, the record chosen.
 */
RZ_QL_API int32_t RAZUD_CALL QLDisplayForm(
    uint32_t project,        /* handle from QLOpenProject */
    RzWindow parent,         /* the active window, may be null */
    const char *formName,    /* form name as the command gave it */
    int32_t reset,           /* 1: clear the form's fields first, else 0 */
    int32_t autoSearch,      /* 1: run the search at once, else 0 */
    const char *assign,      /* ASSIGN option value, or null when none was given */
    int32_t *count,          /* out: records found */
    int32_t *position);      /* in: POSITION option value or 0; out: position chosen */
typedef int32_t (RAZUD_CALL *RzQLDisplayFormFn)(
    uint32_t project,
    RzWindow parent,
    const char *formName,
    int32_t reset,
    int32_t autoSearch,
    const char *assign,
    int32_t *count,
    int32_t *position);

/* Closes a project; called when the search context that opened it ends. */
RZ_QL_API int32_t RAZUD_CALL QLCloseProject(
    uint32_t project);       /* handle from QLOpenProject */
typedef int32_t (RAZUD_CALL *RzQLCloseProjectFn)(
    uint32_t project);

/* Called right after QLCloseProject, once per context that called QLRegister. */
RZ_QL_API int32_t RAZUD_CALL QLUnregister(void);
typedef int32_t (RAZUD_CALL *RzQLUnregisterFn)(void);

RAZUD_END_DECLS

#endif
