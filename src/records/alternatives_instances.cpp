// The reading and writing of the records of records/alternatives.h, compiled once.
#include "records/alternatives.h"

MOSK_ALTERNATIVES_RECORDS(MOSK_JSON_RECORD_INSTANCE)
