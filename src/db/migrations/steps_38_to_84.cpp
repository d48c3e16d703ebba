#include "db/migrations/migrations.h"

namespace mosk::db::migrations {

std::vector<Step> steps_38_to_84() { return {}; }

}  // namespace mosk::db::migrations
