// The reading and writing of the records of records/replies.h, compiled once.
#include "records/replies.h"

MOSK_REPLIES_RECORDS(MOSK_JSON_RECORD_INSTANCE)
