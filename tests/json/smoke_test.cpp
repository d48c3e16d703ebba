#include <gtest/gtest.h>
#include "json/record.h"
