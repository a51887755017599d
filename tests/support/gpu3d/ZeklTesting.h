#pragma once
// A ZEKL error owner that keeps what it was asked to raise, for tests.

#include <string>
#include <vector>

#include "gpu3d/Zekl.h"

namespace qz::gpu3d::test {

class RecordingOwner : public ZeklErrorOwner {
 public:
  void raiseZeklError(int number, const std::string args[4]) override {
    numbers.push_back(number);
    last[0] = args[0];
    last[1] = args[1];
    last[2] = args[2];
    last[3] = args[3];
  }
  std::vector<int> numbers;  ///< Every raised error number, in order.
  std::string last[4];       ///< Arguments of the last one.
};

/// A record wired to `owner` that raises at once.
inline ZeklValidationError recordFor(RecordingOwner& owner) {
  ZeklValidationError r;
  r.owner = &owner;
  return r;
}

}  // namespace qz::gpu3d::test
