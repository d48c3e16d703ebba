// The reading and writing of the records of records/schedule.h, compiled once.
#include "records/schedule.h"

MOSK_SCHEDULE_RECORDS(MOSK_JSON_RECORD_INSTANCE)
