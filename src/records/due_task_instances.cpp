// The reading and writing of the records of records/due_task.h, compiled once.
#include "records/due_task.h"

MOSK_DUE_TASK_RECORDS(MOSK_JSON_RECORD_INSTANCE)
