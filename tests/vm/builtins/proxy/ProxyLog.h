#pragma once
// What the Proxy test class's methods were called with, in call order: one
// line per call, "method arg arg...", each argument as a token (s:text for a
// String, q for a QName object, n:number, b:true/false, u undefined).

#include <string>
#include <vector>

namespace qz::test {

std::vector<std::string>& proxyLog();

}  // namespace qz::test
