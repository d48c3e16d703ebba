// The reading and writing of the records of records/money_totals.h, compiled once.
#include "records/money_totals.h"

MOSK_MONEY_TOTALS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
