#include <gtest/gtest.h>

#include "service/service.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hitname::prepareState();
  return RUN_ALL_TESTS();
}
