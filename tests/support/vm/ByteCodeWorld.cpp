/*
 * Collects methods, names and script traits in the block writer, then turns them into a loaded
 * block with a running script. Method bodies are assembled at the moment they are declared, so the
 * symbols they use must be bound earlier. Loading adds the script initialiser, finishes the bytes,
 * fills a record with the compiled bodies and loads the result into a new domain over the builtin
 * one. The global and the pool are kept for later calls.
 */
#include "support/vm/ByteCodeWorld.h"

#include <cstring>
#include <map>

#include "vm/abc/AbcPool.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qz::test {

using namespace qz::abcgen;

namespace {
struct Roots {
  ScriptValue global;
  AbcPool* pool;
};
}  // namespace

void ByteCodeWorld::SetUp() {
  BuiltinWorld::SetUp();
  pubNs = w.ns(NsKind::Package, "");
  core()->setConsoleOutput(&console_);
  // The root spans two members, global_ and the pool_ declared right after it. Keep them adjacent
  // and in that order, or the collector misses the pool.
  root_ = new CollectorRoot(gc(), &global_, sizeof global_ + sizeof pool_);
}

void ByteCodeWorld::TearDown() {
  core()->setConsoleOutput(nullptr);
  delete root_;
  root_ = nullptr;
  global_ = 0;
  pool_ = nullptr;
  // Done ahead of the base TearDown because it still needs core().
  for (AotAbcInfo& r : records_) aotForgetCore(&r, core());
  BuiltinWorld::TearDown();
}

uint32_t ByteCodeWorld::qname(const char* text) {
  uint32_t index = w.qname(pubNs, w.string(text));
  symbols_[text] = index;
  return index;
}

uint32_t ByteCodeWorld::method(const char* name, const FunctionDecl& decl, const std::string& code) {
  // Assembled first, so text that fails to assemble adds no method to the writer.
  Assembly a = assemble(code, symbols_);
  uint32_t m = w.method({.paramTypes = decl.params, .returnType = decl.ret, .name = w.string(name),
                         .flags = decl.flags, .options = decl.options});
  // A localCount of 0 is filled in from the parameters: two of them give 2 + 5 = 7 locals.
  BodyDesc body{.method = m,
                .maxStack = decl.maxStack,
                .localCount = decl.localCount ? decl.localCount : static_cast<uint32_t>(decl.params.size()) + 5,
                .initScopeDepth = decl.initScope,
                .maxScopeDepth = decl.maxScope,
                .code = a.code,
                .traits = decl.activation};
  for (const FunctionDecl::Handler& h : decl.handlers) {
    body.exceptions.push_back({a.at(h.from), a.at(h.to), a.at(h.target), h.type, h.name});
  }
  w.body(body);
  return m;
}

uint32_t ByteCodeWorld::function(const char* name, const FunctionDecl& decl, const std::string& code) {
  // The body is assembled before qname binds `name`, so code that refers to its own function needs
  // that symbol bound beforehand.
  uint32_t m = method(name, decl, code);
  scriptTraits_.push_back(Trait::method(qname(name), m));
  return m;
}

uint32_t ByteCodeWorld::compiledMethod(const char* name, const FunctionDecl& decl, void* function,
                                       MethodInvoker bridge) {
  uint32_t m = w.method({.paramTypes = decl.params, .returnType = decl.ret, .name = w.string(name),
                         .flags = decl.flags, .options = decl.options});
  // The body record carries no code, just locals for the receiver and parameters; loadBlock puts
  // the function and bridge into the tables under this method index.
  w.body({.method = m, .maxStack = 0, .localCount = static_cast<uint32_t>(decl.params.size()) + 1});
  compiled_.push_back({m, {function, bridge}});
  return m;
}

uint32_t ByteCodeWorld::compiled(const char* name, const FunctionDecl& decl, void* function, MethodInvoker bridge) {
  uint32_t m = compiledMethod(name, decl, function, bridge);
  scriptTraits_.push_back(Trait::method(qname(name), m));
  return m;
}

