#pragma once
// What the guards block's bodies tell their test: the source lines on which
// two of them link their frames.

namespace qz::abc_guards {

struct GuardFrameLines {
  int outer = 0;
  int middle = 0;
};
GuardFrameLines& guardFrameLines();

}  // namespace qz::abc_guards
