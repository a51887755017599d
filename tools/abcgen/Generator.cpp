// Name resolution, index assignment, ABC emission and the generated C++.

#include "Generator.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "AbcWriter.h"
#include "Sha1.h"
#include "vm/names/ApiVersionNumbers.h"

namespace qz::abcgen {

namespace {

// Metadata the generator consumes; everything else goes into the ABC.
const std::set<std::string> kGeneratorMeta = {"native",    "Strings", "Names",     "Catch", "Activation",
                                              "Arguments", "Closure", "ClassInit", "Index",
                                              "ApiClass",  "ReadsField"};

bool isIdentifier(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// A C identifier from an ActionScript name ('$' is not portable C++).
std::string cppIdent(const std::string& s) {
  std::string out;
  for (char c : s) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// C++ spelling, from the generated namespace, of a type named in [native] metadata.
std::string qualifyCpp(const std::string& t) {
  if (t.rfind("::", 0) == 0) return t;
  if (t.rfind("qz::", 0) == 0) return "::" + t;
  return "::qz::" + t;
}

struct ClassInfo;

struct NativeInfo {
  std::string cls, instance, header;
  std::string classSize, classSlots, instanceSize, instanceSlots;
  std::string classFlags = "0", noForeignSubclass = "0", instanceFlag8 = "0";
  std::string family;  ///< C++ class template whose static members implement the methods (Family<instance>::suffix)
};

struct ClassInfo {
  ClassDecl* decl = nullptr;
  FileDecl* file = nullptr;
  std::string qname;  ///< "pkg.Name" or "Name"
  int32_t index = -1;
  ClassInfo* base = nullptr;
  std::vector<ClassInfo*> interfaces;
  bool resolved = false;
  bool resolving = false;
  int32_t slotCount = -1;  ///< instance slots including the base chain
  std::string cppName;
  bool isNative = false;
  NativeInfo native;
  uint32_t nameMn = 0;  ///< set when first referenced by a type
  bool nameMnSet = false;
  std::string nsUri() const { return decl->package.empty() ? decl->name : decl->package + ":" + decl->name; }
};

struct NsInfo {
  std::string name, uri, package;
  FileDecl* file;
};

struct Handler {
  uint32_t from, to, target, type, name;
};

struct MethodRec {
  enum Form { Compiled, Native, Abstract, GeneratedEmpty };
  uint32_t index = 0;
  Form form = Compiled;
  std::string fn;  ///< C++ function name (also for abstract methods: the constant name)
  std::string ret;
  std::string recv;
  std::vector<std::string> params;  ///< C++ types of declared parameters
  std::vector<std::string> paramNames;
  bool extra = false;
  uint32_t localCount = 1;
  std::vector<Handler> handlers;
  std::vector<Trait> activation;
  std::vector<std::pair<std::string, std::string>> activationSlots;  ///< name, C++ type
  std::vector<std::string> headers;  ///< headers the prototype needs
  // Typed blocks: a body whose native form is a generated entry that adapts the call.
  std::string entry;     ///< the entry's function name ("" when the body is the native form)
  std::string entryPre;  ///< statements the entry runs before the body
  std::string scope;     ///< a closure's body: the handle of the activation it captures, after the receiver
  std::string restName;  ///< the body takes its rest parameter as an Array of this name
  // A closure made in a catch block ([Closure(catch="e:Type")]): its catch scope's variable.
  std::string catchVar, catchCpp;     ///< the variable's name and C++ type
  uint32_t catchName = 0, catchType = 0;  ///< their multiname indices
  ClassInfo* cls = nullptr;          ///< owner class (null: script level)
  FileDecl* file = nullptr;
  const Member* member = nullptr;
  // A getter that only returns a field ([ReadsField]): the property is read without calling it.
  std::string readsField;   ///< compiled: the own instance field it returns (the block writes the body)
  std::string fieldReader;  ///< native: the C++ function reading the field, ScriptValue(ScriptObject*)
};

// The function the runtime calls for a method: its entry when it has one.
std::string nativeFnOf(const MethodRec& m) { return m.entry.empty() ? m.fn : m.entry; }

// `asBody`: the body's own prototype (differs from the native form's when the method has an entry).
std::string prototypeOf(const MethodRec& m, bool withNames, bool asBody = true) {
  bool body = asBody && !m.entry.empty();
  std::string s = m.ret + " " + (asBody ? m.fn : nativeFnOf(m)) + "(" + m.recv + (withNames ? " self" : "");
  if (body && !m.scope.empty()) s += ", " + m.scope + (withNames ? " scope" : "");
  for (size_t i = 0; i < m.params.size(); ++i) {
    s += ", " + m.params[i];
    if (withNames) s += " " + m.paramNames[i];
  }
  if (body && !m.restName.empty()) s += ", ::qz::ScriptObject*" + (withNames ? " " + m.restName : std::string());
  else if (m.extra) s += withNames ? ", const ::qz::ScriptValue* extra, uint32_t extraCount" : ", const ::qz::ScriptValue*, uint32_t";
  s += withNames ? ", ::qz::MethodEnv* env)" : ", ::qz::MethodEnv*)";
  return s;
}

// The definition of a method's entry: it adapts the native form's call to the body's.
std::string entryDefinition(const MethodRec& m) {
  std::string call = m.fn + "(self";
  if (!m.scope.empty()) call += ", " + m.scope + "::captured(env)";
  for (const std::string& n : m.paramNames) call += ", " + n;
  if (!m.restName.empty()) call += ", ::qz::aotNewArrayFromEnv(env, extra, static_cast<int32_t>(extraCount))";
  else if (m.extra) call += ", extra, extraCount";
  return prototypeOf(m, true, false) + " {\n" + m.entryPre + "  return " + call + ", env);\n}\n";
}

// The native form's function type.
std::string pointerTypeOf(const MethodRec& m) {
  std::string s = m.ret + " (*)(" + m.recv;
  for (const std::string& p : m.params) s += ", " + p;
  if (m.extra) s += ", const ::qz::ScriptValue*, uint32_t";
  return s + ", ::qz::MethodEnv*)";
}

struct SlotDecl {
  std::string field;
  uint32_t slotId;
  std::string cppType;
  bool isStatic;
  ConstVal value;      ///< the declared initial value (None: none)
  uint32_t nsIndex = 0;  ///< namespace constants: the namespace's pool index
  std::string handle;    ///< typed blocks: the handle type of a field of a block class ("" otherwise)
  bool isConst = false;
};

// C++ text of a string literal holding `bytes` (octal escapes end after three digits).
std::string cppStringLiteral(const std::string& bytes) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c == '?' || c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// C++ text of a double that reads back as the same value.
std::string cppDouble(double d) {
  if (std::isnan(d)) return "::std::numeric_limits<double>::quiet_NaN()";
  if (std::isinf(d)) return d < 0 ? "-::std::numeric_limits<double>::infinity()" : "::std::numeric_limits<double>::infinity()";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string t = buf;
  if (t.find_first_of(".en") == std::string::npos) t += ".0";
  return t;
}

// What the C++ of an initial value needs.
struct InitNeeds {
  bool core = false;    ///< self->core(): strings, boxed numbers
  bool limits = false;  ///< NaN, Infinity
  bool env = false;     ///< the method's pool: namespaces
};

// C++ expression storing the declared value of slot `s` of `self` through its typed accessor, or "" when the value
// is the slot's zero (what a fresh object holds). `withEnv`: `env` (a MethodEnv*) is at hand.
std::string initStore(const SlotDecl& s, const std::string& owner, bool withEnv, InitNeeds& needs, const Loc& loc) {
  const ConstVal& v = s.value;
  const std::string& t = s.cppType;
  std::string value;
  auto str = [&]() {
    needs.core = true;
    return "self->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(" + cppStringLiteral(v.text) + "), " +
           std::to_string(v.text.size()) + ")";
  };
  auto ns = [&]() {
    if (!withEnv)
      throw DeclError(loc, "a Namespace initial value of field '" + s.field + "' needs a class initialiser: make it static");
    needs.env = true;
    return "env->abc()->pool()->namespaceAt(" + std::to_string(s.nsIndex) + ")";
  };
  auto num = [&](double d) {
    if (std::isnan(d) || std::isinf(d)) needs.limits = true;
    return cppDouble(d);
  };
  switch (v.kind) {
    case ConstVal::None:
    case ConstVal::Undefined:
      return "";
    case ConstVal::Null:
      if (t != "::qz::ScriptValue") return "";
      value = "::qz::kNullObjectValue";
      break;
    case ConstVal::True:
    case ConstVal::False:
      if (t == "bool") {
        if (v.kind == ConstVal::False) return "";
        value = "true";
      } else {
        value = v.kind == ConstVal::True ? "::qz::kTrueValue" : "::qz::kFalseValue";
      }
      break;
    case ConstVal::String:
      value = t == "::qz::ScriptValue" ? "::qz::stringToValue(" + str() + ")" : str();
      break;
    case ConstVal::Ident:
      value = t == "::qz::ScriptValue" ? "::qz::namespaceToValue(" + ns() + ")" : ns();
      break;
    case ConstVal::NaN:
    case ConstVal::Infinity:
    case ConstVal::Number: {
      double d = v.kind == ConstVal::NaN ? std::nan("") : v.number;
      if (t == "int32_t") {
        if (d == 0) return "";
        value = d == -2147483648.0 ? "(-2147483647 - 1)" : std::to_string(static_cast<int32_t>(d));
      } else if (t == "uint32_t") {
        if (d == 0) return "";
        value = std::to_string(static_cast<uint32_t>(d)) + "u";
      } else if (t == "double") {
        if (d == 0 && !std::signbit(d)) return "";
        value = num(d);
      } else if (t == "::qz::ScriptValue") {
        // The pool's int form when it fits, else a Number.
        if (v.kind == ConstVal::Number && v.integral && d >= -2147483648.0 && d <= 2147483647.0) {
          value = "::qz::intToValue(" + (d == -2147483648.0 ? std::string("(-2147483647 - 1)")
                                                             : std::to_string(static_cast<int32_t>(d))) + ")";
        } else {
          needs.core = true;
          value = "::qz::doubleToValue(self->core(), " + num(d) + ")";
        }
      } else {
        return "";
      }
      break;
    }
  }
  std::string acc = s.isStatic ? "set_static_" + s.field : "set_" + s.field;
  return owner + "::" + acc + "(self, " + value + ");";
}

class Generator {
 public:
  explicit Generator(const GenInput& in) : in_(in) {}

  GenOutput run() {
    if (!isIdentifier(in_.name)) throw DeclError(Loc{"<command line>", 0}, "block name '" + in_.name + "' is not an identifier");
    if (in_.apiDefault > kApiMaxVersion)
      throw DeclError(Loc{"<command line>", 0}, "API version index " + std::to_string(in_.apiDefault) + " out of range");
    // The loader versions the public names of library blocks only.
    if (in_.content && in_.apiDefault >= 0)
      throw DeclError(Loc{"<command line>", 0}, "a content block takes no default API version");
    for (const SourceFile& f : in_.refs) load(f, true);
    for (const auto& [block, f] : in_.uses) {
      if (!isIdentifier(block) || block == in_.name)
        throw DeclError(Loc{f.path, 0}, "'" + block + "' is not another block's name");
      if (!in_.typed) throw DeclError(Loc{f.path, 0}, "only a typed block uses the handles of another block");
      load(f, true);
      files_.back()->block = block;
      files_.back()->typed = true;
    }
    for (const SourceFile& f : in_.decls) load(f, false);
    registerClasses();
    for (auto& c : classes_) resolveClass(*c);
    checkIndices();
    collectApiNumbers();
    emitAll();
    return std::move(out_);
  }

 private:
  // ---- loading and registration ----
  void load(const SourceFile& f, bool ref) {
    auto file = parseDeclFile(f.path, f.text);
    file->isRef = ref;
    // A reference's mark means nothing here; a file of a typed block is typed.
    if (ref) file->typed = false;
    if (!ref && in_.typed) file->typed = true;
    if (file->typed) anyTyped_ = true;
    files_.push_back(std::move(file));
  }

  void registerClasses() {
    for (auto& f : files_) {
      for (const Def& d : f->defs) {
        if (d.member && d.member->kind == Member::NsDecl) {
          namespaces_.push_back(NsInfo{d.member->name, nsDeclUri(*d.member, f->package), f->package, f.get()});
        }
        if (!d.cls) continue;
        auto info = std::make_unique<ClassInfo>();
        info->decl = d.cls;
        info->file = f.get();
        info->qname = d.cls->package.empty() ? d.cls->name : d.cls->package + "." + d.cls->name;
        if (byName_.count(info->qname))
          throw DeclError(d.cls->loc, "class " + info->qname + " is already declared at " + byName_[info->qname]->decl->loc.str());
        byName_[info->qname] = info.get();
        if (!f->isRef) {
          info->index = static_cast<int32_t>(blockClasses_.size());
          blockClasses_.push_back(info.get());
        }
        readNative(*info);
        classes_.push_back(std::move(info));
      }
    }
    nameClasses(blockClasses_, in_.name, true);
    // The classes of a block this one uses get the names that block's generator gave them.
    std::map<std::string, std::vector<ClassInfo*>> usedBlocks;
    for (auto& c : classes_) {
      if (!c->file->block.empty()) usedBlocks[c->file->block].push_back(c.get());
    }
    for (auto& [block, list] : usedBlocks) nameClasses(list, block, false);
  }

  // C++ names: a second class of the same simple name gets the block prefix.
  void nameClasses(const std::vector<ClassInfo*>& list, const std::string& block, bool own) {
    std::map<std::string, ClassInfo*> used;
    for (ClassInfo* c : list) {
      std::string n = cppIdent(c->decl->name);
      if (used.count(n)) {
        std::string p = block + "_" + n;
        if (own)
          out_.notes.push_back(c->decl->loc.str() + ": note: class " + c->qname + " is named " + p +
                               " in C++ (another class of this block is named " + n + ")");
        n = p;
        if (used.count(n)) throw DeclError(c->decl->loc, "no unique C++ name for class " + c->qname);
      }
      used[n] = c;
      c->cppName = n;
    }
  }

  std::string nsDeclUri(const Member& m, const std::string& package) const {
    if (!m.nsUri.empty()) return m.nsUri;
    return package.empty() ? m.name : package + ":" + m.name;
  }

  void readNative(ClassInfo& c) {
    const Meta* m = c.decl->findMeta("native");
    if (!m) return;
    c.isNative = true;
    NativeInfo& n = c.native;
    for (const MetaItem& i : m->items) {
      if (i.key == "cls") n.cls = i.value;
      else if (i.key == "instance") n.instance = i.value;
      else if (i.key == "header") n.header = i.value;
      else if (i.key == "classSize") n.classSize = i.value;
      else if (i.key == "classSlots") n.classSlots = i.value;
      else if (i.key == "instanceSize") n.instanceSize = i.value;
      else if (i.key == "instanceSlots") n.instanceSlots = i.value;
      else if (i.key == "classFlags") n.classFlags = i.value;
      else if (i.key == "noForeignSubclass") n.noForeignSubclass = i.value == "true" ? "1" : i.value;
      else if (i.key == "instanceFlag8") n.instanceFlag8 = i.value;
      else if (i.key == "family") n.family = i.value;
      else if (i.key == "gc" || i.key == "methods") continue;
      else throw DeclError(m->loc, "unknown key '" + i.key + "' in [native]");
    }
    if (n.classSize.empty()) n.classSize = n.cls.empty() ? "0" : "sizeof(" + qualifyCpp(n.cls) + ")";
    if (n.classSlots.empty()) n.classSlots = n.classSize;
    if (n.instanceSize.empty()) n.instanceSize = n.instance.empty() ? "0" : "sizeof(" + qualifyCpp(n.instance) + ")";
    if (n.instanceSlots.empty()) n.instanceSlots = n.instanceSize;
    if ((!n.cls.empty() || !n.instance.empty()) && n.header.empty() && in_.includes.empty() && !c.file->isRef)
      throw DeclError(m->loc, "[native] of " + c.decl->name + " names C++ types but no header");
    if (!n.family.empty() && !c.file->isRef && (n.instance.empty() || !isIdentifier(n.family)))
      throw DeclError(m->loc, "[native] family of " + c.decl->name + " needs an instance type, a C++ name and a library block");
  }

  // ---- name resolution ----
  ClassInfo* findClass(const std::string& name, FileDecl* ctx, const Loc& loc, bool mustExist = true) {
    if (name.find('.') != std::string::npos) {
      auto it = byName_.find(name);
      if (it != byName_.end()) return it->second;
      if (mustExist) throw DeclError(loc, "unknown type '" + name + "'");
      return nullptr;
    }
    std::vector<std::string> candidates;
    candidates.push_back(ctx->package.empty() ? name : ctx->package + "." + name);
    for (const std::string& imp : ctx->imports) {
      if (imp.size() > 2 && imp.compare(imp.size() - 2, 2, ".*") == 0) {
        candidates.push_back(imp.substr(0, imp.size() - 1) + name);
      } else {
        size_t dot = imp.find_last_of('.');
        if ((dot == std::string::npos ? imp : imp.substr(dot + 1)) == name) candidates.push_back(imp);
      }
    }
    candidates.push_back("__AS3__.vec." + name);
    candidates.push_back(name);
    ClassInfo* found = nullptr;
    for (const std::string& q : candidates) {
      auto it = byName_.find(q);
      if (it == byName_.end()) continue;
      if (q == candidates.front() && ctx->package.size()) return it->second;  // own package wins
      if (found && found != it->second && q != name)
        throw DeclError(loc, "type '" + name + "' is ambiguous: " + found->qname + " or " + it->second->qname);
      if (!found) found = it->second;
    }
    if (!found && mustExist) throw DeclError(loc, "unknown type '" + name + "'");
    return found;
  }

  void resolveClass(ClassInfo& c) {
    if (c.resolved) return;
    if (c.resolving) throw DeclError(c.decl->loc, "class " + c.qname + " extends itself");
    c.resolving = true;
    ClassDecl& d = *c.decl;
    if (d.base) {
      c.base = findClass(d.base->name, c.file, d.base->loc);
      if (c.base->decl->isInterface) throw DeclError(d.base->loc, c.qname + " cannot extend interface " + c.base->qname);
      if (c.base->decl->attrs.isFinal) throw DeclError(d.base->loc, c.qname + " cannot extend final class " + c.base->qname);
    } else if (!d.isInterface && c.qname != "Object") {
      c.base = findClass("Object", c.file, d.loc);
    }
    for (const TypeRef& t : d.interfaces) {
      ClassInfo* i = findClass(t.name, c.file, t.loc);
      if (!i->decl->isInterface) throw DeclError(t.loc, c.qname + " cannot implement class " + i->qname);
      c.interfaces.push_back(i);
    }
    if (c.base) resolveClass(*c.base);
    // Members: duplicates, and what only a valid declaration may carry.
    std::set<std::string> seen;
    for (const Member& m : d.members) {
      if (m.kind == Member::Ctor) {
        if (d.isInterface) throw DeclError(m.loc, "an interface has no constructor");
        if (m.attrs.isStatic) throw DeclError(m.loc, "a constructor cannot be static");
        if (!seen.insert("ctor").second) throw DeclError(m.loc, "duplicate constructor of " + d.name);
        continue;
      }
      if (m.hasMeta("Closure")) continue;
      if (d.isInterface && (m.kind == Member::Var || m.kind == Member::Const))
        throw DeclError(m.loc, "interface " + d.name + " can only contain methods");
      if (d.isInterface && m.attrs.isStatic) throw DeclError(m.loc, "interface members cannot be static");
      std::string ns = memberNsKey(c, m);
      std::string kind = m.kind == Member::Getter ? "get" : m.kind == Member::Setter ? "set" : "";
      std::string key = (m.attrs.isStatic ? "static " : "") + ns + "::" + m.name;
      bool clash = !seen.insert(key + "#" + kind).second;
      if (kind.empty()) clash = clash || seen.count(key + "#get") || seen.count(key + "#set");
      else clash = clash || seen.count(key + "#");
      if (clash) throw DeclError(m.loc, "duplicate member '" + m.name + "' in " + d.name);
    }
    c.resolving = false;
    c.resolved = true;
  }

  int32_t slotCount(ClassInfo& c) {
    if (c.slotCount >= 0) return c.slotCount;
    resolveClass(c);
    int32_t n = c.base ? slotCount(*c.base) : 0;
    for (const Member& m : c.decl->members) {
      if (!m.attrs.isStatic && (m.kind == Member::Var || m.kind == Member::Const)) ++n;
    }
    c.slotCount = n;
    return n;
  }

  // [ApiClass(N)]: the class's fixed number, one class per number.
  void collectApiNumbers() {
    std::map<long, const ClassInfo*> seen;
    for (ClassInfo* c : blockClasses_) {
      const Meta* m = c->decl->findMeta("ApiClass");
      if (!m) continue;
      char* end = nullptr;
      long number = m->items.size() == 1 ? std::strtol(m->items[0].value.c_str(), &end, 10) : -1;
      if (m->items.size() != 1 || *end || m->items[0].value.empty() || number < 0 || number > INT32_MAX)
        throw DeclError(m->loc, "[ApiClass] takes one number from 0");
      auto [it, fresh] = seen.emplace(number, c);
      if (!fresh)
        throw DeclError(m->loc, "classes " + it->second->qname + " and " + c->qname + " both have [ApiClass(" +
                                    std::to_string(number) + ")]");
      apiNumbers_.emplace_back(static_cast<int32_t>(number), c->index);
    }
  }

  void checkIndices() {
    for (ClassInfo* c : blockClasses_) {
      const Meta* m = c->decl->findMeta("Index");
      if (!m) continue;
      if (m->items.size() != 1) throw DeclError(m->loc, "[Index] takes one number");
      char* end = nullptr;
      long want = std::strtol(m->items[0].value.c_str(), &end, 10);
      if (*end || m->items[0].value.empty()) throw DeclError(m->loc, "[Index] takes one number");
      if (want != c->index)
        throw DeclError(m->loc, "class " + c->qname + " has index " + std::to_string(c->index) + ", [Index] says " +
                                    std::to_string(want));
    }
  }

  const NsInfo* findNamespace(const std::string& name, FileDecl* ctx, const ClassDecl* cls, const Loc& loc) {
    if (cls) {
      for (const Member& m : cls->members) {
        if (m.kind == Member::NsDecl && m.name == name) {
          classNs_.push_back(NsInfo{m.name, nsDeclUri(m, cls->package), cls->package, ctx});
          return &classNs_.back();
        }
      }
    }
    const NsInfo* found = nullptr;
    for (const NsInfo& n : namespaces_) {
      if (n.name != name) continue;
      if (n.file == ctx) return &n;
      if (found && found->uri != n.uri) {
        // Prefer the file's own package.
        if (n.package == ctx->package && found->package != ctx->package) found = &n;
        else if (!(found->package == ctx->package && n.package != ctx->package))
          throw DeclError(loc, "namespace '" + name + "' is ambiguous");
        continue;
      }
      if (!found) found = &n;
    }
    if (!found) throw DeclError(loc, "unknown namespace '" + name + "'");
    return found;
  }

  // The namespace (kind, uri) of a member name, as text for duplicate checks.
  std::string memberNsKey(ClassInfo& c, const Member& m) {
    auto [kind, uri] = memberNs(c.decl, c.file, m);
    return std::to_string(static_cast<int>(kind)) + ":" + uri;
  }

  std::pair<NsKind, std::string> memberNs(const ClassDecl* cls, FileDecl* file, const Member& m) {
    const Attrs& a = m.attrs;
    std::pair<NsKind, std::string> r;
    // Private names of package level belong to their file.
    std::string owner = cls ? (cls->package.empty() ? cls->name : cls->package + ":" + cls->name)
                            : (file->package.empty() ? file->scriptName : file->package + ":" + file->scriptName);
    if (cls && cls->isInterface) {
      r = {NsKind::Namespace, owner};
    } else if (!a.nsName.empty()) {
      r = {NsKind::Namespace, findNamespace(a.nsName, file, cls, m.loc)->uri};
    } else if (a.isPublic) {
      r = {NsKind::Package, cls ? "" : file->package};
    } else if (a.isPrivate) {
      r = {NsKind::Private, owner};
    } else if (a.isProtected) {
      if (!cls) throw DeclError(m.loc, "protected needs a class");
      r = {a.isStatic ? NsKind::StaticProtected : NsKind::Protected, owner};
    } else {
      r = {NsKind::PackageInternal, cls ? cls->package : file->package};
    }
    apiMark(m.meta, r.second, r.first == NsKind::Package);
    return r;
  }

  // Appends the version mark of an [API("number")] to `uri`; a public name
  // without one gets the block's default mark (--api), if any.
  void apiMark(const std::vector<Meta>& meta, std::string& uri, bool isPublic) {
    bool marked = false;
    for (const Meta& md : meta) {
      if (md.name != "API") continue;
      if (md.items.size() != 1) throw DeclError(md.loc, "[API] takes one version number");
      if (marked) throw DeclError(md.loc, "a name takes one [API] mark");
      char* end = nullptr;
      const std::string& text = md.items[0].value;
      long number = std::strtol(text.c_str(), &end, 10);
      int32_t index = (*end || text.empty() || number > 0x7FFFFFFF) ? -1 : apiVersionIndexOfNumber(static_cast<int32_t>(number));
      if (index < 0)
        throw DeclError(md.loc, "unknown API version number '" + text + "' (versions are " +
                                    std::to_string(kApiVersionNumberFirst) + ".." +
                                    std::to_string(kApiVersionNumberLast) + ")");
      appendUtf8(uri, kApiVersionMarkerFirst + static_cast<uint32_t>(index));
      marked = true;
    }
    if (!marked && isPublic && in_.apiDefault >= 0)
      appendUtf8(uri, kApiVersionMarkerFirst + static_cast<uint32_t>(in_.apiDefault));
  }

  uint32_t classNameMn(ClassInfo& c) {
    if (!c.nameMnSet) {
      std::string uri = c.decl->package;
      // Another block's class keeps its own marks; the default is this block's.
      apiMark(c.decl->meta, uri, c.decl->attrs.isPublic && !c.file->isRef);
      NsKind kind = (c.decl->attrs.isPublic) ? NsKind::Package : NsKind::PackageInternal;
      c.nameMn = w_.qname(w_.ns(kind, uri), w_.string(c.decl->name));
      c.nameMnSet = true;
    }
    return c.nameMn;
  }

  // Multiname index of a type (0 = any); `voidOk` for return types.
  uint32_t typeMn(const std::optional<TypeRef>& t, FileDecl* ctx, bool voidOk) {
    if (!t || t->isAny()) return 0;
    if (t->isVoid()) {
      if (!voidOk) throw DeclError(t->loc, "void is only a return type");
      return w_.qname(w_.ns(NsKind::Package, ""), w_.string("void"));
    }
    ClassInfo* c = findClass(t->name, ctx, t->loc);
    uint32_t base = classNameMn(*c);
    if (!t->param) return base;
    if (c->qname != "__AS3__.vec.Vector") throw DeclError(t->loc, "only Vector takes a type parameter");
    uint32_t param = typeMn(std::optional<TypeRef>(*t->param), ctx, false);
    return w_.typeName(base, param);
  }

  // ---- C++ types ----
  std::string builtinCpp(const std::string& qname) const {
    static const std::map<std::string, std::string> m = {
        {"int", "int32_t"},           {"uint", "uint32_t"},          {"Boolean", "bool"},
        {"Number", "double"},         {"float", "float"},            {"String", "::qz::String*"},
        {"Namespace", "::qz::Namespace*"}, {"Object", "::qz::ScriptValue"}};
    auto it = m.find(qname);
    return it == m.end() ? std::string() : it->second;
  }

  // The C++ instance type of a class: its own or its nearest native base's.
  std::string instanceCpp(ClassInfo* c, std::vector<std::string>* headers) {
    for (ClassInfo* k = c; k; k = k->base) {
      resolveClass(*k);
      if (!k->native.instance.empty()) {
        if (headers && !k->native.header.empty()) headers->push_back(k->native.header);
        return qualifyCpp(k->native.instance) + "*";
      }
    }
    return "::qz::ScriptObject*";
  }

  // The receiver of an instance method: a primitive class's value comes
  // unboxed, as a typed parameter would; Object's methods see any value.
  std::string instanceRecv(const ClassInfo& c, const std::string& inst) const {
    if (c.qname == "Object") return "::qz::ScriptValue";
    if (c.qname == "int" || c.qname == "uint" || c.qname == "Number" || c.qname == "float" || c.qname == "Boolean")
      return builtinCpp(c.qname);
    return inst;
  }

  std::string classCpp(ClassInfo* c, std::vector<std::string>* headers) {
    if (!c->native.cls.empty()) {
      if (headers && !c->native.header.empty()) headers->push_back(c->native.header);
      return qualifyCpp(c->native.cls) + "*";
    }
    return "::qz::ClassClosure*";
  }

  std::string cppType(const std::optional<TypeRef>& t, FileDecl* ctx, std::vector<std::string>* headers) {
    if (!t || t->isAny()) return "::qz::ScriptValue";
    if (t->isVoid()) return "void";
    ClassInfo* c = findClass(t->name, ctx, t->loc);
    if (t->param) return "::qz::ScriptObject*";
    std::string b = builtinCpp(c->qname);
    if (!b.empty()) return b;
    return instanceCpp(c, headers);
  }

  // Typed blocks: the handle type of a type that is a class of this block
  // (instances held as ScriptObject*), else "".
  // A class of a block this one uses has that block's handle, declared in
  // its header (added to `headers`).
  std::string handleType(const std::optional<TypeRef>& t, FileDecl* ctx, std::vector<std::string>* headers = nullptr) {
    if (!ctx || !ctx->typed || !t || t->isAny() || t->isVoid() || t->param) return "";
    ClassInfo* c = findClass(t->name, ctx, t->loc);
    if (!hasHandle(*c)) return "";
    if (headers && isForeign(*c)) headers->push_back(handleHeader(*c));
    return handleOf(*c);
  }
  // Every class of a typed file has a handle; one whose instances are of a
  // native type too (the handle then also gives that object).
  bool hasHandle(ClassInfo& c) {
    if (!c.file->typed || isValueClass(c)) return false;
    return true;
  }
  // The values of String, the number classes, Boolean, Namespace and Object are
  // not (or not only) script objects: such a class has no instance handle, its
  // bodies keep the receivers natives take, and its class handle's name hides no
  // C++ class (`as::StringClass` would hide `qz::StringClass` in every body).
  bool isValueClass(const ClassInfo& c) const { return !builtinCpp(c.qname).empty(); }
  std::string classHandleName(const ClassInfo& c) const { return c.cppName + (isValueClass(c) ? "_class" : "Class"); }
  static bool isForeign(const ClassInfo& c) { return !c.file->block.empty(); }
  const std::string& blockOf(const ClassInfo& c) const { return c.file->block.empty() ? in_.name : c.file->block; }
  std::string handleOf(const ClassInfo& c) const { return "::qz::abc_" + blockOf(c) + "::as::" + c.cppName; }
  // The handle as the block's own `as` names it.
  std::string handleRef(const ClassInfo& c) const { return isForeign(c) ? handleOf(c) : c.cppName; }
  std::string handleHeader(const ClassInfo& c) const { return blockOf(c) + "/" + c.cppName + ".h"; }
  // Natives keep their C++ types; compiled bodies and interface shapes take handles.
  bool takesHandles(MethodRec::Form form, const FileDecl* file) const {
    return file && file->typed && (form == MethodRec::Compiled || form == MethodRec::Abstract);
  }
  // The receiver `o` (a ScriptObject*) as the method's receiver type.
  static std::string receiverFrom(const std::string& recv, const std::string& o) {
    if (recv.rfind("::qz::abc_", 0) == 0) return recv + "(" + o + ", ::qz::HandleUnchecked{})";
    return "static_cast<" + recv + ">(" + o + ")";
  }

  // ---- constants ----
  Constant constant(const ConstVal& v, const std::optional<TypeRef>& type, FileDecl* ctx, const ClassDecl* cls) {
    std::string tq = "*";
    if (type && !type->isAny()) {
      if (type->isVoid()) throw DeclError(type->loc, "void is only a return type");
      tq = type->param ? "Vector" : findClass(type->name, ctx, type->loc)->qname;
    }
    auto bad = [&](const std::string& why) -> DeclError {
      return DeclError(v.loc, "constant does not fit type " + tq + (why.empty() ? "" : ": " + why));
    };
    bool anyType = tq == "*" || tq == "Object";
    switch (v.kind) {
      case ConstVal::None:
        return {};
      case ConstVal::Undefined:
        if (tq != "*") throw bad("undefined");
        return {0, ConstKind::Undefined};
      case ConstVal::Null:
        if (tq == "int" || tq == "uint" || tq == "Number" || tq == "Boolean" || tq == "float") throw bad("null");
        return {static_cast<uint32_t>(ConstKind::Null), ConstKind::Null};
      case ConstVal::True:
      case ConstVal::False:
        if (!(tq == "Boolean" || anyType)) throw bad("");
        return {static_cast<uint32_t>(v.kind == ConstVal::True ? ConstKind::True : ConstKind::False),
                v.kind == ConstVal::True ? ConstKind::True : ConstKind::False};
      case ConstVal::String:
        if (!(tq == "String" || anyType)) throw bad("");
        return {w_.string(v.text), ConstKind::Utf8};
      case ConstVal::NaN:
      case ConstVal::Infinity:
        if (!(tq == "Number" || anyType)) throw bad("");
        return {w_.doubleConst(v.number), ConstKind::Double};
      case ConstVal::Number: {
        bool fitsInt = v.integral && v.number >= -2147483648.0 && v.number <= 2147483647.0;
        if (tq == "int") {
          if (!(std::floor(v.number) == v.number && v.number >= -2147483648.0 && v.number <= 2147483647.0)) throw bad("");
          return {w_.intConst(static_cast<int32_t>(v.number)), ConstKind::Int};
        }
        if (tq == "uint") {
          if (!(std::floor(v.number) == v.number && v.number >= 0 && v.number <= 4294967295.0)) throw bad("");
          return {w_.uintConst(static_cast<uint32_t>(v.number)), ConstKind::UInt};
        }
        if (tq == "Number") return {w_.doubleConst(v.number), ConstKind::Double};
        if (anyType) {
          if (fitsInt) return {w_.intConst(static_cast<int32_t>(v.number)), ConstKind::Int};
          return {w_.doubleConst(v.number), ConstKind::Double};
        }
        throw bad("");
      }
      case ConstVal::Ident: {
        if (!(tq == "Namespace" || anyType)) throw bad("");
        const NsInfo* n = findNamespace(v.text, ctx, cls, v.loc);
        return {w_.ns(NsKind::Namespace, n->uri), ConstKind::Namespace};
      }
    }
    return {};
  }

  // ---- metadata ----
  std::vector<uint32_t> emitMeta(const std::vector<Meta>& meta) {
    std::vector<uint32_t> out;
    for (const Meta& m : meta) {
      collectConstants(m);
      if (kGeneratorMeta.count(m.name)) continue;
      MetadataDesc d;
      d.name = w_.string(m.name);
      for (const MetaItem& i : m.items) d.items.emplace_back(i.key.empty() ? 0 : w_.string(i.key), w_.string(i.value));
      out.push_back(w_.metadata(std::move(d)));
    }
    return out;
  }

  void collectConstants(const Meta& m) {
    if (m.name != "Strings" && m.name != "Names") return;
    bool names = m.name == "Names";
    for (const MetaItem& i : m.items) {
      std::string id = i.key.empty() ? i.value : i.key;
      if (!isIdentifier(id)) throw DeclError(m.loc, "[" + m.name + "] id '" + id + "' is not an identifier");
      uint32_t index;
      if (names) {
        size_t sep = i.value.rfind("::");
        std::string uri = sep == std::string::npos ? "" : i.value.substr(0, sep);
        std::string local = sep == std::string::npos ? i.value : i.value.substr(sep + 2);
        NsKind kind = NsKind::Package;
        if (isIdentifier(uri) && hasNamespace(uri)) {  // a declared namespace (AS3::push)
          uri = findNamespace(uri, currentFile_, nullptr, m.loc)->uri;
          kind = NsKind::Namespace;
        }
        index = w_.qname(w_.ns(kind, uri), w_.string(local));
      } else {
        index = w_.string(i.value);
      }
      auto& table = names ? names_ : strings_;
      auto it = table.find(id);
      if (it != table.end() && it->second.first != i.value)
        throw DeclError(m.loc, "[" + m.name + "] id '" + id + "' already names \"" + it->second.first + "\"");
      table[id] = {i.value, index};
    }
  }

  // ---- methods ----
  MethodRec& newMethod(MethodRec r) {
    r.index = static_cast<uint32_t>(methods_.size());
    if (r.form != MethodRec::Abstract) {
      auto [it, fresh] = fnNames_.emplace(r.fn, r.index);
      if (!fresh) {
        Loc loc = r.member ? r.member->loc : Loc{r.file->path, 0};
        throw DeclError(loc, "two methods map to the C++ function " + r.fn);
      }
    }
    methods_.push_back(std::move(r));
    return methods_.back();
  }

  // Builds the method info and its record for a declared function (or an implicit initialiser when m is null).
  uint32_t method(ClassInfo* c, FileDecl* file, const Member* m, const std::string& fn, MethodRec::Form form,
                  const std::string& recv, const std::string& abcName) {
    MethodDesc d;
    MethodRec r;
    r.form = form;
    r.fn = fn;
    r.recv = recv;
    r.cls = c;
    r.file = file;
    r.member = m;
    r.ret = "void";
    uint32_t locals = 1;
    if (m) {
      const ClassDecl* cd = c ? c->decl : nullptr;
      for (const Param& p : m->params) {
        if (p.rest) {
          d.flags |= kNeedRest;
          r.extra = true;
          // A typed body takes its rest parameter as the Array the script sees.
          if (file->typed && form == MethodRec::Compiled) r.restName = cppIdent(p.name) + "_";
          ++locals;
          continue;
        }
        d.paramTypes.push_back(typeMn(p.type, file, false));
        r.params.push_back(cppType(p.type, file, &r.headers));
        if (takesHandles(form, file) && !handleType(p.type, file).empty()) r.params.back() = handleType(p.type, file, &r.headers);
        r.paramNames.push_back(cppIdent(p.name) + "_");
        if (p.value.kind != ConstVal::None) d.options.push_back(constant(p.value, p.type, file, cd));
        ++locals;
      }
      if (m->kind != Member::Ctor) {
        // A setter's result is never used: without a declared type it returns void.
        std::optional<TypeRef> ret = m->type;
        if (!ret && m->kind == Member::Setter) {
          TypeRef v;
          v.name = "void";
          v.loc = m->loc;
          ret = v;
        }
        d.returnType = typeMn(ret, file, true);
        r.ret = cppType(ret, file, &r.headers);
        if (takesHandles(form, file) && !handleType(ret, file).empty()) r.ret = handleType(ret, file, &r.headers);
      }
      if (m->attrs.isNative) d.flags |= kNative;
      if (m->hasMeta("Arguments")) {
        if (r.extra) throw DeclError(m->loc, "[Arguments] and a rest parameter exclude each other");
        d.flags |= kNeedArguments;
        if (!r.extra) ++locals;
        r.extra = true;
      }
      for (const Meta& md : m->meta) {
        if (md.name == "Catch") r.handlers.push_back(handler(md, file));
        if (md.name == "Activation") {
          d.flags |= kNeedActivation;
          activation(md, file, r);
        }
      }
      if (form != MethodRec::Compiled && (!r.handlers.empty() || !r.activation.empty()))
        throw DeclError(m->loc, "[Catch] and [Activation] need a compiled method");
    }
    r.localCount = locals;
    // Compiled bodies of a typed block receive their object as its handle.
    if (file->typed && form == MethodRec::Compiled) {
      if (c && !c->decl->isInterface && !isValueClass(*c) && instanceCpp(c, nullptr) == recv) r.recv = handleOf(*c);
      if (!c && recv == "::qz::ScriptObject*") r.recv = "::qz::abc_" + in_.name + "::as::" + cppIdent(file->scriptName) + "_script";
    }
    if (!r.restName.empty()) r.entry = fn + "_entry";
    d.name = w_.string(abcName);
    uint32_t index = w_.method(std::move(d));
    MethodRec& rec = newMethod(std::move(r));
    if (rec.index != index) throw std::logic_error("method numbering out of step");
    return index;
  }

  static const Meta* findMeta(const std::vector<Meta>& meta, const std::string& name) {
    for (const Meta& m : meta) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }

  // [ReadsField("field")] on a compiled getter of a typed file: the getter returns that own instance field of
  // its class, of the same type; the block writes its body and its reader. [ReadsField(native="fn")] on a
  // native getter: fn, a ScriptValue(ScriptObject*) of the class's C++, reads what the native returns.
  void fieldGetter(MethodRec& r, const Meta& reads, const Member& m, const ClassDecl& d, FileDecl* file) {
    if (m.kind != Member::Getter || m.attrs.isStatic)
      throw DeclError(reads.loc, "[ReadsField] marks an instance getter");
    if (reads.items.size() != 1) throw DeclError(reads.loc, "[ReadsField] takes one field or native=\"function\"");
    const MetaItem& item = reads.items[0];
    if (r.form == MethodRec::Native) {
      if (item.key != "native" || item.value.empty())
        throw DeclError(reads.loc, "[ReadsField] on a native getter names its reader: native=\"function\"");
      r.fieldReader = qualifyCpp(item.value);
      return;
    }
    if (r.form != MethodRec::Compiled || !item.key.empty())
      throw DeclError(reads.loc, "[ReadsField] on a compiled getter names the field it returns");
    if (!file->typed) throw DeclError(reads.loc, "[ReadsField] on a compiled getter needs a typed file");
    const Member* field = nullptr;
    for (const Member& f : d.members) {
      if (f.name == item.value && (f.kind == Member::Var || f.kind == Member::Const) && !f.attrs.isStatic) field = &f;
    }
    if (!field) throw DeclError(reads.loc, "[ReadsField] '" + item.value + "' is no instance field of " + d.name);
    std::string got = field->type ? field->type->text() : "*", want = m.type ? m.type->text() : "*";
    if (got != want)
      throw DeclError(reads.loc, "[ReadsField] field '" + item.value + "' is " + got + ", the getter returns " + want);
    r.readsField = item.value;
  }

  Handler handler(const Meta& md, FileDecl* file) {
    Handler h{0, 1, 0, 0, 0};
    for (const MetaItem& i : md.items) {
      auto number = [&]() {
        char* end = nullptr;
        unsigned long v = std::strtoul(i.value.c_str(), &end, 10);
        if (*end || i.value.empty()) throw DeclError(md.loc, "[Catch] " + i.key + " must be a number");
        return static_cast<uint32_t>(v);
      };
      if (i.key == "from") h.from = number();
      else if (i.key == "to") h.to = number();
      else if (i.key == "target") h.target = number();
      else if (i.key == "type") {
        TypeRef t;
        t.name = i.value;
        t.loc = md.loc;
        h.type = i.value == "*" ? 0 : typeMn(std::optional<TypeRef>(t), file, false);
      } else if (i.key == "name") h.name = w_.qname(w_.ns(NsKind::Package, ""), w_.string(i.value));
      else throw DeclError(md.loc, "unknown key '" + i.key + "' in [Catch]");
    }
    if (h.from > h.to) throw DeclError(md.loc, "[Catch] from is after to");
    return h;
  }

  void activation(const Meta& md, FileDecl* file, MethodRec& r) {
    uint32_t id = 1;
    std::set<std::string> seen;
    for (const MetaItem& i : md.items) {
      std::string slotText = i.key.empty() ? i.value : i.key + ":" + i.value;
      size_t colon = slotText.find(':');
      std::string name = slotText.substr(0, colon);
      if (!isIdentifier(name)) throw DeclError(md.loc, "[Activation] slot '" + slotText + "' is not name:Type");
      if (!seen.insert(name).second) throw DeclError(md.loc, "duplicate activation slot '" + name + "'");
      std::optional<TypeRef> t;
      if (colon != std::string::npos) {
        TypeRef tr;
        tr.name = slotText.substr(colon + 1);
        tr.loc = md.loc;
        t = tr;
      }
      r.activation.push_back(Trait::slot(w_.qname(w_.ns(NsKind::Package, ""), w_.string(name)), id++, typeMn(t, file, false)));
      std::string type = cppType(t, file, &r.headers);
      std::string handle = handleType(t, file, &r.headers);
      r.activationSlots.emplace_back(name, handle.empty() ? type : handle);
    }
  }

  // ---- emission ----
  std::string memberSuffix(const Member& m, const ClassDecl* cd) {
    std::string n = cppIdent(m.name);
    std::string prefix = m.attrs.isStatic ? "static_" : "";
    if (m.hasMeta("Closure")) return "closure_" + n;
    if (m.kind == Member::Getter) return prefix + "get_" + n;
    if (m.kind == Member::Setter) return prefix + "set_" + n;
    (void)cd;
    // A method whose name reads like a generated one (set_x beside a setter
    // x) keeps its own function name apart.
    for (const char* reserved : {"get_", "set_", "static_", "closure_"}) {
      if (n.rfind(reserved, 0) == 0) return prefix + "method_" + n;
    }
    if (n == "ctor" || n == "cinit") return prefix + "method_" + n;
    return prefix + n;
  }

  // Function name of a member, resolving a clash with a namespace-qualified twin.
  std::string memberFn(const std::string& owner, const Member& m, const ClassDecl* cd) {
    std::string fn = owner + "_" + memberSuffix(m, cd);
    if (fnNames_.count(fn) && !m.attrs.nsName.empty()) fn = owner + "_" + cppIdent(m.attrs.nsName) + "_" + memberSuffix(m, cd);
    return fn;
  }

  void emitClass(ClassInfo& c) {
    ClassDecl& d = *c.decl;
    FileDecl* file = c.file;
    std::string own = c.cppName;
    std::string inst = instanceCpp(&c, nullptr);
    std::string klass = classCpp(&c, nullptr);
    bool iface = d.isInterface;
    bool content = in_.content;
    if (content && c.isNative) throw DeclError(d.loc, "a content block cannot declare native classes");

    // Instance initialiser, class initialiser, then members in source order.
    const Member* ctor = nullptr;
    for (const Member& m : d.members) {
      if (m.kind == Member::Ctor) ctor = &m;
    }
    MethodRec::Form ctorForm = iface ? MethodRec::Abstract
                               : (ctor && ctor->attrs.isNative) ? MethodRec::Native
                                                                 : MethodRec::Compiled;
    if (content && ctorForm == MethodRec::Native) throw DeclError(ctor->loc, "a content block cannot declare natives");
    uint32_t iinit = method(&c, file, ctor, own + "_ctor", ctorForm, inst, d.name);
    // A typed constructor's entry stores the declared field values before the
    // body runs. Object's constructor takes nothing and does nothing: the
    // implicit super() of a class extending it is the entry's too.
    if (file->typed && ctorForm == MethodRec::Compiled && !isValueClass(c)) {
      MethodRec& r = methods_[iinit];
      r.entry = own + "_ctor_entry";
      r.entryPre = "  " + own + "_::" + own + "_initFields(self);\n";
      if (!c.base || c.base->qname == "Object") r.entryPre += "  ::qz::AotBody(env).constructSuper(self);\n";
    }
    MethodRec* previous = &methods_[iinit];
    MethodRec::Form cinitForm = (!iface && d.hasMeta("ClassInit")) ? MethodRec::Compiled : MethodRec::GeneratedEmpty;
    uint32_t cinit = method(&c, file, nullptr, own + "_cinit", cinitForm, klass, d.name + "$cinit");

    InstanceDesc idesc;
    idesc.name = classNameMn(c);
    idesc.base = c.base ? classNameMn(*c.base) : 0;
    idesc.flags = static_cast<uint8_t>((d.attrs.isDynamic ? 0 : kSealed) | (d.attrs.isFinal ? kFinalClass : 0) |
                                       (iface ? kInterface : 0));
    if (!iface) idesc.protectedNs = w_.ns(NsKind::Protected, c.nsUri());
    for (ClassInfo* i : c.interfaces) idesc.interfaces.push_back(classNameMn(*i));
    idesc.init = iinit;
    ClassDesc cdesc;
    cdesc.init = cinit;

    uint32_t instanceSlot = c.base ? static_cast<uint32_t>(slotCount(*c.base)) : 0;
    uint32_t staticSlot = 0;
    std::vector<SlotDecl>& slots = classSlots_[&c];
    for (const Member& m : d.members) {
      if (m.kind == Member::Ctor) continue;
      bool isStatic = m.attrs.isStatic;
      std::vector<Trait>& traits = isStatic ? cdesc.traits : idesc.traits;
      if (m.hasMeta("Closure")) {
        if (m.kind != Member::Method) throw DeclError(m.loc, "[Closure] marks a plain function");
        uint32_t ci = method(&c, file, &m, own + "_closure_" + cppIdent(m.name), MethodRec::Compiled, "::qz::ScriptValue", m.name);
        previous = captureScope(methods_[ci], previous, m, file);
        continue;
      }
      auto [nsKind, uri] = memberNs(&d, file, m);
      uint32_t name = w_.qname(w_.ns(nsKind, uri), w_.string(m.name));
      std::vector<uint32_t> meta = emitMeta(m.meta);
      if (m.kind == Member::Var || m.kind == Member::Const || m.kind == Member::NsDecl) {
        uint32_t id = isStatic || m.kind == Member::NsDecl ? ++staticSlot : ++instanceSlot;
        Trait t;
        if (m.kind == Member::NsDecl) {
          TypeRef nt;
          nt.name = "Namespace";
          nt.loc = m.loc;
          uint32_t nsIndex = w_.ns(NsKind::Namespace, nsDeclUri(m, d.package));
          t = Trait::constant(name, id, typeMn(std::optional<TypeRef>(nt), file, false), {nsIndex, ConstKind::Namespace});
          ConstVal nsValue;
          nsValue.kind = ConstVal::Ident;
          nsValue.text = m.name;
          nsValue.loc = m.loc;
          slots.push_back(SlotDecl{cppIdent(m.name), id, "::qz::Namespace*", true, nsValue, nsIndex, {}});
          cdesc.traits.push_back(t);
          cdesc.traits.back().metadata = meta;
          continue;
        }
        Constant value = constant(m.value, m.type, file, &d);
        t = m.kind == Member::Var ? Trait::slot(name, id, typeMn(m.type, file, false), value)
                                  : Trait::constant(name, id, typeMn(m.type, file, false), value);
        t.metadata = meta;
        traits.push_back(t);
        std::vector<std::string> hdrs;
        slots.push_back(SlotDecl{cppIdent(m.name), id, cppType(m.type, file, &hdrs), isStatic, m.value,
                                 value.kind == ConstKind::Namespace ? value.index : 0, handleType(m.type, file, &hdrs)});
        slots.back().isConst = m.kind == Member::Const;
        for (auto& h : hdrs) slotHeaders_[&c].push_back(h);
        continue;
      }
      MethodRec::Form form = iface ? MethodRec::Abstract : m.attrs.isNative ? MethodRec::Native : MethodRec::Compiled;
      if (content && form == MethodRec::Native) throw DeclError(m.loc, "a content block cannot declare natives");
      uint32_t mi = method(&c, file, &m, memberFn(own, m, &d), form, isStatic ? klass : instanceRecv(c, inst), m.name);
      previous = &methods_[mi];
      if (const Meta* reads = findMeta(m.meta, "ReadsField")) fieldGetter(methods_[mi], *reads, m, d, file);
      uint8_t attrs = 0;
      if (m.attrs.isFinal || d.attrs.isFinal) attrs |= kFinal;
      if (m.attrs.isOverride) attrs |= kOverride;
      Trait t = m.kind == Member::Getter   ? Trait::getter(name, mi, attrs)
                : m.kind == Member::Setter ? Trait::setter(name, mi, attrs)
                                           : Trait::method(name, mi, attrs);
      t.metadata = meta;
      traits.push_back(t);
    }
    for (const Meta& m : d.meta) collectConstants(m);
    uint32_t index = w_.addClass(std::move(idesc), std::move(cdesc));
    if (static_cast<int32_t>(index) != c.index) throw std::logic_error("class numbering out of step");
  }

  // A [Closure] follows the function it is made in. In a typed block, when
  // that function declares an activation, the closure's body receives it
  // (its entry finds it as the closure's innermost scope); a closure made in
  // a catch block ([Closure(catch="e:Type")]) receives that block's scope
  // instead, whose type the function's exception table gives the runtime.
  // Returns the closure, the function the next closure is made in.
  MethodRec* captureScope(MethodRec& closure, MethodRec* madeIn, const Member& m, FileDecl* file) {
    const std::string* caught = nullptr;
    for (const Meta& md : m.meta) {
      if (md.name == "Closure" && md.find("catch")) caught = md.find("catch");
    }
    if (caught) {
      if (!file->typed || !madeIn) throw DeclError(m.loc, "a closure in a catch block needs a typed block and a function before it");
      if (!madeIn->activationSlots.empty())
        throw DeclError(m.loc, "a closure in a catch block of a function with an activation is not supported");
      size_t colon = caught->find(':');
      closure.catchVar = caught->substr(0, colon);
      if (!isIdentifier(closure.catchVar)) throw DeclError(m.loc, "[Closure] catch '" + *caught + "' is not name:Type");
      std::optional<TypeRef> t;
      if (colon != std::string::npos) {
        TypeRef tr;
        tr.name = caught->substr(colon + 1);
        tr.loc = m.loc;
        t = tr;
      }
      closure.catchCpp = cppType(t, file, &closure.headers);
      closure.catchName = w_.qname(w_.ns(NsKind::Package, ""), w_.string(closure.catchVar));
      closure.catchType = typeMn(t, file, false);
      madeIn->handlers.push_back(Handler{0, 1, 1, closure.catchType, closure.catchName});
      closure.scope = "::qz::abc_" + in_.name + "::as::" + closure.fn + "_catch";
      closure.entry = closure.fn + "_entry";
    } else if (file->typed && madeIn && !madeIn->activationSlots.empty()) {
      closure.scope = "::qz::abc_" + in_.name + "::as::" + madeIn->fn + "_activation";
      closure.entry = closure.fn + "_entry";
    }
    return &closure;
  }

  bool hasNamespace(const std::string& name) const {
    for (const NsInfo& n : namespaces_) {
      if (n.name == name) return true;
    }
    return false;
  }

  void emitFile(FileDecl& f) {
    currentFile_ = &f;
    ScriptDesc s;
    uint32_t slot = 0;
    std::string owner = cppIdent(f.scriptName);
    MethodRec* previous = nullptr;
    for (const Meta& m : f.looseMeta) collectConstants(m);
    for (const Def& d : f.defs) {
      if (d.cls) {
        ClassInfo& c = *byName_[d.cls->package.empty() ? d.cls->name : d.cls->package + "." + d.cls->name];
        emitClass(c);
        Trait t = Trait::classSlot(classNameMn(c), ++slot, static_cast<uint32_t>(c.index));
        classScriptSlot_[&c] = slot;
        t.metadata = emitMeta(d.cls->meta);
        s.traits.push_back(t);
        continue;
      }
      const Member& m = *d.member;
      if (m.kind == Member::Ctor) throw DeclError(m.loc, "a constructor outside a class");
      if (m.attrs.isStatic) throw DeclError(m.loc, "static outside a class");
      if (m.hasMeta("Closure")) {
        if (m.kind != Member::Method) throw DeclError(m.loc, "[Closure] marks a plain function");
        uint32_t ci = method(nullptr, &f, &m, owner + "_closure_" + cppIdent(m.name), MethodRec::Compiled, "::qz::ScriptValue", m.name);
        previous = captureScope(methods_[ci], previous, m, &f);
        continue;
      }
      auto [nsKind, uri] = memberNs(nullptr, &f, m);
      uint32_t name = w_.qname(w_.ns(nsKind, uri), w_.string(m.name));
      std::vector<uint32_t> meta = emitMeta(m.meta);
      if (m.kind == Member::NsDecl) {
        TypeRef nt;
        nt.name = "Namespace";
        nt.loc = m.loc;
        Trait t = Trait::constant(name, ++slot, typeMn(std::optional<TypeRef>(nt), &f, false),
                                  {w_.ns(NsKind::Namespace, nsDeclUri(m, f.package)), ConstKind::Namespace});
        t.metadata = meta;
        s.traits.push_back(t);
        scriptSlots_[&f].push_back(SlotDecl{cppIdent(m.name), slot, "::qz::Namespace*", false, {}, 0, {}});
        continue;
      }
      if (m.kind == Member::Var || m.kind == Member::Const) {
        Constant value = constant(m.value, m.type, &f, nullptr);
        uint32_t id = ++slot;
        Trait t = m.kind == Member::Var ? Trait::slot(name, id, typeMn(m.type, &f, false), value)
                                        : Trait::constant(name, id, typeMn(m.type, &f, false), value);
        t.metadata = meta;
        s.traits.push_back(t);
        std::vector<std::string> hdrs;
        scriptSlots_[&f].push_back(
            SlotDecl{cppIdent(m.name), id, cppType(m.type, &f, &hdrs), false, {}, 0, handleType(m.type, &f, &hdrs)});
        for (auto& h : hdrs) scriptHeaders_[&f].push_back(h);
        continue;
      }
      MethodRec::Form form = m.attrs.isNative ? MethodRec::Native : MethodRec::Compiled;
      if (in_.content && form == MethodRec::Native) throw DeclError(m.loc, "a content block cannot declare natives");
      uint32_t mi = method(nullptr, &f, &m, memberFn(owner, m, nullptr), form, "::qz::ScriptObject*", m.name);
      previous = &methods_[mi];
      Trait t = m.kind == Member::Getter   ? Trait::getter(name, mi)
                : m.kind == Member::Setter ? Trait::setter(name, mi)
                                           : Trait::method(name, mi);
      t.metadata = meta;
      s.traits.push_back(t);
    }
    // A typed block's script that only defines classes and functions gets its
    // initialiser from here: newclass of each class, over the global and the
    // bases' class objects. Its functions are traits of the global already,
    // and a variable's value may want more than its declared constant.
    bool classesOnly = f.typed && !f.ownScriptInit && !f.defs.empty();
    for (const Def& d : f.defs) classesOnly = classesOnly && (d.cls || d.member->isFunction());
    if (classesOnly) {
      std::string defs;
      for (const Def& d : f.defs) {
        if (!d.cls) continue;
        ClassInfo& c = *byName_[d.cls->package.empty() ? d.cls->name : d.cls->package + "." + d.cls->name];
        std::vector<std::string> bases;
        for (ClassInfo* k = c.base; k; k = k->base) bases.insert(bases.begin(), "::qz::PoolName{" + std::to_string(classNameMn(*k)) + "}");
        std::string list;
        for (const std::string& b : bases) list += (list.empty() ? "" : ", ") + b;
        defs += "  cx.defineClass(self, " + std::to_string(c.index) + ", ::qz::PoolName{" +
                std::to_string(classNameMn(c)) + "}, {" + list + "});\n";
      }
      scriptInits_[&f] = defs.empty() ? "" : "  ::qz::AotBody cx(env);\n" + defs;
    }
    s.init = method(nullptr, &f, nullptr, owner + "_init", classesOnly ? MethodRec::GeneratedEmpty : MethodRec::Compiled,
                    "::qz::ScriptObject*", "");
    w_.script(std::move(s));
  }

  void emitAll() {
    std::set<std::string> scriptNames;
    for (auto& f : files_) {
      if (f->isRef) continue;
      if (!isIdentifier(cppIdent(f->scriptName)) || !scriptNames.insert(f->scriptName).second)
        throw DeclError(Loc{f->path, 1}, "script name '" + f->scriptName + "' is not unique or not a C++ name");
      blockFiles_.push_back(f.get());
      if (f->hasPackage || !f->package.empty()) {
        if (std::find(packages_.begin(), packages_.end(), f->package) == packages_.end()) packages_.push_back(f->package);
      }
    }
    if (blockFiles_.empty()) throw DeclError(Loc{"<command line>", 0}, "a block needs at least one declaration file");
    for (FileDecl* f : blockFiles_) emitFile(*f);
    collectBodyLiterals();
    collectUsedClassNames();
    for (MethodRec& m : methods_) {
      if (m.form != MethodRec::Compiled && m.form != MethodRec::GeneratedEmpty) continue;
      BodyDesc b;
      b.method = m.index;
      b.maxStack = 1;
      b.localCount = m.localCount;
      b.initScopeDepth = 0;
      b.maxScopeDepth = 1;
      for (const Handler& h : m.handlers) b.exceptions.push_back({h.from, h.to, h.target, h.type, h.name});
      b.traits = m.activation;
      w_.body(std::move(b));
    }
    out_.abc = w_.finish();
    std::array<uint8_t, 20> digest = sha1(out_.abc.data(), out_.abc.size());
    digest_.assign(digest.begin(), digest.end());
    if (in_.content) {
      out_.stub.assign(4, 0);
      out_.stub.insert(out_.stub.end(), digest.begin(), digest.end());
      out_.files[in_.name + ".stub"] = std::string(out_.stub.begin(), out_.stub.end());
    }
    writeClassHeaders();
    writeFamilyForwarders();
    writeBlockHeader();
    writeBlockCpp();
  }

  // A family's classes ([native(family=F)]) share their method bodies, the static members of a class template
  // F<instance> defined in a body file, which includes "<block>/F.inc" inside the block's namespace after F.
  // That file gives F's members each class's method indices (FIds<instance>::suffix, the primary template
  // declared beside F) and defines every native form as one line calling F<instance>::suffix, the suffix
  // being the form's name without its class prefix. A method of the family is then written once.
  // In a typed file the family holds the natives only: handles, dispatch ids and literals belong to one block,
  // so its compiled bodies are the block's own typed functions (a body file included in each block's namespace
  // writes them once).
  void writeFamilyForwarders() {
    std::map<std::string, std::pair<std::string, std::string>> files;  // family -> ids, forwarders
    std::map<const ClassInfo*, std::string> ids;
    std::vector<const ClassInfo*> order;
    for (const MethodRec& m : methods_) {
      if (!m.cls || m.cls->native.family.empty()) continue;
      const std::string prefix = m.cls->cppName + "_";
      if (m.fn.rfind(prefix, 0) != 0) throw DeclError(Loc{m.file->path, 0}, "family method " + m.fn + " has no class prefix");
      const std::string suffix = m.fn.substr(prefix.size());
      const std::string& family = m.cls->native.family;
      const std::string instance = qualifyCpp(m.cls->native.instance);
      if (!ids.count(m.cls)) order.push_back(m.cls);
      ids[m.cls] += "  static constexpr int32_t " + suffix + " = " + constName(m) + ";\n";
      if (m.form != MethodRec::Compiled && m.form != MethodRec::Native) continue;
      if (m.form == MethodRec::Compiled && m.file->typed) continue;
      std::string call = family + "<" + instance + ">::" + suffix + "(self";
      for (const std::string& n : m.paramNames) call += ", " + n;
      if (m.extra) call += ", extra, extraCount";
      files[family].second += prototypeOf(m, true) + " { return " + call + ", env); }\n";
    }
    for (const ClassInfo* c : order) {
      files[c->native.family].first += "template <>\nstruct " + c->native.family + "Ids<" + qualifyCpp(c->native.instance) +
                                       "> {\n" + ids[c] + "};\n";
    }
    for (auto& [family, parts] : files) {
      out_.files[in_.name + "/" + family + ".inc"] =
          banner("the family " + family + " of block " + in_.name) + "\n" + parts.first + "\n" + parts.second;
    }
  }

  // ---- generated C++ ----
  std::string banner(const std::string& from) const {
    return "// Generated by qz_abcgen from " + from + "; do not edit.\n";
  }

  static std::string includes(std::vector<std::string> headers) {
    std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    std::string s;
    for (const std::string& h : headers) s += "#include \"" + h + "\"\n";
    return s;
  }

  // `cls`: the class whose header this is (null for a script's header).
  // Typed blocks: `full` gets the header bodies include, the declarations' header `stem.decl.h` and the
  // definitions of the handles' members (see writeHeaders).
  std::string headerFor(const std::string& owner, const std::string& from, const std::vector<MethodRec*>& methods,
                        const std::vector<SlotDecl>& slots, std::vector<std::string> headers, ClassInfo* cls,
                        FileDecl* file, const std::string& stem, std::string* full) {
    std::ostringstream o;
    o << "#pragma once\n" << banner(from) << "\n#include <cstdint>\n";
    bool handlers = false;
    for (MethodRec* m : methods) {
      if (!m->handlers.empty()) handlers = true;
      headers.insert(headers.end(), m->headers.begin(), m->headers.end());
    }
    // The instance initialiser of a class's own fields (the constructor runs it first).
    std::string initFields;
    if (cls && !cls->decl->isInterface) {
      InitNeeds needs;
      std::string body;
      for (const SlotDecl& s : slots) {
        if (s.isStatic) continue;
        std::string store = initStore(s, owner + "_", false, needs, s.value.loc);
        if (!store.empty()) body += "  " + store + "\n";
      }
      initFields = "inline void " + owner + "_initFields(" + instanceCpp(cls, nullptr) + " self) {\n" +
                   (body.empty() ? "  (void)self;\n" : body) + "}\n";
      if (needs.core) {
        headers.push_back("vm/core/VmCore.h");
        headers.push_back("vm/core/ValueConversions.h");
        headers.push_back("vm/object/ScriptObject.h");
      }
      if (needs.limits) o << "#include <limits>\n";
    }
    o << "\n";
    headers.insert(headers.end(), in_.includes.begin(), in_.includes.end());
    headers.push_back("vm/core/ScriptValue.h");
    headers.push_back("vm/core/VmFwd.h");
    if (!slots.empty()) headers.push_back("vm/exec/SlotAccess.h");
    if (handlers) headers.push_back("vm/exec/AotSupport.h");
    std::string defs;
    std::string typed = file->typed ? typedSection(owner, methods, slots, cls, file, headers, &defs) : std::string();
    std::vector<std::string> fullHeaders;
    if (file->typed) {
      o << "#include <atomic>\n";
      // The headers of this block's handles this one derives from or converts to: their declarations here, all of
      // them in the full header (bases and interfaces form no cycle).
      for (std::string& h : headers) {
        const ClassInfo* c = ownHandleHeader(h);
        if (!c) continue;
        fullHeaders.push_back(h);
        h = in_.name + "/" + c->cppName + ".decl.h";
      }
    }
    o << includes(headers) << "\nnamespace qz::abc_" << in_.name << " {\n\n";
    for (MethodRec* m : methods) {
      if (m->form == MethodRec::Abstract) {
        // An interface method has no C++ of its own; its type is the one callers cast the native form of the
        // implementation found by interface dispatch to. The implementing class is not known here, so the receiver
        // is a ScriptObject*.
        if (m->member && m->member->kind != Member::Ctor) {
          MethodRec shape = *m;
          shape.recv = "::qz::ScriptObject*";
          o << "using " << m->fn << "_fn = " << pointerTypeOf(shape) << ";\n";
        }
        continue;
      }
      o << prototypeOf(*m, true) << ";\n";
      if (!m->entry.empty()) o << prototypeOf(*m, true, false) << ";\n";
      o << "using " << m->fn << "_fn = " << pointerTypeOf(*m) << ";\n";
    }
    o << "\nnamespace " << owner << "_ {\n";
    for (const SlotDecl& s : slots) {
      std::string k = (s.isStatic ? "kStaticSlot_" : "kSlot_") + s.field;
      std::string acc = s.isStatic ? "static_" + s.field : s.field;
      o << "inline constexpr uint32_t " << k << " = " << (s.slotId - 1) << ";\n";
      o << "inline " << s.cppType << " get_" << acc << "(::qz::ScriptObject* self) { return ::qz::slotGet<"
        << s.cppType << ">(self, " << k << "); }\n";
      o << "inline void set_" << acc << "(::qz::ScriptObject* self, " << s.cppType << " v) { ::qz::slotSet<"
        << s.cppType << ">(self, " << k << ", v); }\n";
    }
    for (MethodRec* m : methods) {
      if (m->handlers.empty()) continue;
      o << "inline const ::qz::AotHandlerRecord kHandlers_" << m->fn << "[] = {\n";
      for (const Handler& h : m->handlers)
        o << "    {" << h.from << ", " << h.to << ", " << h.name << ", " << h.type << ", 0},\n";
      o << "};\ninline constexpr uint32_t kHandlerCount_" << m->fn << " = " << m->handlers.size() << ";\n";
    }
    o << initFields;
    o << "}  // namespace " << owner << "_\n\n}  // namespace qz::abc_" << in_.name << "\n";
    o << typed;
    if (file->typed) {
      // The definitions need the handles they take, answer or hold complete: their declarations' headers, which
      // include no definitions, so that no two headers include each other.
      std::string text = o.str() + defs;
      std::string prefix = "::qz::abc_" + in_.name + "::as::";
      for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t begin = at + prefix.size(), end = begin;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        std::string name = text.substr(begin, end - begin);
        for (ClassInfo* c : blockClasses_) {
          if (c->cppName == name && c != cls && c->file->typed) fullHeaders.push_back(in_.name + "/" + c->cppName + ".decl.h");
        }
      }
      fullHeaders.push_back(stem + ".decl.h");
      *full = "#pragma once\n" + banner(from) + "\n" + includes(fullHeaders) + "\nnamespace qz::abc_" + in_.name +
              "::as {\n\n" + defs + "\n}  // namespace qz::abc_" + in_.name + "::as\n";
    }
    return o.str();
  }

  // The class of this block whose handle header `h` is, or null.
  const ClassInfo* ownHandleHeader(const std::string& h) const {
    for (ClassInfo* c : blockClasses_) {
      if (c->file->typed && h == in_.name + "/" + c->cppName + ".h") return c;
    }
    return nullptr;
  }

  // A header and, in typed blocks, its declarations' header `stem.decl.h`: each compiles on its own.
  void writeHeader(const std::string& stem, const std::string& decls, const std::string& full, bool typed) {
    if (!typed) {
      out_.files[stem + ".h"] = decls;
      return;
    }
    out_.files[stem + ".decl.h"] = decls;
    out_.files[stem + ".h"] = full;
  }

  void writeClassHeaders() {
    for (ClassInfo* c : blockClasses_) {
      std::vector<MethodRec*> ms;
      for (MethodRec& m : methods_) {
        if (m.cls == c) ms.push_back(&m);
      }
      std::vector<std::string> headers = slotHeaders_[c];
      if (!c->native.header.empty()) headers.push_back(c->native.header);
      for (ClassInfo* k = c->base; k; k = k->base) {
        if (!k->native.instance.empty()) {
          if (!k->native.header.empty()) headers.push_back(k->native.header);
          break;
        }
      }
      std::string stem = in_.name + "/" + c->cppName, full;
      std::string decls = headerFor(c->cppName, c->file->path.substr(c->file->path.find_last_of('/') + 1), ms,
                                    classSlots_[c], headers, c, c->file, stem, &full);
      writeHeader(stem, decls, full, c->file->typed);
    }
    for (FileDecl* f : blockFiles_) {
      std::vector<MethodRec*> ms;
      for (MethodRec& m : methods_) {
        if (!m.cls && m.file == f) ms.push_back(&m);
      }
      std::string owner = cppIdent(f->scriptName) + "_script";
      std::string stem = in_.name + "/" + owner, full;
      std::string decls = headerFor(owner, f->path.substr(f->path.find_last_of('/') + 1), ms, scriptSlots_[f],
                                    scriptHeaders_[f], nullptr, f, stem, &full);
      writeHeader(stem, decls, full, f->typed);
    }
  }

  // ---- typed handles (README, "Typed bodies") ----
  struct DispatchMap {
    std::map<std::string, uint32_t> ids;  ///< member key -> dispatch id (a getter's; its setter's is one more)
    uint32_t count = 0;
  };

  // The key the runtime's bindings know a member by: its namespace and name
  // (a protected name matches the base's protected one).
  std::string dispatchKey(const ClassDecl* cd, FileDecl* file, const Member& m) {
    auto [kind, uri] = memberNs(cd, file, m);
    if (kind == NsKind::Protected || kind == NsKind::StaticProtected) return "protected::" + m.name;
    return std::to_string(static_cast<int>(kind)) + ":" + uri + "::" + m.name;
  }

  // Dispatch ids as the bindings give them: the base's first, then one per
  // new method and two per new accessor pair, in declaration order.
  static bool isDispatched(const Member& m) {
    return (m.kind == Member::Method || m.kind == Member::Getter || m.kind == Member::Setter) && !m.hasMeta("Closure");
  }
  void addDispatch(DispatchMap& d, const ClassDecl* cd, FileDecl* file, const Member& m) {
    if (!isDispatched(m)) return;
    std::string key = dispatchKey(cd, file, m);
    if (d.ids.count(key)) return;  // an override, or the second accessor of a pair
    d.ids[key] = d.count;
    d.count += m.kind == Member::Method ? 1 : 2;
  }
  const DispatchMap& instanceDispatch(ClassInfo& c) {
    auto it = instanceDispatch_.find(&c);
    if (it != instanceDispatch_.end()) return it->second;
    DispatchMap d = c.base ? instanceDispatch(*c.base) : DispatchMap{};
    for (const Member& m : c.decl->members) {
      if (!m.attrs.isStatic) addDispatch(d, c.decl, c.file, m);
    }
    return instanceDispatch_[&c] = d;
  }
  // Class objects' methods follow those of Class instances; null when the
  // block does not see the builtin declarations.
  const DispatchMap* classDispatch(ClassInfo& c) {
    auto it = classDispatch_.find(&c);
    if (it != classDispatch_.end()) return &it->second;
    auto cls = byName_.find("Class");
    if (cls == byName_.end()) return nullptr;
    DispatchMap d = instanceDispatch(*cls->second);
    for (const Member& m : c.decl->members) {
      if (m.attrs.isStatic) addDispatch(d, c.decl, c.file, m);
    }
    return &(classDispatch_[&c] = d);
  }
  // A script's global: Object's methods, then the file's functions.
  const DispatchMap* scriptDispatch(FileDecl& f) {
    auto it = scriptDispatch_.find(&f);
    if (it != scriptDispatch_.end()) return &it->second;
    auto object = byName_.find("Object");
    if (object == byName_.end()) return nullptr;
    DispatchMap d = instanceDispatch(*object->second);
    for (const Def& def : f.defs) {
      if (def.member) addDispatch(d, nullptr, &f, *def.member);
    }
    return &(scriptDispatch_[&f] = d);
  }

  // A handle member's C++ name: the ActionScript name, with `_` after C++
  // keywords, the names the handles use themselves and the C library's
  // macros that look like names (a member `errno` would expand).
  static std::string handleMember(const std::string& name) {
    static const std::set<std::string> reserved = {
        "raw", "value", "ref", "make", "of", "cast", "constructSuper", "captured", "kName", "kClassIndex", "p_",
        "errno", "assert", "stdin", "stdout", "stderr", "NULL", "EOF", "BIG_ENDIAN", "LITTLE_ENDIAN", "PDP_ENDIAN",
        "BYTE_ORDER",
        "alignas", "alignof", "and", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
        "class", "compl", "concept", "const", "consteval", "constexpr", "constinit", "continue", "decltype",
        "default", "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
        "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
        "operator", "or", "private", "protected", "public", "register", "requires", "return", "short", "signed",
        "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typeid",
        "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor"};
    std::string n = cppIdent(name);
    return reserved.count(n) ? n + "_" : n;
  }

  // C++ default argument for a declared default, or "" when C++ cannot say it.
  static std::string cppDefault(const ConstVal& v, const std::string& t) {
    switch (v.kind) {
      case ConstVal::Number:
        if (t == "int32_t") return std::to_string(static_cast<int64_t>(v.number));
        if (t == "uint32_t") return std::to_string(static_cast<uint64_t>(v.number)) + "u";
        if (t == "double") return cppDouble(v.number);
        return "";
      case ConstVal::True:
      case ConstVal::False:
        if (t == "bool") return v.kind == ConstVal::True ? "true" : "false";
        if (t == "::qz::ScriptValue") return v.kind == ConstVal::True ? "::qz::kTrueValue" : "::qz::kFalseValue";
        return "";
      case ConstVal::Null:
        if (t == "::qz::ScriptValue") return "::qz::kNullObjectValue";
        return t.back() == '*' ? "nullptr" : "";
      case ConstVal::Undefined:
        return t == "::qz::ScriptValue" ? "::qz::kUndefinedValue" : "";
      default:
        return "";
    }
  }

  // Declared parameters as C++ (`withDefaults`: the trailing defaults C++ can say; none before the extra
  // arguments, which follow the declared ones).
  std::string paramList(const MethodRec& m, bool withDefaults, bool leadingComma) {
    std::vector<std::string> defaults(m.params.size());
    if (withDefaults && m.member && !m.extra) {
      std::vector<const Param*> declared;
      for (const Param& p : m.member->params) {
        if (!p.rest) declared.push_back(&p);
      }
      for (size_t i = m.params.size(); i-- > 0;) {
        std::string d = i < declared.size() ? cppDefault(declared[i]->value, m.params[i]) : "";
        if (d.empty()) break;
        defaults[i] = " = " + d;
      }
    }
    std::string out;
    for (size_t i = 0; i < m.params.size(); ++i) {
      if (i || leadingComma) out += ", ";
      out += m.params[i] + " " + m.paramNames[i] + defaults[i];
    }
    if (m.extra) out += std::string(m.params.empty() && !leadingComma ? "" : ", ") + "const ::qz::ScriptValue* extra, uint32_t extraCount";
    return out;
  }
  // The interfaces of this block `c` implements (or, for an interface, extends), with those they extend, once each.
  std::vector<ClassInfo*> blockInterfacesOf(ClassInfo& c) {
    std::vector<ClassInfo*> out;
    std::vector<ClassInfo*> work(c.interfaces.rbegin(), c.interfaces.rend());
    while (!work.empty()) {
      ClassInfo* i = work.back();
      work.pop_back();
      if (!hasHandle(*i) || std::find(out.begin(), out.end(), i) != out.end()) continue;
      resolveClass(*i);
      out.push_back(i);
      work.insert(work.end(), i->interfaces.rbegin(), i->interfaces.rend());
    }
    return out;
  }
  // The declared parameters' names, as a call's arguments.
  static std::string argNames(const MethodRec& m) {
    std::string out;
    for (const std::string& a : m.paramNames) out += (out.empty() ? "" : ", ") + a;
    if (m.extra) out += std::string(out.empty() ? "" : ", ") + "extra, extraCount";
    return out;
  }
  static std::string argList(const MethodRec& m) {
    std::string out;
    for (const std::string& n : m.paramNames) out += n + ", ";
    if (m.extra) out += "extra, extraCount, ";
    return out;
  }

  // The C++ of the typed handles of a class, an interface or a script.
  std::string typedSection(const std::string& owner, const std::vector<MethodRec*>& methods,
                           const std::vector<SlotDecl>& slots, ClassInfo* cls, FileDecl* file,
                           std::vector<std::string>& headers, std::string* defsOut) {
    const std::string& n = in_.name;
    headers.push_back("vm/exec/AotBody.h");
    headers.push_back(n + (in_.leanClassHeaders ? "_handles.h" : "_block.h"));
    std::ostringstream lay, decl, defs, instanceIds, staticIds;
    auto layout = [&](const std::string& name, const std::string& package, const std::string& cname, uint32_t first,
                      uint32_t count) {
      lay << "inline ::std::atomic<uintptr_t> kOffsets" << name << "[" << std::max<uint32_t>(count, 1) << "] = {};\n"
          << "inline constexpr ::qz::TypedLayout kLayout" << name << "{" << package << ", " << cname << ", " << first << ", "
          << count << ", kOffsets" << name << "};\n";
    };
    auto accessors = [&](std::ostringstream& o, const std::string& st, const std::string& layoutName,
                         const std::string& field, const std::string& type, uint32_t own,
                         const std::string& handle = "") {
      std::string f = handleMember(field);
      if (!handle.empty()) {
        // A field of a block class: its handle, checked on the way out in checked builds.
        o << "  " << handle << " " << f << "() const;\n  " << handle << " " << f << "(" << handle << " v) const;\n";
        defs << "inline " << handle << " " << st << "::" << f << "() const { return " << handle
             << "(::qz::typedGet<::qz::ScriptObject*>(ref(), " << owner << "_::kLayout" << layoutName << ", " << own
             << ")); }\ninline " << handle << " " << st << "::" << f << "(" << handle << " v) const { ::qz::typedSet<"
             << "::qz::ScriptObject*>(ref(), " << owner << "_::kLayout" << layoutName << ", " << own
             << ", v);\n  return v;\n}\n";
        return;
      }
      // The setter answers the value stored, as an assignment does.
      o << "  " << type << " " << f << "() const { return ::qz::typedGet<" << type << ">(ref(), " << owner << "_::kLayout"
        << layoutName << ", " << own << "); }\n";
      o << "  " << type << " " << f << "(" << type << " v) const {\n    ::qz::typedSet<" << type << ">(ref(), " << owner
        << "_::kLayout" << layoutName << ", " << own << ", v);\n    return v;\n  }\n";
    };
    // One method as a member of handle `h`: declared in the struct, defined after it.
    auto method = [&](std::ostringstream& o, const std::string& h, const MethodRec& m, const DispatchMap& d,
                      const ClassDecl* cd, bool isStatic, bool bindStatically) {
      const Member& mem = *m.member;
      auto id = d.ids.find(dispatchKey(cd, file, mem));
      if (id == d.ids.end()) throw std::logic_error("no dispatch id for " + m.fn);
      uint32_t disp = id->second + (mem.kind == Member::Setter ? 1 : 0);
      std::string name = handleMember(mem.name);
      (isStatic && cls ? staticIds : instanceIds) << "    {" << cppStringLiteral(mem.name) << ", "
          << (mem.kind == Member::Setter ? 1 : 0) << ", " << disp << "},\n";
      std::string self = receiverFrom(m.recv, "o");
      o << "  " << m.ret << " " << name << "(" << paramList(m, true, false) << ") const;\n";
      // The environment, the stack's check and the call in one routine whose common path is a tail call.
      std::string args = self + ", " + argList(m);
      args.resize(args.size() - 2);
      defs << "inline " << m.ret << " " << h << "::" << name << "(" << paramList(m, false, false) << ") const {\n"
           << "  ::qz::ScriptObject* o = ref();\n";
      if (bindStatically) {
        defs << "  return ::qz::typedCallWith(&" << nativeFnOf(m) << ", o, " << disp << ", " << args << ");\n}\n";
      } else {
        defs << "  return ::qz::typedCall<" << m.fn << "_fn>(o, " << disp << ", " << args << ");\n}\n";
      }
      if (!m.restName.empty()) {
        // The rest arguments as C++ values, boxed left to right.
        MethodRec fixed = m;
        fixed.extra = false;
        std::string args;
        for (const std::string& a : m.paramNames) args += a + ", ";
        // Defined after the struct too: a parameter may be a handle the struct's header only declares.
        o << "  template <class... Rest>\n  " << m.ret << " " << name << "(::qz::AotBody& cx"
          << paramList(fixed, false, true) << ", const Rest&... rest) const;\n";
        defs << "template <class... Rest>\ninline " << m.ret << " " << h << "::" << name << "(::qz::AotBody& cx"
             << paramList(fixed, false, true) << ", const Rest&... rest) const {\n"
             << "  ::qz::ScriptValue extra[] = {cx.box(rest)..., ::qz::kUndefinedValue};\n  return " << name << "("
             << args << "extra, static_cast<uint32_t>(sizeof...(Rest)));\n}\n";
      }
      if (isStatic || !cls) return;
      // super.m(...) from a method of a subclass (env: that method's).
      o << "  " << m.ret << " super_" << cppIdent(mem.name) << "(::qz::MethodEnv* env" << paramList(m, true, true)
        << ") const;\n";
      defs << "inline " << m.ret << " " << h << "::super_" << cppIdent(mem.name) << "(::qz::MethodEnv* env"
           << paramList(m, false, true) << ") const {\n  ::qz::ScriptObject* o = ref();\n"
           << "  ::qz::MethodEnv* e = ::qz::typedSuperMethodEnv(env, " << disp << ");\n"
           << "  return ::qz::typedNativeForm<" << m.fn << "_fn>(e)(" << self << ", " << argList(m) << "e);\n}\n";
    };
    // `check`: the routine checked builds run on each wrap of a raw pointer (null: none).
    auto handleHead = [&](std::ostringstream& o, const std::string& h, const std::string& base, const char* check,
                          const std::string& layoutRef) {
      o << "  " << h << "() = default;\n  " << h << "(decltype(nullptr)) {}\n  explicit " << h
        << "(::qz::ScriptObject* o) : " << base
        << "(o, ::qz::HandleUnchecked{}) {";
      if (check) o << "\n#if QZ_TYPED_CHECKS\n    ::qz::" << check << "(o, " << layoutRef << ");\n#endif\n  ";
      o << "}\n  " << h << "(::qz::ScriptObject* o, ::qz::HandleUnchecked u) : " << base << "(o, u) {}\n";
    };
    // Activations of the methods of this header.
    for (const MethodRec* m : methods) {
      if (m->activationSlots.empty()) continue;
      std::string a = m->fn + "_activation";
      layout("_" + a, "nullptr", "nullptr", 0, static_cast<uint32_t>(m->activationSlots.size()));
      decl << "/// The activation of " << m->fn << ".\nstruct " << a << " : ::qz::ActivationHandle {\n";
      handleHead(decl, a, "::qz::ActivationHandle", nullptr, "");
      std::string params, stores;
      for (const auto& [slot, type] : m->activationSlots) {
        params += ", " + type + " " + cppIdent(slot) + "_";
        stores += " s." + handleMember(slot) + "(" + cppIdent(slot) + "_);";
      }
      decl << "  static " << a << " make(::qz::EnvOf env) { return " << a << "(::qz::aotNewActivation(env)); }\n"
           << "  /// A new activation with its slots set, in declared order.\n"
           << "  static " << a << " make(::qz::EnvOf env" << params << ");\n"
           << "  /// In a closure made over it: the closure's innermost scope.\n"
           << "  static " << a << " captured(::qz::MethodEnv* env) { return " << a
           << "(::qz::typedCapturedScope(env)); }\n";
      // Defined after the struct: a slot's handle may be of a class whose header includes this one.
      defs << "inline " << a << " " << a << "::make(::qz::EnvOf env" << params << ") {\n  " << a << " s = make(env);"
           << stores << "\n  return s;\n}\n";
      for (uint32_t i = 0; i < m->activationSlots.size(); ++i) {
        const auto& [slot, type] = m->activationSlots[i];
        bool isHandle = type.rfind("::qz::abc_", 0) == 0;
        accessors(decl, a, "_" + a, slot, isHandle ? "::qz::ScriptObject*" : type, i, isHandle ? type : "");
      }
      decl << "};\n";
    }
    // Catch scopes of the closures of this header.
    for (const MethodRec* m : methods) {
      if (m->catchVar.empty()) continue;
      std::string a = m->fn + "_catch";
      layout("_" + a, "nullptr", "nullptr", 0, 1);
      decl << "/// The scope of the catch block " << m->fn << " is made in: the caught value as `" << m->catchVar
           << "`.\nstruct " << a << " : ::qz::ActivationHandle {\n";
      handleHead(decl, a, "::qz::ActivationHandle", nullptr, "");
      decl << "  /// The scope of a catch block that caught `caught`.\n  static " << a
           << " make(::qz::AotBody& cx, ::qz::ScriptValue caught) {\n    return " << a
           << "(cx.catchScope(::qz::PoolName{" << m->catchName << "}, ::qz::PoolName{" << m->catchType
           << "}, caught));\n  }\n  static " << a << " captured(::qz::MethodEnv* env) { return " << a
           << "(::qz::typedCapturedScope(env)); }\n";
      accessors(decl, a, "_" + a, m->catchVar, m->catchCpp, 0);
      decl << "};\n";
    }
    if (cls && cls->decl->isInterface) {
      std::string h = cls->cppName;
      layout("", cppStringLiteral(cls->decl->package), cppStringLiteral(cls->decl->name), 0, 0);
      decl << "/// A value known to implement " << cls->qname << ": calls go by interface dispatch.\nstruct " << h
           << " : ::qz::ObjectHandle {\n  static constexpr ::qz::PoolName kName{" << classNameMn(*cls) << "};\n"
           << "  static constexpr ::qz::AotAbcInfo* kRecord = &qz_aot_" << n << "_record;\n";
      handleHead(decl, h, "::qz::ObjectHandle", "typedCheckInterface", owner + "_::kLayout");
      // The interfaces this one extends: a conversion to each, and their methods by forwarding.
      std::set<std::string> declared;
      for (const MethodRec* m : methods) {
        if (m->member && isDispatched(*m->member)) declared.insert(handleMember(m->member->name));
      }
      for (ClassInfo* super : blockInterfacesOf(*cls)) {
        if (super == cls) continue;
        headers.push_back(handleHeader(*super));
        decl << "  operator " << handleRef(*super) << "() const { return " << handleRef(*super)
             << "(p_, ::qz::HandleUnchecked{}); }\n";
        // An interface of another block: its methods through that conversion.
        if (isForeign(*super)) continue;
        for (const MethodRec& m : methods_) {
          if (m.cls != super || !m.member || !isDispatched(*m.member)) continue;
          std::string name = handleMember(m.member->name);
          if (!declared.insert(name + (m.member->kind == Member::Setter ? "=" : "")).second) continue;
          MethodRec shape = m;
          shape.recv = "::qz::ScriptObject*";
          decl << "  " << shape.ret << " " << name << "(" << paramList(shape, true, false) << ") const { return "
               << super->cppName << "(p_, ::qz::HandleUnchecked{})." << name << "(" << argNames(shape) << "); }\n";
        }
      }
      for (const MethodRec* m : methods) {
        if (!m->member || !isDispatched(*m->member)) continue;
        MethodRec shape = *m;
        shape.recv = "::qz::ScriptObject*";
        std::string name = handleMember(m->member->name);
        decl << "  " << shape.ret << " " << name << "(" << paramList(shape, true, false) << ") const;\n";
        defs << "inline " << shape.ret << " " << h << "::" << name << "(" << paramList(shape, false, false)
             << ") const {\n  ::qz::ScriptObject* o = ref();\n  ::qz::MethodEnv* e = ::qz::typedInterfaceEnv(o, &qz_aot_"
             << n << "_record, kMethod_" << m->fn << ");\n  return ::qz::typedNativeForm<" << m->fn << "_fn>(e)(o, "
             << argList(shape) << "e);\n}\n";
        dispatchedConsts_.insert(m->fn);
      }
      decl << "};\n";
    } else if (cls) {
      ClassDecl& cd = *cls->decl;
      std::string h = cls->cppName;
      ClassInfo* base = cls->base && hasHandle(*cls->base) ? cls->base : nullptr;
      if (base) headers.push_back(handleHeader(*base));
      uint32_t first = cls->base ? static_cast<uint32_t>(slotCount(*cls->base)) : 0;
      uint32_t own = static_cast<uint32_t>(slotCount(*cls)) - first;
      uint32_t statics = 0;
      for (const SlotDecl& sd : slots) {
        if (sd.isStatic) statics = std::max(statics, sd.slotId);
      }
      layout("", cppStringLiteral(cd.package), cppStringLiteral(cd.name), first, own);
      layout("Static", "nullptr", "nullptr", 0, statics);
      bool anyStatic = false;
      for (const MethodRec* m : methods) {
        if (m->member && isDispatched(*m->member) && m->member->attrs.isStatic) anyStatic = true;
      }
      std::string baseHandle = base ? handleRef(*base) : "::qz::ObjectHandle";
      // A class whose values are primitives has its class handle only.
      if (!isValueClass(*cls)) {
        decl << "/// An instance of " << cls->qname << " (or null).\nstruct " << h << " : " << baseHandle << " {\n"
             << "  static constexpr ::qz::PoolName kName{" << classNameMn(*cls) << "};\n"
             << "  static constexpr ::qz::AotAbcInfo* kRecord = &qz_aot_" << n << "_record;\n"
             << "  static constexpr int32_t kClassIndex = " << cls->index << ";\n";
        handleHead(decl, h, baseHandle, "typedCheckClass", owner + "_::kLayout");
        // Instances of a native type: the handle gives that object too, for the C++ its bodies call.
        std::string native = instanceCpp(cls, nullptr);
        if (native != "::qz::ScriptObject*") {
          decl << "  /// The native object (null allowed).\n  operator " << native << "() const { return static_cast<" << native
               << ">(p_); }\n  /// The native object; TypeError 1009 when null.\n  " << native
               << " operator->() const { return static_cast<" << native << ">(ref()); }\n";
        }
        decl << "  /// The value as " << h << ": TypeError 1034 unless null or one.\n  template <class Cx>\n  static " << h
             << " cast(Cx& cx, ::qz::ScriptValue v) {\n    return cx.template coerceTo<" << h << ">(v);\n  }\n";
        std::set<std::string> instanceNames;
        for (const SlotDecl& sd : slots) {
          if (sd.isStatic) continue;
          accessors(decl, h, "", sd.field, sd.cppType, sd.slotId - 1 - first, sd.handle);
          instanceNames.insert(handleMember(sd.field));
        }
        for (const MethodRec* m : methods) {
          if (m->member) instanceNames.insert(handleMember(m->member->name));
        }
        // A static constant of a primitive type with a literal value reads as C.NAME
        // without touching the class object.
        for (const SlotDecl& sd : slots) {
          std::string v = sd.isStatic && sd.isConst ? cppDefault(sd.value, sd.cppType) : "";
          if (v.empty() || sd.cppType == "::qz::ScriptValue" || sd.cppType.back() == '*') continue;
          double d = sd.value.number;
          if (sd.cppType == "int32_t" && !(d == static_cast<int32_t>(d))) continue;
          if (sd.cppType == "uint32_t" && !(d >= 0 && d == static_cast<uint32_t>(d))) continue;
          if (instanceNames.count(handleMember(sd.field))) continue;
          decl << "  static constexpr " << sd.cppType << " " << handleMember(sd.field) << " = " << v << ";\n";
        }
        const DispatchMap& inst = instanceDispatch(*cls);
        for (const MethodRec* m : methods) {
          if (!m->member) continue;
          if (m->member->kind == Member::Ctor) continue;
          if (!isDispatched(*m->member)) continue;
          if (m->member->attrs.isStatic) continue;
          // A final or private method is the one its dispatch id holds in every subclass: called directly.
          method(decl, h, *m, inst, &cd, false, m->member->attrs.isFinal || m->member->attrs.isPrivate || cd.attrs.isFinal);
        }
        // Construction: new C(...) through the class, and C's constructor as a subclass's super(...).
        const MethodRec* ctor = nullptr;
        for (const MethodRec* m : methods) {
          if (m->fn == h + "_ctor") ctor = m;
        }
        if (ctor) {
          size_t required = 0;
          if (ctor->member) {
            for (const Param& p : ctor->member->params) {
              if (!p.rest && p.value.kind == ConstVal::None) ++required;
            }
          }
          for (size_t k = required; k <= ctor->params.size(); ++k) {
            MethodRec part = *ctor;
            part.params.resize(k);
            part.paramNames.resize(k);
            part.extra = false;
            std::string args;
            for (const std::string& a : part.paramNames) args += ", " + a;
            // Declared here, defined with the members: a parameter may be a handle this header only names.
            decl << "  /// new " << cd.name << "(...)\n  template <class Cx>\n  static " << h << " make(Cx& cx"
                 << paramList(part, false, true) << ");\n";
            defs << "template <class Cx>\ninline " << h << " " << h << "::make(Cx& cx" << paramList(part, false, true)
                 << ") {\n  return " << h << "(::qz::valueObject(cx.construct(cx.template lexClass<" << h << ">()"
                 << args << ")));\n}\n";
          }
          decl << "  /// super(...) in the constructor of a subclass (env: that constructor's).\n"
               << "  static void constructSuper(::qz::MethodEnv* env, ::qz::ScriptObject* self"
               << paramList(*ctor, true, true) << ");\n";
          defs << "inline void " << h << "::constructSuper(::qz::MethodEnv* env, ::qz::ScriptObject* self"
               << paramList(*ctor, false, true) << ") {\n  " << nativeFnOf(*ctor) << "(" << receiverFrom(ctor->recv, "self")
               << ", " << argList(*ctor) << "::qz::typedSuperInitEnv(env));\n}\n";
        }
        // The handles of the interfaces the class implements, and those they extend.
        for (ClassInfo* i : blockInterfacesOf(*cls)) {
          headers.push_back(handleHeader(*i));
          decl << "  operator " << handleRef(*i) << "() const { return " << handleRef(*i) << "(p_, ::qz::HandleUnchecked{}); }\n";
        }
        decl << "};\n";
      }
      // The class object.
      std::string k = classHandleName(*cls);
      if (byName_.count(cd.package.empty() ? k : cd.package + "." + k))
        throw DeclError(cd.loc, "the class object handle " + k + " would share its name with a class");
      decl << "/// The class object of " << cls->qname << ".\nstruct " << k << " : ::qz::ObjectHandle {\n";
      // With no instance handle, the class handle names the class for the frame's lookups itself.
      std::string named = h;
      if (isValueClass(*cls)) {
        named = k;
        decl << "  static constexpr ::qz::PoolName kName{" << classNameMn(*cls) << "};\n"
             << "  static constexpr ::qz::AotAbcInfo* kRecord = &qz_aot_" << n << "_record;\n";
      }
      handleHead(decl, k, "::qz::ObjectHandle", "typedCheckClassObject", owner + "_::kLayout");
      std::string klass = classCpp(cls, nullptr);
      if (klass != "::qz::ClassClosure*") {
        decl << "  /// The native class object (null allowed).\n  operator " << klass << "() const { return static_cast<"
             << klass << ">(p_); }\n  " << klass << " operator->() const { return static_cast<" << klass
             << ">(ref()); }\n";
      }
      // The class object is a slot of the global of the script defining it: the
      // block's definition cell finds that global once, the slot's offset is
      // learnt once; no name is looked up.
      layout("Script", "nullptr", "nullptr", classScriptSlot_.at(cls) - 1, 1);
      decl << "  /// The class object, read from the defining script's global.\n  template <class Cx>\n  static " << k
           << " of(Cx& cx) {\n    return " << k << "(::qz::typedGet<::qz::ScriptObject*>(cx.template definingGlobalOf<" << named
           << ">(), " << owner << "_::kLayoutScript, 0));\n  }\n";
      for (const SlotDecl& sd : slots) {
        if (sd.isStatic) accessors(decl, k, "Static", sd.field, sd.cppType, sd.slotId - 1, sd.handle);
      }
      const DispatchMap* cdisp = anyStatic ? classDispatch(*cls) : nullptr;
      if (anyStatic && cdisp) headers.push_back("vm/object/ClassClosure.h");
      for (const MethodRec* m : methods) {
        if (cdisp && m->member && isDispatched(*m->member) && m->member->attrs.isStatic)
          method(decl, k, *m, *cdisp, &cd, true, true);
      }
      decl << "};\n";
    } else if (file) {
      // The script's global object: its variables and package functions.
      std::string h = owner;
      uint32_t count = 0;
      for (const SlotDecl& sd : slots) count = std::max(count, sd.slotId);
      layout("", "nullptr", "nullptr", 0, count);
      decl << "/// The global object of script " << file->scriptName << ".\nstruct " << h
           << " : ::qz::ObjectHandle {\n";
      handleHead(decl, h, "::qz::ObjectHandle", nullptr, "");
      for (const SlotDecl& sd : slots) accessors(decl, h, "", sd.field, sd.cppType, sd.slotId - 1, sd.handle);
      const DispatchMap* sdisp = scriptDispatch(*file);
      for (const MethodRec* m : methods) {
        if (sdisp && m->member && isDispatched(*m->member)) method(decl, h, *m, *sdisp, nullptr, true, true);
      }
      decl << "};\n";
    }
    // The fixed dispatch ids, for the tests that hold them against the loaded Traits.
    auto idTable = [&](const std::string& name, const std::string& rows) {
      if (!rows.empty()) lay << "inline constexpr ::qz::TypedDispatchId " << name << "[] = {\n" << rows << "};\n";
    };
    idTable("kDispatchIds", instanceIds.str());
    idTable("kStaticDispatchIds", staticIds.str());
    std::string text = lay.str();
    std::string out;
    if (!text.empty()) out += "\nnamespace qz::abc_" + n + "::" + owner + "_ {\n" + text + "}  // namespace qz::abc_" + n + "::" + owner + "_\n";
    out += "\nnamespace qz::abc_" + n + "::as {\n\n" + decl.str() + "\n}  // namespace qz::abc_" + n + "::as\n";
    *defsOut = defs.str();
    return out;
  }

  // The literals of the block's body files, entered into the pool.
  void collectBodyLiterals() {
    for (const SourceFile& f : in_.bodies) {
      for (const BodyLiteral& lit : scanBodyLiterals(f.path, f.text)) {
        if (!lit.isName) {
          stringLiterals_[lit.text] = w_.string(lit.text);
          continue;
        }
        size_t sep = lit.text.rfind("::");
        std::string uri = sep == std::string::npos ? "" : lit.text.substr(0, sep);
        std::string local = sep == std::string::npos ? lit.text : lit.text.substr(sep + 2);
        NsKind kind = NsKind::Package;
        if (isIdentifier(uri) && hasNamespace(uri)) {
          uri = findNamespace(uri, blockFiles_.back(), nullptr, Loc{f.path, lit.line})->uri;
          kind = NsKind::Namespace;
        }
        nameLiterals_[lit.text] = w_.qname(w_.ns(kind, uri), w_.string(local));
      }
    }
  }

  // The classes of the used blocks whose handles the bodies name: their
  // names enter this block's pool, so that making one, its class object and
  // casts to it go through this block's definition cells.
  void collectUsedClassNames() {
    if (in_.uses.empty()) return;
    std::set<std::string> words;
    for (const SourceFile& f : in_.bodies) {
      const std::string& t = f.text;
      for (size_t i = 0; i < t.size();) {
        if (!std::isalnum(static_cast<unsigned char>(t[i])) && t[i] != '_') {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) words.insert(t.substr(i, j - i));
        i = j;
      }
    }
    for (auto& c : classes_) {
      if (!isForeign(*c) || c->decl->isInterface || !hasHandle(*c)) continue;
      if (words.count(c->cppName) || words.count(classHandleName(*c))) usedClassNames_[c.get()] = classNameMn(*c);
    }
  }

  // The sorted literal table and operator of one kind, for the block header.
  static std::string literalTable(const std::map<std::string, uint32_t>& table, const std::string& tableName,
                                  const std::string& suffix, const std::string& type, const std::string& cast) {
    if (table.empty()) return "";
    std::ostringstream o;
    o << "inline constexpr ::qz::PoolTextEntry " << tableName << "[] = {\n";
    for (auto& [text, index] : table)
      o << "    {" << cppStringLiteral(text) << ", " << text.size() << ", " << index << "},\n";
    // The index is a variable template's constant and the operator only reads it: clang 14 leaves an immediate
    // call inside a function template unevaluated (a call to a function never emitted), so no consteval here.
    o << "};\ntemplate <::qz::PoolText T>\ninline constexpr ::qz::" << type << " kLiteral" << suffix << " = {" << cast
      << "(::qz::findPoolText(" << tableName << ", T))};\ntemplate <::qz::PoolText T>\nconstexpr ::qz::" << type
      << " operator\"\"" << suffix << "() {\n  return kLiteral" << suffix << "<T>;\n}\n";
    return o.str();
  }

  std::string constName(const MethodRec& m) const { return "kMethod_" + m.fn; }

  void writeBlockHeader() {
    const std::string& n = in_.name;
    std::ostringstream o;
    o << "#pragma once\n" << banner("the declarations of block " + n) << "\n#include <cstdint>\n\n"
      << "#include \"vm/abc/AotAbcInfo.h\"\n#include \"vm/abc/NativeLinkage.h\"\n"
      << (in_.bodies.empty() ? "" : "#include \"vm/exec/PoolLiteral.h\"\n")
      << (in_.uses.empty() ? "" : "#include \"vm/exec/AotBody.h\"\n")
      << (apiNumbers_.empty() ? "" : "#include \"vm/abc/NumberedClass.h\"\n") << "\n#include \"" << n
      << "_classes.h\"\n#include \"" << n << "_handles.h\"\n\n";
    o << "extern const uint8_t qz_abc_" << n << "_bytes[];\n";
    o << "extern const uint32_t qz_abc_" << n << "_length;\n";
    o << "extern void* const qz_aot_" << n << "_methods[];\n";
    o << "extern const qz::MethodInvoker qz_aot_" << n << "_bridges[];\n";
    o << "extern const qz::NativeMethodInfo qz_aot_" << n << "_nativeMethods[];\n";
    o << "extern const qz::NativeClassInfo qz_aot_" << n << "_nativeClasses[];\n";
    o << "extern const char* const qz_aot_" << n << "_packages[];\n";
    if (!apiNumbers_.empty()) o << "extern const qz::NumberedClass qz_aot_" << n << "_numberedClasses[];\n";
    if (in_.content) o << "extern const uint8_t qz_aot_" << n << "_stub[24];\n";
    o << "\nnamespace qz::abc_" << n << " {\n\n";
    o << "inline constexpr int32_t kScriptCount = " << blockFiles_.size() << ";\n";
    o << "inline constexpr int32_t kMethodCount = " << methods_.size() << ";\n";
    o << "\n";
    for (const MethodRec& m : methods_) {
      if (!dispatchedConsts_.count(m.fn)) o << "inline constexpr int32_t " << constName(m) << " = " << m.index << ";\n";
    }
    if (!strings_.empty()) o << "\n";
    for (auto& [id, v] : strings_) o << "inline constexpr int32_t kString_" << id << " = " << v.second << ";\n";
    if (!names_.empty()) o << "\n";
    for (auto& [id, v] : names_) o << "inline constexpr int32_t kName_" << id << " = " << v.second << ";\n";
    std::string literals = literalTable(stringLiterals_, "kStringLiterals", "_str", "PoolString", "static_cast<int32_t>") +
                           literalTable(nameLiterals_, "kNameLiterals", "_name", "PoolName", "");
    if (!literals.empty()) o << "\n// The literals of the block's body files.\n" << literals;
    o << "\n}  // namespace qz::abc_" << n << "\n";
    o << usedClassFrame();
    out_.files[n + "_block.h"] = o.str();

    // What the class headers take from the block: the record, the handles'
    // declarations, the indices of the methods they call by interface
    // dispatch, and the class indices their users had through them. The block header is many times larger, and most files that
    // include a class header use nothing else of it.
    std::ostringstream t;
    t << "#pragma once\n" << banner("the declarations of block " + n) << "\n#include <cstdint>\n\n"
      << "#include \"vm/abc/AotAbcInfo.h\"\n\n#include \"" << n << "_classes.h\"\n\n"
      << "extern qz::AotAbcInfo qz_aot_" << n << "_record;\n\nnamespace qz::abc_" << n << " {\n";
    if (!dispatchedConsts_.empty()) t << "\n";
    for (const MethodRec& m : methods_) {
      if (dispatchedConsts_.count(m.fn)) t << "inline constexpr int32_t " << constName(m) << " = " << m.index << ";\n";
    }
    if (anyTyped_) {
      t << "\n// The typed handles (each in its class's or script's header).\nnamespace as {\n";
      for (ClassInfo* c : blockClasses_) {
        if (c->file->typed && !isValueClass(*c)) t << "struct " << c->cppName << ";\n";
      }
      for (FileDecl* f : blockFiles_) {
        if (f->typed) t << "struct " << cppIdent(f->scriptName) << "_script;\n";
      }
      for (const MethodRec& m : methods_) {
        if (!m.activationSlots.empty()) t << "struct " << m.fn << "_activation;\n";
        if (!m.catchVar.empty()) t << "struct " << m.fn << "_catch;\n";
      }
      t << "}  // namespace as\n";
    }
    t << "\n}  // namespace qz::abc_" << n << "\n";
    t << usedHandleNames();
    out_.files[n + "_handles.h"] = t.str();

    // The class indices alone: most users of a block need only these, and
    // the header changes only when a class is added.
    std::ostringstream c;
    c << "#pragma once\n" << banner("the declarations of block " + n) << "\n#include <cstdint>\n\nnamespace qz::abc_" << n
      << " {\n\ninline constexpr int32_t kClassCount = " << blockClasses_.size() << ";\n\n";
    for (ClassInfo* cls : blockClasses_) {
      c << "inline constexpr int32_t kClass_" << cls->cppName << " = " << cls->index << ";\n";
    }
    c << "\n}  // namespace qz::abc_" << n << "\n";
    out_.files[n + "_classes.h"] = c.str();
  }

  // The handles of the used blocks' classes, by their own names in this
  // block's `as` where no handle of this block has the name.
  std::string usedHandleNames() {
    std::set<std::string> taken;
    for (ClassInfo* c : blockClasses_) {
      if (!isValueClass(*c)) taken.insert(c->cppName);
      taken.insert(classHandleName(*c));
    }
    std::map<std::string, std::vector<std::string>> declared;
    std::string usings;
    for (auto& c : classes_) {
      if (!isForeign(*c)) continue;
      std::vector<std::string> names;
      if (!isValueClass(*c)) names.push_back(c->cppName);
      if (!c->decl->isInterface) names.push_back(classHandleName(*c));
      for (const std::string& h : names) {
        declared[c->file->block].push_back(h);
        if (taken.insert(h).second) usings += "using ::qz::abc_" + c->file->block + "::as::" + h + ";\n";
      }
    }
    if (declared.empty()) return "";
    std::string out = "\n// The handles of the classes of the blocks this one uses.\n";
    for (auto& [block, names] : declared) {
      out += "namespace qz::abc_" + block + "::as {\n";
      for (const std::string& h : names) out += "struct " + h + ";\n";
      out += "}  // namespace qz::abc_" + block + "::as\n";
    }
    out += "namespace qz::abc_" + in_.name + "::as {\n" + usings + "}  // namespace qz::abc_" + in_.name + "::as\n";
    return out;
  }

  // The frame of this block's bodies, which names the classes of the blocks
  // it uses in this block's pool (none when it uses none).
  std::string usedClassFrame() {
    bool uses = false;
    for (auto& c : classes_) uses = uses || isForeign(*c);
    if (!uses) return "";
    std::string out = "\nnamespace qz::abc_" + in_.name + " {\n\n/// The name, in this block's pool, of a class of a block this one uses "
           "(0: none).\ntemplate <class H>\ninline constexpr ::qz::PoolName kUsedClassName{0};\n";
    for (auto& [c, index] : usedClassNames_)
      out += "template <>\ninline constexpr ::qz::PoolName kUsedClassName<" + handleOf(*c) + ">{" + std::to_string(index) +
             "};\n";
    out += R"(
/// The frame of this block's typed bodies: the classes of the blocks it uses
/// are found through this block's own names and definition cells.
struct AotBody : ::qz::AotBody {
  using ::qz::AotBody::AotBody;
  template <class H>
  ::qz::ScriptValue lexClass() {
    if constexpr (kUsedClassName<H>.index != 0) return lex(kUsedClassName<H>);
    else return ::qz::AotBody::lexClass<H>();
  }
  template <class H>
  ::qz::ScriptObject* definingGlobalOf() {
    if constexpr (kUsedClassName<H>.index != 0) return definingGlobal(kUsedClassName<H>);
    else return ::qz::AotBody::definingGlobalOf<H>();
  }
  template <class H>
  H coerceTo(::qz::ScriptValue v) {
    if constexpr (kUsedClassName<H>.index != 0) return H(::qz::AotBody::handleObject(coerce(v, kUsedClassName<H>)));
    else return ::qz::AotBody::coerceTo<H>(v);
  }
};

)";
    return out + "}  // namespace qz::abc_" + in_.name + "\n";
  }

  static std::string hexBytes(const uint8_t* p, size_t n) {
    std::string s;
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "0x%02x,", p[i]);
      s += buf;
      s += (i % 16 == 15) ? "\n" : " ";
    }
    return s;
  }

