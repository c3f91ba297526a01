/*
 * Queues three callbacks on a THeadlessWindow, the second of which throws, and runs them with one
 * ProcessPostedMessages call. The error's text has to reach the recording dialogs, and the third
 * callback still has to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/HeadlessWindow.h"
#include "base/Exceptions.h"
#include "support/RecordingPlatform.h"

namespace trelvik {
namespace {

TEST(HeadlessWindowTest, PostedMessagesRunInOrderAndErrorsGoToTheErrorBox) {
  TRecordingDialogs dialogs;
  THeadlessWindow window(dialogs);
  std::vector<int> ran;
  window.Post([&] { ran.push_back(1); });
  window.Post([&] { throw EInOutError("Cannot write file \"x\"."); });
  window.Post([&] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty());
  window.ProcessPostedMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(dialogs.ErrorBoxes, std::vector<std::string>{"Cannot write file \"x\"."});
}

}  // namespace
}  // namespace trelvik
