// Build step: writes the seeded project template that tests copy.
#include <cstdio>
#include <exception>

#include "support/seeded_project.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.mosk\n", argv[0]);
    return 2;
  }
  try {
    mosk::testing::write_seeded_project(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed_fixture: %s\n", e.what());
    return 1;
  }
  return 0;
}
