// The reading and writing of the records of records/summary_request.h, compiled once.
#include "records/summary_request.h"

MOSK_SUMMARY_REQUEST_RECORDS(MOSK_JSON_RECORD_INSTANCE)
