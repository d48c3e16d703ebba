// The reading and writing of the records of records/rows.h, compiled once.
#include "records/rows.h"

MOSK_ROWS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
