// The reading and writing of the records of records/library.h, compiled once.
#include "records/library.h"

MOSK_LIBRARY_RECORDS(MOSK_JSON_RECORD_INSTANCE)
