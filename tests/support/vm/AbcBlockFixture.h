#pragma once
// Test support for the block parser: hand-made blocks (abcgen::AbcWriter)
// parsed through records of the test, with the errors they raise caught.
//
//   AbcWriter w = basicBlock();          // Object, a script defining it
//   AbcPool* pool = parseRecord(w.finish());
//   EXPECT_EQ(errorOf([&] { parseRecord(bytes); }), 1107);
//
// Records, their bytes and the parsed pools stay alive for the test; the
// records forget the test's core when it ends.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "abcgen/AbcWriter.h"
#include "support/vm/TestCore.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/ExecutionServices.h"

namespace qz::test {

class AbcBlockFixture : public TestCoreFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// A record over a copy of `bytes` (kept for the test), with `methodCount`
  /// compiled-method slots (all empty) unless the test fills them.
  AotAbcInfo* makeRecord(const std::vector<uint8_t>& bytes, uint32_t methodCount = 0);
  /// Parses the record's block through a linkage with the given natives
  /// (null lists: none), into `domain`, without a toplevel.
  AbcPool* parseRecord(AotAbcInfo* record, const NativeMethodInfo* methods = nullptr,
                       const NativeClassInfo* classes = nullptr, DomainManager* domain = nullptr);
  AbcPool* parseRecord(const std::vector<uint8_t>& bytes) { return parseRecord(makeRecord(bytes)); }
  /// Loads content bytes (no linkage).
  AbcPool* load(const std::vector<uint8_t>& bytes, DomainManager* domain = nullptr);

  /// Runs `body`; 0 when nothing was thrown, else the error number of the
  /// thrown message ("Error #1107..." gives 1107; -1 for another value).
  int32_t errorOf(const std::function<void()>& body);
  /// The full message of the last error errorOf caught.
  const std::string& lastMessage() const { return lastMessage_; }
  /// Makes messages carry the table text with their arguments.
  void attachQuietDebugger();

  /// A block with the public namespace, class Object (no base) with an
  /// instance initialiser, a class initialiser, and a script whose traits
  /// define Object. Indices are in the fields below.
  abcgen::AbcWriter basicBlock(uint32_t version = abcgen::AbcWriter::kVersion46_16);

  /// Keeps a collected object alive for the test.
  template <class T> T* keep(T* obj) {
    keepObject(obj);
    return obj;
  }
  std::string utf8(String* s);

 public:
  // Indices of basicBlock() (public: table-driven cases read them).
  uint32_t pubNs = 0;         ///< namespace index of the public namespace
  uint32_t objectName = 0;    ///< multiname of Object
  uint32_t objectClass = 0;   ///< class index of Object
  uint32_t scriptInit = 0;    ///< method index of the script initialiser


 private:
  struct QuietDebugger : VmDebugger {
    bool onException(ThrownValue*, bool) override { return false; }
  };
  void keepObject(void* obj);
  std::deque<std::vector<uint8_t>> bytes_;
  std::deque<AotAbcInfo> records_;
  CollectorRoot* root_ = nullptr;
  void** rootWords_ = nullptr;
  size_t rootUsed_ = 0;
  std::string lastMessage_;
  QuietDebugger debugger_;
};

}  // namespace qz::test
