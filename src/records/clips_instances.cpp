// The reading and writing of the records of records/clips.h, compiled once.
#include "records/clips.h"

MOSK_CLIPS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
