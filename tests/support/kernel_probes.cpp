/*
 * Checks before each test that probes can run; GTEST_SKIP returns from SetUp, so the directory is
 * opened only after both checks.
 */
#include "support/kernel_probes.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/program_run.h"

namespace glimvor::testing {

void KernelProbesTest::SetUp() {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other ids and starting processes as them needs root";
  if (!haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing: it starts the probes as other ids";
  ::chmod(dir_.path().c_str(), 0755);
}

}  // namespace glimvor::testing
