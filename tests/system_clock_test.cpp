/*
 * Reads the real system clock once and accepts any year from 1000 to 9999.
 */
#include <gtest/gtest.h>

#include "platform/posix/system_clock.h"

namespace glimvor::platform {
namespace {

TEST(SystemClock, GivesAFourDigitYear) {
  const int year = SystemClock().currentYear();
  EXPECT_GE(year, 1000);
  EXPECT_LE(year, 9999);
}

}  // namespace
}  // namespace glimvor::platform
