// The reading and writing of the records of records/permit_overlays.h, compiled once.
#include "records/permit_overlays.h"

MOSK_PERMIT_OVERLAYS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
