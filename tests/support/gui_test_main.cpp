// Entry of the window test programs: one application object for the whole run, created
// before the first test and destroyed after the last, as in the program itself.
#include "shell/application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  kelvaro::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
