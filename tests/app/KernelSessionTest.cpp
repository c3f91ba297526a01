#include "app/KernelSession.h"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// One data set whose samples depend on its DC coefficient.
TTestDataArray OneSet(int16_t Dc) {
  TTestDataArray Sets(1);
  Sets[0].Coef[0] = Dc;
  for (int32_t& Q : Sets[0].Quant) Q = 512;
  return Sets;
}

TEST(KernelSessionTest, ChangedDataSetsAreSeenBetweenCommandsAndCheckedOnceWithinOne) {
  TKernelSession Session;
  TTestDataArray Validate = OneSet(8), Benchmark = OneSet(8);
  Session.Data(Validate, Benchmark);
  const uint8_t Before = Session.ValidateReference().at(0)[0];

  Validate[0].Coef[0] = 400;
  Session.Data(Validate, Benchmark);
  const uint8_t After = Session.ValidateReference().at(0)[0];
  EXPECT_NE(After, Before);

  {
    // Within one command the content is read at the first call only.
    const TKernelSession::THold Held(Session);
    Session.Data(Validate, Benchmark);
    Validate[0].Coef[0] = -400;
    Session.Data(Validate, Benchmark);
    EXPECT_EQ(Session.ValidateReference().at(0)[0], After);
  }
  // The next command sees the change.
  Session.Data(Validate, Benchmark);
  EXPECT_LT(Session.ValidateReference().at(0)[0], Before);
}

}  // namespace
}  // namespace trelvik
