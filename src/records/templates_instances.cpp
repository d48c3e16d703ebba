// The reading and writing of the records of records/templates.h, compiled once.
#include "records/templates.h"

MOSK_TEMPLATES_RECORDS(MOSK_JSON_RECORD_INSTANCE)
