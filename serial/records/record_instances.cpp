// This source holds the one copy of every record class's wire operations.
#define QUOR_INSTANTIATE_RECORDS
#include "serial/records/record_list.h"

static_assert(WireListInstantiatedOnce<AllRecords>::value, "a record class has no QUOR_RECORD_INSTANCE line");
