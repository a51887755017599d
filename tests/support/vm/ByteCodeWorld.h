#pragma once
// Test support: blocks of byte code written with the text assembler, loaded
// over the real builtin library and run.
//
//   class AddTest : public qz::test::ByteCodeWorld {};
//   TEST_F(AddTest, X) {
//     function("add", {.params = {intType()}, .ret = intType()}, R"(
//         getlocal1
//         getlocal1
//         add
//         returnvalue)");
//     load();
//     EXPECT_EQ(number(callGlobal("add", {num(2)})), 4);
//   }
//
// Functions become methods of the block's script; every method without a
// compiled body is verified on its first call and interpreted. compiled()
// gives a method a C++ body instead (a native-method record of the block).

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "abcgen/AbcWriter.h"
#include "support/vm/BuiltinWorld.h"
#include "support/vm/ByteCodeAssembler.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/text/TextWriter.h"

namespace qz::test {

/// A method body's declaration and frame sizes.
struct FunctionDecl {
  std::vector<uint32_t> params{};    ///< multiname indexes, 0 = any
  uint32_t ret = 0;                  ///< multiname index, 0 = any
  uint8_t flags = 0;                 ///< abcgen::MethodFlag
  std::vector<abcgen::Constant> options{};
  uint32_t maxStack = 8;
  uint32_t localCount = 0;           ///< 0: the parameters, the receiver and 4 more
  uint32_t initScope = 0;
  uint32_t maxScope = 4;
  /// Handlers by label: {from, to, target, type multiname, name multiname}.
  struct Handler {
    std::string from, to, target;
    uint32_t type = 0;
    uint32_t name = 0;
  };
  std::vector<Handler> handlers{};
  /// Traits of the method's activation (with kNeedActivation).
  std::vector<abcgen::Trait> activation{};
};

class ByteCodeWorld : public BuiltinWorld {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The public QName of `text` (also an assembler symbol of that text).
  uint32_t qname(const char* text);
  /// String constant `text` as assembler symbol `name`.
  uint32_t stringSymbol(const std::string& name, const char* text) {
    uint32_t index = w.string(text);
    symbols_[name] = index;
    return index;
  }
  /// A multiname index bound to an assembler symbol.
  void symbol(const std::string& name, uint32_t value) { symbols_[name] = value; }
  const Symbols& symbols() const { return symbols_; }
  uint32_t intType() { return qname("int"); }
  uint32_t numberType() { return qname("Number"); }
  uint32_t stringType() { return qname("String"); }
  uint32_t booleanType() { return qname("Boolean"); }

  /// A method whose body is `code`; gives its method index. Not a trait of
  /// anything (inner functions, class methods).
  uint32_t method(const char* name, const FunctionDecl& decl, const std::string& code);
  /// A function of the block's script named `name`.
  uint32_t function(const char* name, const FunctionDecl& decl, const std::string& code);
  /// A function of the script with a compiled body: `function` is its
  /// native form, `bridge` the unboxed entry over it (aotBridge<&fn>).
  uint32_t compiled(const char* name, const FunctionDecl& decl, void* function, MethodInvoker bridge);
  /// A method with a compiled body that is not a trait of anything (what
  /// newfunction makes function objects of).
  uint32_t compiledMethod(const char* name, const FunctionDecl& decl, void* function, MethodInvoker bridge);
  /// Adds a trait to the script (slots, classes).
  void scriptTrait(abcgen::Trait t) { scriptTraits_.push_back(t); }
  /// Replaces the script initialiser's body (default: push the global scope).
  void scriptInit(const std::string& code, uint32_t maxStack = 4, uint32_t maxScope = 4) {
    scriptCode_ = code;
    scriptMaxStack_ = maxStack;
    scriptMaxScope_ = maxScope;
  }

  /// A script initialiser that makes classes in order, each with its base
  /// chain on the scope stack (as a compiler emits it) and stores it in the
  /// global property `name`. `classSymbol` names the class info symbol.
  /// `base` is Object or a class made earlier in the list.
  struct ClassToMake {
    const char* name;
    const char* base;
    const char* classSymbol;
  };
  static std::string classesScriptInit(std::initializer_list<ClassToMake> classes);

  /// Writes the block, loads it and runs its script. Errors of the load or
  /// the script fail the test (see loadError).
  void load();
  /// Loads as load() does and answers what the load or the script threw.
  Thrown loadError();
  /// The script's global object.
  ScriptValue scriptGlobal() const { return global_; }
  /// The domain environment the block was loaded into (after load).
  DomainEnvironment* domainEnvironment() const { return domainEnv_; }
  /// global.name(args).
  ScriptValue callGlobal(const char* name, Args args = {}) { return call(global_, name, args); }
  /// The method `index` of the loaded block.
  MethodInfo* methodAt(uint32_t index) const;
  /// Console output of the core since the test began.
  const std::string& consoleText() const { return console_.text; }
  void clearConsole() { console_.text.clear(); }

  abcgen::AbcWriter w{abcgen::AbcWriter::kVersion46_16};
  uint32_t pubNs = 0;

 private:
  void loadBlock();
  struct Console : OutputStream {
    std::string text;
    void writeText(const char* t) override { text += t; }
    void writeBytes(const char* b, size_t n) override { text.append(b, n); }
  };
  Console console_;
  Symbols symbols_;
  std::vector<abcgen::Trait> scriptTraits_;
  std::string scriptCode_ = "getlocal0\npushscope\nreturnvoid";
  uint32_t scriptMaxStack_ = 4, scriptMaxScope_ = 4;
  std::vector<std::pair<uint32_t, std::pair<void*, MethodInvoker>>> compiled_;
  std::deque<std::vector<void*>> functionTables_;
  std::deque<std::vector<MethodInvoker>> bridgeTables_;
  std::deque<std::vector<uint8_t>> bytes_;
  std::deque<AotAbcInfo> records_;
  DomainEnvironment* domainEnv_ = nullptr;
  ScriptValue global_ = 0;
  AbcPool* pool_ = nullptr;
  /// Keeps global_ and the pool alive.
  CollectorRoot* root_ = nullptr;
};

}  // namespace qz::test
