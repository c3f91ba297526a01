#include "app/KernelSession.h"

#include <gtest/gtest.h>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

// One data set whose samples depend on its DC coefficient.
TDataSets OneSet(int16_t Dc) {
  TTestDataArray Sets(1);
  Sets[0].Coef[0] = Dc;
  for (int32_t& Q : Sets[0].Quant) Q = 512;
  return TDataSets(std::move(Sets));
}

TEST(KernelSessionTest, OtherLoadedSetsReplaceTheReferenceSamplesAndTheSameSetsKeepThem) {
  TKernelSession Session;
  const TDataSets Validate = OneSet(8), Benchmark = OneSet(8);
  Session.UseData(Validate, Benchmark);
  const std::vector<TSampleArray>* Kept = &Session.ValidateReference();
  const uint8_t Before = Kept->at(0)[0];

  // The same loaded sets (a copy of the handle) are not looked at again.
  const TDataSets Copy = Validate;
  Session.UseData(Copy, Benchmark);
  EXPECT_EQ(&Session.ValidateReference(), Kept);
  EXPECT_EQ(Session.ValidateReference().at(0)[0], Before);

  // Sets loaded anew, even with equal content, and sets of other content are other sets.
  Session.UseData(OneSet(400), Benchmark);
  EXPECT_NE(Session.ValidateReference().at(0)[0], Before);
  Session.UseData(OneSet(8), Benchmark);
  EXPECT_EQ(Session.ValidateReference().at(0)[0], Before);
  EXPECT_NE(Session.BenchmarkReference().at(0)[0], 0);
}

TEST(KernelSessionTest, AKernelTheRunnerDoesNotCarryIsRefusedNotCalledHere) {
  TKernelSession Session;
  Session.SetRunnerKernels({"InverseDCT_Ref_Pas_1_a"});
  Session.UseData(OneSet(8), OneSet(8));
  const TFunctionEntry Stranger("InverseDCT_Stranger_Pas_1_a", nullptr);
  TMonotonicTickCounter Clock;
  for (const bool Timing : {false, true}) {
    try {
      if (Timing)
        Session.Time(Stranger, TCommandPriority::Normal, Clock);
      else
        Session.Calls(Stranger, TCommandPriority::Normal);
      FAIL() << "no error";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "InverseDCT_Stranger_Pas_1_a is not carried by the kernel runner");
    }
  }
}

// The runner reads a data file's sets from the shared copy, so the blocks a batch says are that
// file's must be: equal blocks elsewhere would have the outputs judged against other inputs.
TEST(KernelSessionTest, ABatchIsRefusedWhenItsBlocksAreNotTheDataSetsItNames) {
  TKernelSession Session;
  Session.SetRunnerPath(TRELVIK_APP_TEST_RUNNER);
  Session.SetRunnerKernels({"InverseDCT_Ref_Pas_1_a"});
  const TDataSets Validate = OneSet(8);
  Session.UseData(Validate, OneSet(9));
  const auto Runner = Session.Calls({"InverseDCT_Ref_Pas_1_a", nullptr}, TCommandPriority::Normal);
  const TTestDataArray Equal = *Validate;
  TCallBatch Batch;
  Batch.Source = TBlockSource::ValidateData;
  Batch.Blocks = Equal;
  try {
    Runner->Run(Batch);
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "The batch's blocks are not the data sets it names");
  }
  Batch.Blocks = *Validate;
  EXPECT_EQ(Runner->Run(Batch).Done, 1u);
  // Blocks of its own go through the exchange area, wherever they lie.
  Batch.Source = TBlockSource::Own;
  Batch.Blocks = Equal;
  EXPECT_EQ(Runner->Run(Batch).Done, 1u);
}

}  // namespace
}  // namespace trelvik
