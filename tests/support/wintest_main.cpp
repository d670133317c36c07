// main() of every Windows test program: a child mode when asked for one,
// otherwise the GoogleTest run.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char** argv) {
  int childResult = zavtor::testing::RunChildModeIfAsked(argc, argv);
  if (childResult >= 0) return childResult;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
