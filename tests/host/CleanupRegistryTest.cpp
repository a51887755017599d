// The host's cleanup registry: objects deleted once, in the order they were
// registered, also those registered while it runs; afterwards it starts
// empty again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ios/CleanupRegistry.h"

namespace qz::host {
namespace {

std::vector<std::string>* gDeleted = nullptr;

class Named final : public HostCleanup {
 public:
  explicit Named(std::string name, bool addsOne = false) : name_(std::move(name)), addsOne_(addsOne) {}
  ~Named() override {
    gDeleted->push_back(name_);
    if (addsOne_) HostCleanupRegistry::add(std::make_unique<Named>(name_ + "'s follower"));
  }

 private:
  std::string name_;
  bool addsOne_;
};

TEST(CleanupRegistryTest, ObjectsAreDeletedOnceInTheOrderTheyCame) {
  std::vector<std::string> deleted;
  gDeleted = &deleted;
  HostCleanupRegistry::runAll();  // whatever an earlier test left
  deleted.clear();
  HostCleanupRegistry::add(nullptr);
  HostCleanupRegistry::add(std::make_unique<Named>("fonts"));
  HostCleanupRegistry::add(std::make_unique<Named>("path", true));
  HostCleanupRegistry::add(std::make_unique<Named>("captions"));
  EXPECT_EQ(HostCleanupRegistry::size(), 3u);
  HostCleanupRegistry::runAll();
  EXPECT_EQ(deleted, (std::vector<std::string>{"fonts", "path", "captions", "path's follower"}));
  EXPECT_EQ(HostCleanupRegistry::size(), 0u);
  HostCleanupRegistry::runAll();
  EXPECT_EQ(deleted.size(), 4u) << "a second run deletes nothing again";
  static int calls = 0;
  HostCleanupRegistry::add(std::make_unique<FunctionCleanup>([] { ++calls; }));
  HostCleanupRegistry::runAll();
  EXPECT_EQ(calls, 1) << "a registry made anew after a run";
  gDeleted = nullptr;
}

}  // namespace
}  // namespace qz::host
