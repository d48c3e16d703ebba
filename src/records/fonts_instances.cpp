// The reading and writing of the records of records/fonts.h, compiled once.
#include "records/fonts.h"

MOSK_FONTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
