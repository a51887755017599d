#pragma once
// RegExp: the class object (builtin class 37), its instances and the shared
// compiled pattern. Matching runs on a UTF-8 copy of the subject through
// PcreRegex; positions go back and forth between UTF-8 byte offsets and the
// string's UTF-16 unit indexes through a Utf8IndexMap.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

class ArrayObject;
class PcreRegex;
class Utf8IndexMap;

/// One compiled pattern shared by RegExp objects and the core's pattern
/// cache through counted references. Owns its PcreRegex.
class CompiledRegex : public RefCountedObject {
 public:
  /// Takes ownership of `regex` (a runtime-allocated PcreRegex).
  static CompiledRegex* create(GC* gc, PcreRegex* regex);
  ~CompiledRegex() override;
  bool trace(GC*, size_t) override { return false; }
  PcreRegex* regex() const { return regex_; }

 private:
  explicit CompiledRegex(PcreRegex* regex) : regex_(regex) {}
  PcreRegex* regex_;
};

class RegExpObject : public ScriptObject {
 public:
  /// The instance creator: an empty pattern (source "", no code) of the
  /// instance Traits' size with the class's prototype as delegate.
  static ScriptObject* create(ClassClosure* cls);
  /// The same over an instance table and delegate of the caller's choice.
  static RegExpObject* make(DispatchTable* instanceTable, ScriptObject* delegate);
  RegExpObject(DispatchTable* table, ScriptObject* delegate);
  ~RegExpObject() override;

  /// Sets source and flags and compiles (or takes the core's cached
  /// pattern). `flags` null: the flags are read from behind the second
  /// unescaped "/" of the source. Raises the stack-overflow error when the
  /// pattern nests too deep for the native stack.
  void initPattern(String* source, String* flags);
  /// Shares `other`'s source, compiled pattern and flags; lastIndex 0.
  void copyPattern(RegExpObject* other);
  bool isInitialised() const { return compiled_.get() != nullptr; }

  bool trace(GC* gc, size_t cursor) override;

  String* source() const { return source_.get(); }
  int32_t options() const { return options_; }
  bool global() const { return global_; }
  bool hasNamedGroups() const { return hasNamedGroups_; }
  int32_t lastIndex() const { return lastIndex_; }
  void setLastIndex(int32_t index) { lastIndex_ = index; }
  PcreRegex* regex() const { return regex_; }

  /// "/" + source + "/" + the flag letters g, i, m, s, x that apply.
  String* toPatternString();

  /// exec with lastIndex (global) and the result Array or null. A null
  /// subject matches the string "null".
  ScriptValue exec(String* subject);
  /// The String pattern operations.
  ScriptValue match(String* subject);
  int32_t search(String* subject);
  String* replace(String* subject, String* replacement);
  String* replaceWithFunction(String* subject, ScriptObject* function);
  ArrayObject* split(String* subject, uint32_t limit);

  /// One match from byte `start`: the result Array (or null without a
  /// match) and the match start and byte length in `*matchStart`, `*matchLength`.
  ScriptValue execAt(String* subject, Utf8IndexMap& map, int32_t start, int32_t* matchStart, int32_t* matchLength);

 private:
  void compilePattern(String* flags);
  ArrayObject* newArray(uint32_t capacity);
  String* bytesToString(const uint8_t* bytes, size_t length);

  /// The UTF-8 map of the subject of the last global exec, kept while a
  /// script walks one subject with exec or test so that each step does not
  /// copy and map the whole subject again. Dropped when a walk ends.
  Utf8IndexMap* execMapFor(String* subject);
  void dropExecMap();

  CountedBarrierPointer<String> source_;
  CountedBarrierPointer<CompiledRegex> compiled_;
  CountedBarrierPointer<String> execSubject_;  ///< the subject execMap_ copies
  Utf8IndexMap* execMap_ = nullptr;            ///< owned
  int32_t lastIndex_ = 0;
  int32_t options_ = 0;
  bool global_ = false;
  bool hasNamedGroups_ = false;
  PcreRegex* regex_ = nullptr;  ///< owned by compiled_
};

class RegExpClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  /// The prototype is a RegExp with source "(?:)" and no flags.
  explicit RegExpClass(DispatchTable* classTable);

  /// new RegExp(pattern, flags): TypeError 1100 for flags with a RegExp
  /// pattern; a RegExp pattern alone is copied.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// RegExp(re) gives re itself; otherwise as construct.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;

  /// A new RegExp built directly from `source` with empty flags (the String
  /// pattern natives; no script constructor runs).
  RegExpObject* newFromSource(String* source);
};

}  // namespace qz
