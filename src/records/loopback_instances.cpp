// The reading and writing of the records of records/loopback.h, compiled once.
#include "records/loopback.h"

MOSK_LOOPBACK_RECORDS(MOSK_JSON_RECORD_INSTANCE)
