// The reading and writing of the records of records/print_settings.h, compiled once.
#include "records/print_settings.h"

MOSK_PRINT_SETTINGS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
