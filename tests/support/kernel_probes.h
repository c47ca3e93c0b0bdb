#pragma once

#include <gtest/gtest.h>

#include "support/temp_directory.h"

namespace glimvor::testing {

// A test that gives the entries it lays in `dir_` to ids without an account
// and asks the kernel what each may do, by probes it starts as them with
// setpriv: skipped, with the reason, unless it runs as root and setpriv is
// there. `dir_` is open to all, so that the probes reach it.
class KernelProbesTest : public ::testing::Test {
 protected:
  void SetUp() override;

  TempDirectory dir_;
};

}  // namespace glimvor::testing
