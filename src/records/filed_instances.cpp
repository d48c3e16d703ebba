// The reading and writing of the records of records/filed.h, compiled once.
#include "records/filed.h"

MOSK_FILED_RECORDS(MOSK_JSON_RECORD_INSTANCE)