  void writeBlockCpp() {
    const std::string& n = in_.name;
    std::ostringstream o;
    o << banner("the declarations of block " + n) << "\n#include \"" << n << "_block.h\"\n\n";
    std::vector<std::string> headers = in_.includes;
    headers.push_back("vm/exec/NativeCall.h");
    for (ClassInfo* c : blockClasses_) {
      headers.push_back(n + "/" + c->cppName + ".h");
      if (!c->native.header.empty()) headers.push_back(c->native.header);
    }
    for (FileDecl* f : blockFiles_) headers.push_back(n + "/" + cppIdent(f->scriptName) + "_script.h");

    // Class initialisers without code of their own store the declared values of the static slots.
    InitNeeds needs;
    std::string cinits;
    for (const MethodRec& m : methods_) {
      if (m.form != MethodRec::GeneratedEmpty) continue;
      std::string body;
      if (m.cls) {
        for (const SlotDecl& s : classSlots_[m.cls]) {
          if (!s.isStatic) continue;
          std::string store = initStore(s, m.cls->cppName + "_", true, needs, s.value.loc);
          if (!store.empty()) body += "  " + store + "\n";
        }
      }
      if (!m.cls && scriptInits_.count(m.file)) body = scriptInits_[m.file];
      bool usesEnv = body.find("env->") != std::string::npos || body.find("(env)") != std::string::npos;
      cinits += prototypeOf(m, true) + " {\n" + (body.empty() ? "  (void)self;\n" : body) +
                (usesEnv ? "" : "  (void)env;\n") + "}\n";
    }
    // The receivers are class objects; the accessors take them as ScriptObject*.
    if (cinits.find("::set_static_") != std::string::npos) headers.push_back("vm/object/ClassClosure.h");
    if (cinits.find("::qz::AotBody") != std::string::npos) headers.push_back("vm/exec/AotBody.h");
    if (needs.core) {
      headers.push_back("vm/core/VmCore.h");
      headers.push_back("vm/core/ValueConversions.h");
    }
    if (needs.env) {
      headers.push_back("vm/abc/AbcPool.h");
      headers.push_back("vm/abc/LoadedAbc.h");
      headers.push_back("vm/object/MethodEnv.h");
    }
    if (needs.limits) o << "#include <limits>\n";
    o << includes(headers) << "\n";

    o << "const uint8_t qz_abc_" << n << "_bytes[] = {\n" << hexBytes(out_.abc.data(), out_.abc.size()) << "};\n";
    o << "const uint32_t qz_abc_" << n << "_length = " << out_.abc.size() << ";\n\n";
    // The entries of typed bodies: their call adapted to the body's.
    for (const MethodRec& m : methods_) {
      if (!m.entry.empty()) cinits += entryDefinition(m);
    }
    // Getters that only return a field: their bodies, and the readers property reads call instead.
    std::vector<std::pair<uint32_t, std::string>> readers;
    for (const MethodRec& m : methods_) {
      if (!m.fieldReader.empty()) readers.emplace_back(m.index, "&" + m.fieldReader);
      if (m.readsField.empty()) continue;
      uint32_t slot = 0;
      std::string type;
      for (const SlotDecl& s : classSlots_[m.cls]) {
        if (!s.isStatic && s.field == cppIdent(m.readsField)) {
          slot = s.slotId - 1;
          type = s.cppType;
        }
      }
      const std::string field = handleMember(m.readsField);
      cinits += prototypeOf(m, true) + " {\n  (void)env;\n  return self." + field + "();\n}\n";
      // The reader loads the field at its learnt offset and tags it by its declared type; a Number or float
      // takes the slot's general read, whose boxing may allocate.
      if (type == "double" || type == "float") {
        cinits += "::qz::ScriptValue " + m.fn + "_field(::qz::ScriptObject* self) { return self->getSlotValue(" +
                  std::to_string(slot) + "); }\n";
      } else {
        cinits += "::qz::ScriptValue " + m.fn + "_field(::qz::ScriptObject* self) {\n  return ::qz::typedFieldValue(" +
                  receiverFrom(m.recv, "self") + "." + field + "());\n}\n";
      }
      readers.emplace_back(m.index, "&qz::abc_" + n + "::" + m.fn + "_field");
    }
    if (!cinits.empty()) o << "namespace qz::abc_" << n << " {\n" << cinits << "}  // namespace qz::abc_" << n << "\n\n";

    std::string ns = "qz::abc_" + n + "::";
    o << "void* const qz_aot_" << n << "_methods[] = {\n";
    for (const MethodRec& m : methods_) {
      bool compiled = m.form == MethodRec::Compiled || m.form == MethodRec::GeneratedEmpty;
      o << "    " << (compiled ? "reinterpret_cast<void*>(&" + ns + nativeFnOf(m) + ")" : std::string("nullptr")) << ",  // "
        << m.index << "\n";
    }
    o << "};\n\n";
    o << "const qz::MethodInvoker qz_aot_" << n << "_bridges[] = {\n";
    for (const MethodRec& m : methods_) {
      bool compiled = m.form == MethodRec::Compiled || m.form == MethodRec::GeneratedEmpty;
      o << "    " << (compiled ? "&qz::aotBridge<&" + ns + nativeFnOf(m) + ">" : std::string("nullptr")) << ",\n";
    }
    o << "};\n\n";
    o << "static const int32_t qz_aot_" << n << "_marks[" << methods_.size() << "] = {};\n\n";
    o << "static const qz::AotFieldReader qz_aot_" << n << "_fieldReaders[] = {\n";
    for (const auto& [index, reader] : readers) o << "    {" << index << ", 0, " << reader << "},\n";
    o << "    {-1, 0, nullptr},\n};\n\n";
    o << "static const qz::AotActivationInit qz_aot_" << n << "_activations[] = {\n";
    for (size_t i = 0; i < methods_.size(); ++i) o << "    {-1, 0, nullptr, nullptr},\n";
    o << "};\n\n";
    o << "const qz::NativeMethodInfo qz_aot_" << n << "_nativeMethods[] = {\n";
    for (const MethodRec& m : methods_) {
      if (m.form != MethodRec::Native) continue;
      o << "    {{reinterpret_cast<void*>(&" << ns << m.fn << "), 0}, &qz::aotBridge<&" << ns << m.fn << ">, " << m.index
        << ", 0, qz::aotBoxedCall<&" << ns << m.fn << ">},\n";
    }
    o << "    {{nullptr, 0}, nullptr, -1, 0},\n};\n\n";
    o << "const qz::NativeClassInfo qz_aot_" << n << "_nativeClasses[] = {\n";
    for (ClassInfo* c : blockClasses_) {
      if (!c->isNative) continue;
      const NativeInfo& ni = c->native;
      std::string creator = ni.cls.empty() ? "nullptr" : "&" + qualifyCpp(ni.cls) + "::create";
      o << "    {" << creator << ", " << c->index << ", static_cast<uint16_t>(" << ni.classSize
        << "), static_cast<uint16_t>(" << ni.classSlots << "), static_cast<uint16_t>(" << ni.instanceSize
        << "), static_cast<uint16_t>(" << ni.instanceSlots << "), " << ni.classFlags << ", " << ni.noForeignSubclass
        << ", " << ni.instanceFlag8 << ", 0},\n";
    }
    o << "    {nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0},\n};\n\n";
    for (ClassInfo* c : blockClasses_) {
      if (!c->isNative) continue;
      const NativeInfo& ni = c->native;
      for (const std::string* e : {&ni.classSize, &ni.classSlots, &ni.instanceSize, &ni.instanceSlots}) {
        if (*e != "0") o << "static_assert((" << *e << ") < 0x10000, \"native part of " << c->cppName << " too large\");\n";
      }
    }
    o << "const char* const qz_aot_" << n << "_packages[] = {";
    for (const std::string& p : packages_) o << "\"" << p << "\", ";
    o << "nullptr};\n\n";
    if (!apiNumbers_.empty()) {
      o << "const qz::NumberedClass qz_aot_" << n << "_numberedClasses[] = {";
      for (auto [number, index] : apiNumbers_) o << "{" << number << ", " << index << "}, ";
      o << "{-1, -1}};\n\n";
    }
    o << "qz::AotAbcInfo qz_aot_" << n << "_record = {\n    .digest = {" << hexBytes(digest_.data(), 20) << "},\n"
      << "    .zero0 = 0,\n    .abcData = qz_abc_" << n << "_bytes,\n    .abcLength = " << out_.abc.size() << ",\n"
      << "    .debugRecords = nullptr,\n    .compiledMethods = qz_aot_" << n << "_methods,\n"
      << "    .compiledMethodCount = " << methods_.size() << ",\n    .methodMarks = qz_aot_" << n << "_marks,\n"
      << "    .bridgeTable = qz_aot_" << n << "_bridges,\n    .zero1 = 0,\n    .activationInits = qz_aot_" << n
      << "_activations,\n    .dependents = nullptr,\n    .dependentCount = 0,\n"
      << "    .fieldReaders = qz_aot_" << n << "_fieldReaders,\n    .zero2 = {},\n"
      << "    .runtimeBegin = nullptr,\n    .runtimeEnd = nullptr,\n    .runtimeCapacity = nullptr,\n    .zero3 = 0,\n};\n";
    if (in_.content) o << "\nconst uint8_t qz_aot_" << n << "_stub[24] = {" << hexBytes(out_.stub.data(), 24) << "};\n";
    out_.files[n + "_block.cpp"] = o.str();
  }

