#pragma once
// What the sampler tests' block (blocks/samplertest.as) lets a test steer.

#include <functional>

namespace qz::test {

/// Runs at the bottom of samplertest.nest, with the recursion on the stack.
std::function<void()>& samplerTestBottomHook();
/// How often samplertest.echo ran.
int& samplerTestEchoCalls();

}  // namespace qz::test
