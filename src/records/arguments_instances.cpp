// The reading and writing of the records of records/arguments.h, compiled once.
#include "records/arguments.h"

MOSK_ARGUMENTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
