// The reading and writing of the records of records/account.h, compiled once.
#include "records/account.h"

MOSK_ACCOUNT_RECORDS(MOSK_JSON_RECORD_INSTANCE)
