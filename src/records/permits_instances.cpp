// The reading and writing of the records of records/permits.h, compiled once.
#include "records/permits.h"

MOSK_PERMITS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