  const GenInput& in_;
  GenOutput out_;
  AbcWriter w_;
  std::vector<std::unique_ptr<FileDecl>> files_;
  std::vector<FileDecl*> blockFiles_;
  std::vector<std::pair<int32_t, int32_t>> apiNumbers_;  ///< [ApiClass] number, class index
  std::vector<std::unique_ptr<ClassInfo>> classes_;
  std::vector<ClassInfo*> blockClasses_;
  std::map<std::string, ClassInfo*> byName_;
  std::vector<NsInfo> namespaces_;
  std::deque<NsInfo> classNs_;
  std::deque<MethodRec> methods_;
  std::map<std::string, uint32_t> fnNames_;
  std::map<std::string, std::pair<std::string, uint32_t>> strings_, names_;
  std::map<ClassInfo*, std::vector<SlotDecl>> classSlots_;
  std::map<ClassInfo*, std::vector<std::string>> slotHeaders_;
  std::map<FileDecl*, std::vector<SlotDecl>> scriptSlots_;
  std::map<FileDecl*, std::vector<std::string>> scriptHeaders_;
  std::vector<std::string> packages_;
  std::vector<uint8_t> digest_;
  FileDecl* currentFile_ = nullptr;
  std::map<ClassInfo*, DispatchMap> instanceDispatch_, classDispatch_;
  std::map<FileDecl*, DispatchMap> scriptDispatch_;
  std::map<std::string, uint32_t> stringLiterals_, nameLiterals_;  ///< body literals -> pool index
  std::map<ClassInfo*, uint32_t> usedClassNames_;  ///< classes of used blocks the bodies name -> their name's index
  bool anyTyped_ = false;  ///< some file of the block is typed
  /// The methods the class headers call by interface dispatch: their index
  /// constants go in the handles header.
  std::set<std::string> dispatchedConsts_;
  std::map<FileDecl*, std::string> scriptInits_;  ///< typed scripts of classes and functions: the generated initialiser's body
  std::map<ClassInfo*, uint32_t> classScriptSlot_;  ///< the slot id of each class in its script's global
};

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Writes `text` unless the file already holds it (keeps dependents from rebuilding).
bool writeIfChanged(const std::string& path, const std::string& text) {
  std::string old;
  if (readFile(path, &old) && old == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

// ---- literals of body files ----

namespace {

void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::vector<BodyLiteral> scanBodyLiterals(const std::string& path, const std::string& text) {
  std::vector<BodyLiteral> out;
  size_t i = 0;
  int line = 1;
  const size_t n = text.size();
  auto isIdentChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      for (size_t k = i; k < end; ++k) line += text[k] == '\n';
      i = end;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isIdentChar(text[i - 1]))) {
      // A raw string: R"delim( ... )delim" holds no literal of ours.
      size_t open = text.find('(', i + 2);
      if (open == std::string::npos) throw DeclError(Loc{path, line}, "unterminated raw string");
      std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      size_t end = text.find(close, open);
      if (end == std::string::npos) throw DeclError(Loc{path, line}, "unterminated raw string");
      end += close.size();
      for (size_t k = i; k < end; ++k) line += text[k] == '\n';
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (isIdentChar(c) && c != '"')) {
      // Identifiers and numbers (a digit separator ' is no character literal).
      while (i < n && (isIdentChar(text[i]) || (text[i] == '\'' && i + 1 < n && isIdentChar(text[i + 1]) &&
                                                 std::isdigit(static_cast<unsigned char>(text[i - 1]))))) ++i;
    } else if (c == '\'' || c == '"') {
      int at = line;
      std::string bytes;
      ++i;
      while (i < n && text[i] != c) {
        if (text[i] == '\n') throw DeclError(Loc{path, at}, "unterminated literal");
        if (text[i] != '\\') {
          bytes += text[i++];
          continue;
        }
        if (i + 1 >= n) break;
        char e = text[i + 1];
        i += 2;
        switch (e) {
          case 'n': bytes += '\n'; break;
          case 't': bytes += '\t'; break;
          case 'r': bytes += '\r'; break;
          case 'a': bytes += '\a'; break;
          case 'b': bytes += '\b'; break;
          case 'f': bytes += '\f'; break;
          case 'v': bytes += '\v'; break;
          case 'x': {
            uint32_t v = 0;
            while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) {
              v = v * 16 + static_cast<uint32_t>(std::stoi(std::string(1, text[i]), nullptr, 16));
              ++i;
            }
            bytes += static_cast<char>(v & 0xFF);
            break;
          }
          case 'u':
          case 'U': {
            size_t digits = e == 'u' ? 4 : 8;
            if (i + digits > n) throw DeclError(Loc{path, at}, "bad universal character name");
            appendCodePoint(bytes, static_cast<uint32_t>(std::stoul(text.substr(i, digits), nullptr, 16)));
            i += digits;
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              uint32_t v = static_cast<uint32_t>(e - '0');
              for (int k = 0; k < 2 && i < n && text[i] >= '0' && text[i] <= '7'; ++k) v = v * 8 + static_cast<uint32_t>(text[i++] - '0');
              bytes += static_cast<char>(v & 0xFF);
            } else {
              bytes += e;  // \\ \" \' \?
            }
        }
      }
      if (i >= n) throw DeclError(Loc{path, at}, "unterminated literal");
      ++i;
      size_t suffix = i;
      while (i < n && isIdentChar(text[i])) ++i;
      std::string ud = text.substr(suffix, i - suffix);
      if (c == '"' && (ud == "_str" || ud == "_name")) out.push_back(BodyLiteral{bytes, ud == "_name", at});
    } else {
      ++i;
    }
  }
  return out;
}

