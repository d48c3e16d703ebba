#pragma once
// The seeded project template every test project starts from: a new file
// through all migrations and the seed, as file_new writes it. Building it
// costs about 0.2 s, so the build writes it once (tools/seed_fixture) and
// tests copy the file.
#include <string>

namespace mosk::testing {

// Writes the template to `path` (journal mode DELETE, so the file stands
// alone).
void write_seeded_project(const std::string& path);

// The template's bytes: the file the build wrote, or, when it is missing
// (a test binary run from elsewhere), built once in this process.
const std::string& seeded_project_bytes();

}  // namespace mosk::testing
