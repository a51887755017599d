#pragma once
// The VM targets' world: a core on a page heap with the builtin library
// booted once per process (booting per input would cost more than the
// parsing). It reuses the tests' world; each input runs its script-like
// operations inside `caught`, so a script error is an ordinary outcome and
// anything else (a crash, a sanitizer report) is a finding.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "support/vm/BuiltinWorld.h"

namespace qz::fuzz {

class FuzzWorld : public test::BuiltinWorld {
 public:
  /// The process's world, booted on first use.
  static FuzzWorld& get();

  using BuiltinWorld::array;
  using BuiltinWorld::call;
  using BuiltinWorld::callAs3;
  using BuiltinWorld::callFunction;
  using BuiltinWorld::classValue;
  using BuiltinWorld::cls;
  using BuiltinWorld::construct;
  using BuiltinWorld::core;
  using BuiltinWorld::env;
  using BuiltinWorld::gc;
  using BuiltinWorld::get;
  using BuiltinWorld::global;
  using BuiltinWorld::inScript;
  using BuiltinWorld::num;
  using BuiltinWorld::s;
  using BuiltinWorld::set;
  using BuiltinWorld::str;
  using BuiltinWorld::text;
  using BuiltinWorld::thrown;
  using BuiltinWorld::withBehaviorFlags;
  using BuiltinWorld::top;

  /// Runs `body`; a script error it raises ends it quietly.
  template <class Body>
  void caught(Body&& body) {
    auto run = [&] { body(); };
    (void)thrown(std::move(run));
  }
  /// A string of the bytes read as UTF-8 (malformed sequences replaced).
  String* utf8(const uint8_t* bytes, size_t length);

  void TestBody() override {}

 private:
  FuzzWorld() = default;
};

}  // namespace qz::fuzz
