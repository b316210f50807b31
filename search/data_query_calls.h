// The data query calls the search family makes, through a replaceable table: the kernel's own
// dq calls, or a test's stand-ins (the command tests and the fuzz target check what each command
// asks of the data query layer without a host).
#pragma once

#include <cstddef>
#include <cstdint>

#include "razud32/common.h"

namespace razud::search {

struct DataQueryCalls {
  RzStatus (RAZUD_CALL *registerSources)(const char* options, uint16_t* registration);
  RzStatus (RAZUD_CALL *unregisterSources)(uint32_t registration, const char* options);
  RzStatus (RAZUD_CALL *openSource)(uint32_t registration, const char* name, void* reserved,
                         uint16_t* source);
  RzStatus (RAZUD_CALL *closeSource)(uint32_t registration, uint32_t source, const char* options);
  RzStatus (RAZUD_CALL *queryViaIndex)(uint32_t registration, uint32_t source, const char* table,
                            const char* column, const char* value, const char* options,
                            int32_t* hits);
  RzStatus (RAZUD_CALL *saveIndexQuery)(uint32_t registration, uint32_t source, const char* options,
                             int32_t nameLength, char* name, int32_t* count);
  RzStatus (RAZUD_CALL *fetchViaIndex)(uint32_t registration, uint32_t source, const char* table,
                            const char* items, const char* options, int32_t* count,
                            void* buffer, uint32_t* recordNumbers);
  RzStatus (RAZUD_CALL *fetchKeys)(uint32_t registration, uint32_t source, const char* table,
                        void* reserved, uint32_t position, int32_t* count, void* buffer);
  int32_t (RAZUD_CALL *explainStatus)(uint32_t registration, uint32_t source, int32_t status,
                           int32_t reserved, int32_t length, char* text, uint32_t* composite);
  // Bytes the data source's last record or key fetch placed in its buffer.
  size_t (*fetchedBytes)(uint32_t registration, uint32_t source);
};

const DataQueryCalls& dataQuery();

namespace testing {
// Replaces the table (null restores the kernel's own calls). The caller keeps ownership.
void setDataQueryCalls(const DataQueryCalls* calls);
}  // namespace testing

}  // namespace razud::search