GenOutput generateBlock(const GenInput& input) { return Generator(input).run(); }

int runAbcGen(int argc, char** argv) {
  GenInput in;
  std::string outDir, stamp;
  std::vector<std::string> declPaths, refPaths, bodyPaths;
  std::vector<std::pair<std::string, std::string>> usePaths;
  auto usage = [] {
    std::cerr << "usage: qz_abcgen --name NAME --out DIR [--stamp FILE] [--content] [--api NUMBER] [--ref FILE]... "
                 "[--include HEADER]... [--typed] [--lean-headers] [--body FILE]... [--use BLOCK=FILE]... DECL...\n";
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--name" || a == "--out" || a == "--stamp" || a == "--ref" || a == "--include" || a == "--api" ||
        a == "--body" || a == "--use") {
      const char* v = value();
      if (!v) return usage();
      if (a == "--api") {
        char* end = nullptr;
        long number = std::strtol(v, &end, 10);
        in.apiDefault = (*end || !*v || number > 0x7FFFFFFF) ? -1 : apiVersionIndexOfNumber(static_cast<int32_t>(number));
        if (in.apiDefault < 0) {
          std::cerr << "<command line>: error: unknown API version number '" << v << "'\n";
          return 1;
        }
      } else if (a == "--name") in.name = v;
      else if (a == "--out") outDir = v;
      else if (a == "--stamp") stamp = v;
      else if (a == "--ref") refPaths.push_back(v);
      else if (a == "--body") bodyPaths.push_back(v);
      else if (a == "--use") {
        std::string u = v;
        size_t eq = u.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == u.size()) return usage();
        usePaths.emplace_back(u.substr(0, eq), u.substr(eq + 1));
      }
      else in.includes.push_back(v);
    } else if (a == "--content") {
      in.content = true;
    } else if (a == "--typed") {
      in.typed = true;
    } else if (a == "--lean-headers") {
      in.leanClassHeaders = true;
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      declPaths.push_back(a);
    }
  }
  if (in.name.empty() || outDir.empty() || declPaths.empty()) return usage();
  for (auto* list : {&refPaths, &declPaths, &bodyPaths}) {
    for (const std::string& p : *list) {
      SourceFile f{p, {}};
      if (!readFile(p, &f.text)) {
        std::cerr << p << ": error: cannot read the file\n";
        return 1;
      }
      (list == &refPaths ? in.refs : list == &bodyPaths ? in.bodies : in.decls).push_back(std::move(f));
    }
  }
  for (const auto& [block, p] : usePaths) {
    SourceFile f{p, {}};
    if (!readFile(p, &f.text)) {
      std::cerr << p << ": error: cannot read the file\n";
      return 1;
    }
    in.uses.emplace_back(block, std::move(f));
  }
  GenOutput out;
  try {
    out = generateBlock(in);
  } catch (const DeclError& e) {
    std::cerr << e.loc.str() << ": error: " << e.what() << "\n";
    return 1;
  }
  for (const std::string& n : out.notes) std::cerr << n << "\n";
  std::error_code ec;
  std::filesystem::create_directories(outDir + "/" + in.name, ec);
  if (ec) {
    std::cerr << outDir << ": error: cannot create the output directory\n";
    return 1;
  }
  for (const auto& [path, text] : out.files) {
    if (!writeIfChanged(outDir + "/" + path, text)) {
      std::cerr << outDir << "/" << path << ": error: cannot write the file\n";
      return 1;
    }
  }
  if (!stamp.empty()) {
    std::ofstream s(stamp, std::ios::trunc);
    s << "ok\n";
  }
  return 0;
}

}  // namespace qz::abcgen
