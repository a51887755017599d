/*
 * Supplies a minimal VM core and a growing byte buffer in which a scene writes its ABC records. A
 * scene interns its names first, appends records that refer to them by index, and passes pointers
 * into the buffer to the code that creates methods and traits. Traits registered under a name's
 * index are what later type lookups by that index return.
 */
#pragma once
// What the VM benchmarks share: a core without an embedding, and the common
// half of a type source whose ABC records the benchmark writes by hand.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/Traits.h"

namespace qz::bench {

class BenchCore : public VmCore {
 public:
  explicit BenchCore(GC* gc) : VmCore(gc, 0) {}
  Toplevel* makeToplevel(LoadedAbc*) override { return nullptr; }
  int32_t embeddingApiVersion() override { return 0; }
  [[noreturn]] void interrupt(MethodEnv*, int32_t) override { std::abort(); }
  [[noreturn]] void stackOverflow(MethodEnv*) override { std::abort(); }
};

/// Records, names and types of a scene; `Base` is the source interface the
/// benchmark's types read (TraitsSource or MethodSource).
template <class Base>
class BenchSourceBase : public Base {
 public:
  explicit BenchSourceBase(VmCore* core) : core_(core) { bytes_.reserve(4096); }
  // Appends `v` in groups of seven bits, lowest first, with the top bit set on all but the last
  // byte: 300 becomes 0xAC 0x02. Zero still writes one byte.
  void u30(uint32_t v) {
    do {
      uint8_t b = v & 0x7F;
      v >>= 7;
      bytes_.push_back(static_cast<uint8_t>(v ? b | 0x80 : b));
    } while (v);
  }
  // Repeated text gets a new index each time, and a type set under one index is not found under
  // the other.
  uint32_t name(const char* text) {
    names_.push_back(core_->internLatin1Chars(text));
    return static_cast<uint32_t>(names_.size() - 1);
  }
  // The pointer holds only until `bytes_` reallocates, which cannot happen within the 4096 bytes
  // reserved.
  const uint8_t* at(size_t offset) const { return bytes_.data() + offset; }
  void setType(uint32_t index, Traits* t) { types_[index] = t; }

  VmCore* core() const override { return core_; }
  const uint8_t* abcEnd() const override { return bytes_.data() + bytes_.size(); }
  bool traitName(uint32_t index, String** name, Namespace** ns) override {
    // On failure the outputs stay untouched.
    if (index == 0 || index >= names_.size()) return false;
    *name = names_[index];
    *ns = core_->publicNamespace();
    return true;
  }
  Traits* resolveTypeName(uint32_t index, Toplevel*) override {
    auto it = types_.find(index);
    return it == types_.end() ? nullptr : it->second;
  }
  Traits* classTraitsAt(uint32_t) override { return nullptr; }
  Namespace* publicNamespace() override { return core_->publicNamespace(); }
  String* internName(const char* utf8) override { return core_->internLatin1Chars(utf8); }
  ScriptValue constantValue(uint32_t, uint8_t) override { return kUndefinedValue; }
  Traits* findInstanceTraits(const char*) override { return nullptr; }
  Traits* findClassTraits(const char*) override { return nullptr; }
  [[noreturn]] void raiseVerifyError(Toplevel*, ErrorId errorId, String*, const Traits*) override {
    std::fprintf(stderr, "verify error %d while building the scene\n", errorNumber(errorId));
    std::abort();
  }

 protected:
  VmCore* core_;
  std::vector<uint8_t> bytes_;
  // The null entry takes index 0, so the first real name gets 1.
  std::vector<String*> names_{nullptr};
  std::map<uint32_t, Traits*> types_;
};

}  // namespace qz::bench
