// The reading and writing of the records of records/permit_rollup.h, compiled once.
#include "records/permit_rollup.h"

MOSK_PERMIT_ROLLUP_RECORDS(MOSK_JSON_RECORD_INSTANCE)
