/*
 * Works out a permit case's readiness percentage; the casts make 3 of 4 give 75, not 0.
 */
#include "records/permits.h"

namespace mosk::records {

double ready_percent(int64_t applicable_ready, int64_t applicable_total) {
  if (applicable_total == 0) return 0.0;
  return static_cast<double>(applicable_ready) / static_cast<double>(applicable_total) * 100.0;
}

}  // namespace mosk::records
