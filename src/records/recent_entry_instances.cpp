// The reading and writing of the records of records/recent_entry.h, compiled once.
#include "records/recent_entry.h"

MOSK_RECENT_ENTRY_RECORDS(MOSK_JSON_RECORD_INSTANCE)
