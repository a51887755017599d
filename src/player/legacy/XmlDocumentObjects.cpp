// The native parts of pryle.xml: the token record, the tokenizer driver
// and XMLNode.escapeXML.
#include "player/legacy/XmlDocumentObjects.h"

#include "vm/core/ValueSlots.h"
#include "vm/xml/XmlTokenizer.h"

namespace qz::api {

XmlTagObject::~XmlTagObject() {
  value_.clear();
  clearValueField(&attrs_);
}

// The base trace may span several calls with rising cursors, so the own fields are shaded just
// once, at cursor 0; the base alone decides whether more follows.
bool XmlTagObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(value_.get());
    gc->shadeValue(attrs_);
  }
  return more;
}

// attrs_ is a raw value slot, so a plain assignment would bypass the barrier and the count;
// storeValueWithBarrier takes care of both.
void XmlTagObject::setAttrs(ScriptValue v) { storeValueWithBarrier(gc(), this, &attrs_, v); }

XmlParserObject::XmlParserObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

XmlParserObject::~XmlParserObject() {
  // The tokenizer goes before the string it was built over.
  tokenizer_.reset();
  source_.clear();
}

bool XmlParserObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(source_.get());
  return more;
}

void XmlParserObject::start(String* source, bool ignoreWhite) {
  // The string is stored first, so that this object already holds it when the tokenizer is built
  // from the bare pointer.
  source_.set(gc(), this, source);
  tokenizer_ = std::make_unique<XmlTokenizer>(core(), source);
  tokenizer_->setOptions(ignoreWhite);
}

}  // namespace qz::api
