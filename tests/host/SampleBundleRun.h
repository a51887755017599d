// A headless run of the sample application from a temporary folder of the
// test's own: the bundle is written there and the host's options point at
// it; the test makes and launches the controller. Every script body a test
// registered is forgotten and the folder removed after the test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "SampleContent.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/AppController.h"
#include "host/ios/HostOptions.h"
#include "player/Player.h"

namespace qz::test {

class SampleBundleRun : public ::testing::Test {
 protected:
  /// `prefix` names the folder below /tmp; while the environment variable
  /// `keepVariable` is set the folder (and what a test drew there) stays.
  explicit SampleBundleRun(const char* prefix, const char* keepVariable = nullptr)
      : prefix_(prefix), keepVariable_(keepVariable) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const std::string bundle = dir_ + "/bundle";
    mkdir(bundle.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(content::writeSampleBundle(bundle, error)) << error;
    options_.bundle = bundle;
    options_.headless = true;
  }
  void TearDown() override {
    ScriptMethod::bodies().clear();
    Listener::bodies().clear();
    app_.reset();
    if (!keepVariable_ || !std::getenv(keepVariable_)) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  template <class Body>
  void in(Body&& body) {
    inPlayer(*app_->player(), std::forward<Body>(body));
  }

  std::string dir_;
  HostOptions options_;
  std::unique_ptr<AppController> app_;

 private:
  std::string prefix_;
  const char* keepVariable_;
};

}  // namespace qz::test
