// The reading and writing of the records of records/snapshots.h, compiled once.
#include "records/snapshots.h"

MOSK_SNAPSHOTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
