#pragma once
// The native parts of pryle.xml: XMLTag's token record and XMLParser's
// tokenizer. Both live on the thread that has entered their core's GC.

#include <cstdint>
#include <memory>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
class XmlTokenizer;
}

namespace qz::api {

/// One token as the compiled parse loop reads it: kind, text, empty-element
/// flag and the attributes object (undefined until a token was read).
class XmlTagObject : public ScriptObject {
 public:
  XmlTagObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  ~XmlTagObject() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t type = 0;
  bool empty = false;
  String* value() const { return value_.get(); }
  void setValue(String* v) { value_.set(gc(), this, v); }
  ScriptValue attrs() const { return attrs_; }
  void setAttrs(ScriptValue v);

 private:
  CountedBarrierPointer<String> value_;  ///< counted
  ScriptValue attrs_ = kUndefinedValue;   ///< counted value slot
};

/// Drives one tokenizer over the text given to startParse; owns it.
class XmlParserObject : public ScriptObject {
 public:
  XmlParserObject(DispatchTable* table, ScriptObject* delegate);
  ~XmlParserObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// A new tokenizer over `source` (the previous one goes).
  void start(String* source, bool ignoreWhite);
  /// Null before the first start.
  XmlTokenizer* tokenizer() const { return tokenizer_.get(); }

 private:
  CountedBarrierPointer<String> source_;      ///< the tokenizer's text, kept alive here
  std::unique_ptr<XmlTokenizer> tokenizer_;  ///< owned
};

/// The class object of XMLTag or XMLParser: a plain class closure with a
/// prototype, whose instances are made as Obj.
template <class Obj>
class XmlNativeClass final : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable) { return allocate<XmlNativeClass>(classTable); }
  explicit XmlNativeClass(DispatchTable* classTable) : ClassClosure(classTable, &createInstance) {
    createPrototypeObject();
  }

 private:
  static ScriptObject* createInstance(ClassClosure* cls) {
    return ClassClosure::allocate<Obj>(cls->instanceTable(), cls->prototype());
  }
};

using XmlTagClass = XmlNativeClass<XmlTagObject>;
using XmlParserClass = XmlNativeClass<XmlParserObject>;

}  // namespace qz::api
