// The reading and writing of the records of records/search.h, compiled once.
#include "records/search.h"

MOSK_SEARCH_RECORDS(MOSK_JSON_RECORD_INSTANCE)
