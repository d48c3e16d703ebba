// The reading and writing of the records of records/document.h, compiled once.
#include "records/document.h"

MOSK_DOCUMENT_RECORDS(MOSK_JSON_RECORD_INSTANCE)
