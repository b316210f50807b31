/*
 * Stand-in query-language libraries for the search family's tests, built from this one file:
 * - recording (the default): every call and its arguments appended to a log that the test
 *   reads through StandinLog; QLOpenProject returns 3 for the project "OPEN-FAILS";
 * - STANDIN_WITHOUT_UNREGISTER: the same without QLUnregister (an entry point missing);
 * - STANDIN_RESULT=n: QLDisplayForm returns n.
 * A form's count is 12 and its position the position handed in plus one.
 */
#define RZ_QL_LIBRARY_BUILD
#include <stdio.h>
#include <string.h>

#include "razud32/ql_library.h"

#if defined(_WIN32)
#  define STANDIN_API
#else
#  define STANDIN_API __attribute__((visibility("default")))
#endif

static char log_[8192];
static uint32_t nextProject = 100;

static void note(const char *line) {
    size_t used = strlen(log_), n = strlen(line);
    if (used + n + 2 > sizeof log_) return;
    memcpy(log_ + used, line, n);
    log_[used + n] = '\n';
    log_[used + n + 1] = '\0';
}

STANDIN_API const char *RAZUD_CALL StandinLog(void) { return log_; }
STANDIN_API void RAZUD_CALL StandinClear(void) { log_[0] = '\0'; }

int32_t RAZUD_CALL QLRegister(void) {
    note("QLRegister()");
    return 0;
}

int32_t RAZUD_CALL QLOpenProject(const char *projectName, int32_t reserved,
                                 uint32_t registration, uint32_t source, uint32_t *project) {
    char line[256];
    *project = nextProject++;
    snprintf(line, sizeof line, "QLOpenProject(%s,%ld,%lu,%lu) -> %lu", projectName,
             (long)reserved, (unsigned long)registration, (unsigned long)source,
             (unsigned long)*project);
    note(line);
    return strcmp(projectName, "OPEN-FAILS") == 0 ? 3 : 1;
}

int32_t RAZUD_CALL QLDisplayForm(uint32_t project, RzWindow parent, const char *formName,
                                 int32_t reset, int32_t autoSearch, const char *assign,
                                 int32_t *count, int32_t *position) {
    char line[512];
    snprintf(line, sizeof line, "QLDisplayForm(%lu,%s,%s,%ld,%ld,%s,%ld)",
             (unsigned long)project, parent == NULL ? "no window" : "window", formName,
             (long)reset, (long)autoSearch, assign == NULL ? "(null)" : assign, (long)*position);
    note(line);
    *count = 12;
    *position += 1;
#if defined(STANDIN_RESULT)
    return STANDIN_RESULT;
#else
    return 0;
#endif
}

int32_t RAZUD_CALL QLCloseProject(uint32_t project) {
    char line[64];
    snprintf(line, sizeof line, "QLCloseProject(%lu)", (unsigned long)project);
    note(line);
    return 0;
}

#if !defined(STANDIN_WITHOUT_UNREGISTER)
int32_t RAZUD_CALL QLUnregister(void) {
    note("QLUnregister()");
    return 0;
}
#endif