void ByteCodeWorld::loadBlock() {
  // The initialiser is assembled last, so it can use each symbol bound up to load. It must also
  // precede the methodCount() calls below, which size the tables.
  uint32_t init = method("", {.maxStack = scriptMaxStack_, .localCount = 1, .maxScope = scriptMaxScope_}, scriptCode_);
  w.script({.init = init, .traits = scriptTraits_});
  // The record and the loader get raw pointers into this storage. A deque leaves its elements in
  // place when it grows at the end.
  bytes_.push_back(w.finish());
  const std::vector<uint8_t>& kept = bytes_.back();
  records_.emplace_back();
  AotAbcInfo* r = &records_.back();
  std::memset(r, 0, sizeof *r);
  r->abcData = kept.data();
  r->abcLength = kept.size();
  r->compiledMethodCount = w.methodCount();
  if (!compiled_.empty()) {
    // One entry per method of the block; a null entry marks a method without a compiled body.
    functionTables_.emplace_back(w.methodCount(), nullptr);
    bridgeTables_.emplace_back(w.methodCount(), nullptr);
    for (auto& [index, entry] : compiled_) {
      functionTables_.back()[index] = entry.first;
      bridgeTables_.back()[index] = entry.second;
    }
    r->compiledMethods = functionTables_.back().data();
    r->bridgeTable = bridgeTables_.back().data();
  }
  NativeLinkage linkage(core(), nullptr, r, w.methodCount(), w.classCount() + 1);
  DomainEnvironment* builtinEnv = top()->builtinAbc()->domainEnvironment();
  DomainEnvironment* domainEnv =
      DomainEnvironment::create(core(), DomainManager::create(core(), core()->builtinDomain()), builtinEnv);
  ScriptEnv* entry = core()->loadAbc(kept.data(), static_cast<uint32_t>(kept.size()), top(), domainEnv, nullptr,
                                     core()->embeddingApiVersion(), &linkage);
  // Stored before ensureGlobal, so methodAt still works if that call throws.
  pool_ = entry->abc()->pool();
  domainEnv_ = domainEnv;
  global_ = objectToValue(entry->ensureGlobal());
}

std::string ByteCodeWorld::classesScriptInit(std::initializer_list<ClassToMake> classes) {
  std::map<std::string, std::vector<std::string>> chains{{"Object", {"Object"}}};
  std::string code = "getlocal0\npushscope\n";
  for (const ClassToMake& c : classes) {
    // Outermost class first: for B extends A the chain is Object, A. A base that is neither Object
    // nor earlier in the list throws std::out_of_range here.
    const std::vector<std::string>& chain = chains.at(c.base);
    // Leaves the global on the operand stack as the receiver for the initproperty that ends this
    // class.
    code += "getscopeobject 0\n";
    for (const std::string& outer : chain) code += "getlex " + outer + "\npushscope\n";
    code += std::string("getlex ") + c.base + "\nnewclass " + c.classSymbol + "\n";
    // One popscope for each pushscope above. With the global, B extends A needs three scope
    // entries, so a deep hierarchy needs a larger maxScope in scriptInit.
    for (size_t i = 0; i < chain.size(); ++i) code += "popscope\n";
    code += std::string("initproperty ") + c.name + "\n";
    std::vector<std::string> own = chain;
    own.push_back(c.name);
    chains[c.name] = std::move(own);
  }
  return code + "returnvoid";
}

void ByteCodeWorld::load() { inScript([&] { loadBlock(); }); }

BuiltinWorld::Thrown ByteCodeWorld::loadError() {
  return thrown([&] { loadBlock(); });
}

MethodInfo* ByteCodeWorld::methodAt(uint32_t index) const { return pool_ ? pool_->methodAt(index) : nullptr; }

}  // namespace qz::test
