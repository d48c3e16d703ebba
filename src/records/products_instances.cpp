// The reading and writing of the records of records/products.h, compiled once.
#include "records/products.h"

MOSK_PRODUCTS_RECORDS(MOSK_JSON_RECORD_INSTANCE)
