#pragma once
// Parsed declaration files: what the generator knows of a block before it
// resolves names and assigns indices.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz::abcgen {

struct Loc {
  std::string file;
  int line = 0;
  std::string str() const { return file + ":" + std::to_string(line); }
};

/// A declaration error: the build stops with "file:line: error: text".
struct DeclError : std::runtime_error {
  Loc loc;
  DeclError(Loc l, const std::string& text) : std::runtime_error(text), loc(std::move(l)) {}
};

struct MetaItem {
  std::string key;  ///< empty for a positional item
  std::string value;
};

struct Meta {
  std::string name;
  std::vector<MetaItem> items;
  Loc loc;
  /// The value of item `key`, or null.
  const std::string* find(const std::string& key) const;
};

struct TypeRef {
  std::string name;  ///< "*", "void", or a (dotted) name
  std::shared_ptr<TypeRef> param;  ///< Vector.<param>
  Loc loc;
  bool isAny() const { return name == "*"; }
  bool isVoid() const { return name == "void" && !param; }
  std::string text() const { return param ? name + ".<" + param->text() + ">" : name; }
};

struct ConstVal {
  enum Kind { None, Number, String, True, False, Null, Undefined, NaN, Infinity, Ident };
  Kind kind = None;
  double number = 0;       ///< Number, Infinity (sign applied)
  bool integral = false;   ///< Number written without fraction or exponent
  std::string text;        ///< String, Ident
  Loc loc;
};

struct Attrs {
  bool isPublic = false, isInternal = false, isPrivate = false, isProtected = false;
  bool isStatic = false, isFinal = false, isDynamic = false, isNative = false, isOverride = false;
  std::string nsName;  ///< a declared namespace used as attribute
};

struct Param {
  std::string name;
  std::optional<TypeRef> type;  ///< none: any
  ConstVal value;               ///< None: required
  bool rest = false;
  Loc loc;
};

struct Member {
  enum Kind { Var, Const, Method, Getter, Setter, Ctor, NsDecl };
  Kind kind = Var;
  std::vector<Meta> meta;
  Attrs attrs;
  std::string name;
  std::optional<TypeRef> type;  ///< var type or function return type
  ConstVal value;               ///< var initial value
  std::vector<Param> params;
  std::string nsUri;            ///< NsDecl: the URI (empty: none given)
  Loc loc;
  bool isFunction() const { return kind == Method || kind == Getter || kind == Setter || kind == Ctor; }
  bool hasMeta(const std::string& n) const;
};

struct ClassDecl {
  std::vector<Meta> meta;
  Attrs attrs;
  bool isInterface = false;
  std::string name;
  std::string package;
  std::optional<TypeRef> base;
  std::vector<TypeRef> interfaces;
  std::vector<Member> members;
  Loc loc;
  bool hasMeta(const std::string& n) const;
  const Meta* findMeta(const std::string& n) const;
};

/// One definition of a file, in source order: a class or a package-level member.
struct Def {
  ClassDecl* cls = nullptr;
  Member* member = nullptr;
};

struct FileDecl {
  std::string path;
  std::string scriptName;  ///< the file's base name
  std::string package;
  bool hasPackage = false;
  std::vector<std::string> imports;  ///< "a.b.C" or "a.b.*"
  std::vector<Meta> looseMeta;       ///< metadata not attached to a definition ([Strings] etc. at file level)
  std::vector<Def> defs;
  std::deque<ClassDecl> classes;
  std::deque<Member> members;
  bool isRef = false;  ///< resolved, not emitted
  std::string block;   ///< a ref of a typed block this one uses (--use): that block's name
  /// Its classes and script have typed handles and its compiled bodies take them: every file of a typed
  /// block, and a file of another block that marks itself with a line `//@typed`.
  bool typed = false;
  /// A line `//@scriptinit`: the block writes the script initialiser even where the file only defines classes
  /// (it does more there, or defines them in an order of its own).
  bool ownScriptInit = false;
};

/// Parses one declaration file (throws DeclError).
std::unique_ptr<FileDecl> parseDeclFile(const std::string& path, const std::string& text);

}  // namespace qz::abcgen
