/*
 * Routes the search code's data query calls through one switchable pointer, which starts at the
 * kernel's own table.
 */
#include "search/data_query_calls.h"

#include "dataquery/family.h"
#include "razud32/dataquery.h"

namespace razud::search {
namespace {

// Filled by position, so the entries must keep the member order of DataQueryCalls.
const DataQueryCalls kKernelCalls = {
    dqRegister,      dqUnregister,     dqOpenDataSource, dqCloseDataSource,
    dqQueryViaIndex, dqSaveIndexQuery, dqFetchViaIndex,  dqFetchKeys,
    dqExplainStatus, dataquery::fetchedBytes,
};

const DataQueryCalls* current = &kKernelCalls;

}  // namespace

const DataQueryCalls& dataQuery() { return *current; }

void testing::setDataQueryCalls(const DataQueryCalls* calls) {
  current = calls != nullptr ? calls : &kKernelCalls;
}

}  // namespace razud::search
