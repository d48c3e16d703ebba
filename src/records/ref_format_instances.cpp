// The reading and writing of the records of records/ref_format.h, compiled once.
#include "records/ref_format.h"

MOSK_REF_FORMAT_RECORDS(MOSK_JSON_RECORD_INSTANCE)
