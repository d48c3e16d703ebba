#include "app/run.h"

int main(int argc, char** argv) { return mosk::app::run(argc, argv); }
