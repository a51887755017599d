#pragma once
// One running application for a whole test suite: launching the bundle costs seconds, so the tests of a suite
// share one run and make the objects they look at afresh.

#include <gtest/gtest.h>

#include "support/app/AppRun.h"

namespace qz {

class AppSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = new AppRun(); }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(app_->launched()); }
  static inline AppRun* app_ = nullptr;
  AppRun& run_ = *app_;
};

}  // namespace qz
