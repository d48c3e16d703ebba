// The reading and writing of the records of records/tasks.h, compiled once.
#include "records/tasks.h"

MOSK_TASKS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
