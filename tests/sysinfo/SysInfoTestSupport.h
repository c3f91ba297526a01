#pragma once
// What the processor tests share: the message of the EOSError a call raises, and a fixture
// that starts and ends with no processor clock known.

#include <gtest/gtest.h>

#include <string>

#include "base/Exceptions.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik::testing {

template <class F>
std::string OSErrorOf(F&& Body) {
  try {
    Body();
  } catch (const EOSError& e) {
    return e.Message();
  }
  return "no EOSError";
}

class TClockForgettingTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetFrequencyCPU(); }
  void TearDown() override { ForgetFrequencyCPU(); }
};

}  // namespace trelvik::testing
