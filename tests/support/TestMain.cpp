// Test entry point: every test starts from the same, known number and date
// formats, whatever locale the machine runs with.
#include <gtest/gtest.h>

#include "utils/TolmFormatSettings.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  tolm::UseTestFormatSettings();
  return RUN_ALL_TESTS();
}
