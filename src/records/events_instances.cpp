// The reading and writing of the records of records/events.h, compiled once.
#include "records/events.h"

MOSK_EVENTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
