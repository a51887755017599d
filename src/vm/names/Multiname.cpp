/*
 * Matches names against each other, stores them inside collected objects and writes them as text.
 * A name holds either one namespace or a namespace set in a single pointer field, and a flag tells
 * which, so code must consult the flag before using the pointer. The writers are templates over a
 * small sink, and the public print functions wrap a TextWriter in one. Stored names add the
 * collector's bookkeeping: names and single namespaces are counted references, while sets are
 * plain collected pointers.
 */
#include "vm/names/Multiname.h"

#include <cassert>

#include "memory/gc/GC.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/text/TextWriter.h"

namespace qz {

// The text forms of names, written to any sink with text(const char*) and
// string(const String*).
namespace {


template <class Sink>
void writeNamespaceNameTo(Sink& out, const Namespace* ns) {
  // Inside braces the public namespace is spelled out, whereas the qualified forms below leave it
  // off.
  if (ns->isPublic()) {
    out.text("public");
  } else {
    out.string(ns->uri());
  }
}

template <class Sink>
void writeSetTo(Sink& out, const NamespaceSet* set) {
  out.text("{");
  for (uint32_t i = 0, n = set->count(); i < n; ++i) {
    if (i) out.text(",");
    // A set may hold null members; they are written as null, as in {public,null}.
    const Namespace* ns = set->namespaceAt(i);
    if (ns) {
      writeNamespaceNameTo(out, ns);
    } else {
      out.text("null");
    }
  }
  out.text("}");
}

template <class Sink>
void writeLocalNameTo(Sink& out, const Multiname& mn) {
  // Tested before the name pointer, so a run-time name is shown as [] and not taken for the
  // wildcard.
  if (mn.isRuntimeName()) {
    out.text("[]");
  } else if (!mn.name()) {
    out.text("*");
  } else {
    out.string(mn.name());
  }
}

// The first case that fits wins. For a name b these are []::b, *::b, a::b with one namespace a,
// and {public,a}::b with a set.
template <class Sink>
void writeMultinameTo(Sink& out, const Multiname& mn, MultinameForm form) {
  const char* attr = mn.isAttribute() ? "@" : "";
  // 1. Run-time namespace.
  if (mn.isRuntimeNamespace()) {
    out.text(attr);
    out.text("[]::");
    writeLocalNameTo(out, mn);
    return;
  }
  // 2. Any namespace.
  if (!mn.isNamespaceSet() && !mn.singleNamespace()) {
    out.text(attr);
    out.text("*::");
    writeLocalNameTo(out, mn);
    return;
  }
  // 3. Qualified with one namespace (or a set of one member).
  if (mn.isQualified()) {
    const NamespaceSet* set = mn.namespaceSet();
    const Namespace* ns = set ? (set->count() == 1 ? set->namespaceAt(0) : nullptr) : mn.singleNamespace();
    // A qualified set that has several members, or whose one member is null, falls through to the
    // set form.
    if (ns || !set) {
      if (ns && !ns->isPublic()) {
        out.string(ns->uri());
        out.text("::");
      }
      // Here the mark follows the namespace, giving a::@b, while the other cases put it in front,
      // as in @*::b.
      out.text(attr);
      writeLocalNameTo(out, mn);
      return;
    }
  }
  // 4. A set, or an unqualified single namespace.
  if (form == MultinameForm::Message) {
    writeLocalNameTo(out, mn);
    return;
  }
  out.text(attr);
  if (const NamespaceSet* set = mn.namespaceSet()) {
    writeSetTo(out, set);
  } else {
    out.text("{");
    writeNamespaceNameTo(out, mn.singleNamespace());
    out.text("}");
  }
  out.text("::");
  writeLocalNameTo(out, mn);
}

template <class Sink>
void writePairTo(Sink& out, const Namespace* ns, const String* name) {
  // Namespaces of other kinds are left out silently, so a private one prints just the name.
  if (ns && !ns->isPublic() && ns->kind() == NamespaceKind::Public) {
    out.string(ns->uri());
    out.text("::");
  }
  out.string(name);
}

template <class Sink>
void writeQualifiedTo(Sink& out, const Namespace* ns, const String* name, bool attribute, bool hideNonPublic) {
  // The short form drops the attribute mark as well: an attribute b prints as b here, but as @a::b
  // when its namespace is shown.
  if (!ns || ns->isPublic() || (hideNonPublic && ns->kind() != NamespaceKind::Public)) {
    out.string(name);
    return;
  }
  if (attribute) out.text("@");
  out.string(ns->uri());
  out.text("::");
  out.string(name);
}

}  // namespace

Namespace* Multiname::namespaceAt(uint32_t index) const {
  if (isNamespaceSet() && nsOrSet_) {
    const NamespaceSet* set = static_cast<const NamespaceSet*>(nsOrSet_);
    // Past the end of a set the answer is null; for a single namespace the index is ignored.
    return index < set->count() ? set->namespaceAt(index) : nullptr;
  }
  return static_cast<Namespace*>(nsOrSet_);
}

uint32_t Multiname::namespaceCount() const {
  if (isNamespaceSet() && nsOrSet_) return static_cast<const NamespaceSet*>(nsOrSet_)->count();
  // A name without any namespace also counts 1, so a loop over namespaceAt must expect null.
  return 1;
}

bool Multiname::matches(const Multiname* target) const {
  // 1. Attribute names match attribute names only.
  if (target && isAttribute() != target->isAttribute()) return false;
  // 2. The unqualified "*" matches anything, even a nameless node.
  if (!isRuntimeName() && !isQualified() && name_ == nullptr) return true;
  // 3.
  if (!target) return false;
  // 4. Interned names compare by pointer.
  if (!isAnyName() && name_ != target->name_) return false;
  // 5. No namespace: any namespace.
  if (isAnyNamespace()) return true;
  // 6. One of ours has the target's URI and kind.
  const Namespace* theirs = target->namespaceAt(0);
  // Just the target's first namespace is compared. A name x in {a,b} matches a target b::x if URI
  // and kind agree; a target without a namespace fails here.
  if (!theirs) return false;
  for (uint32_t i = 0, n = namespaceCount(); i < n; ++i) {
    const Namespace* ours = namespaceAt(i);
    if (ours && ours->uriAndKind() == theirs->uriAndKind()) return true;
  }
  return false;
}

void StoredMultiname::assign(const Multiname& source) {
  GC* gc = nullptr;
  void* container = nullptr;
  // Any non-null pointer, new or old, leads to the collector that owns this object. If all four
  // are null there is no collector to find, and the stores merely put null over null.
  if (source.name_) gc = GC::of(source.name_);
  else if (source.nsOrSet_) gc = GC::of(source.nsOrSet_);
  else if (name_) gc = GC::of(name_);
  else if (nsOrSet_) gc = GC::of(nsOrSet_);
  if (gc) {
    container = gc->objectStartOf(this);
    assert(container && "a stored multiname lives inside a collected object");
  }
  auto store = [&](void* field, const void* value) {
    if (container) GC::storeCountedPointer(gc, container, field, value);
    else GC::storeCountedPointerAt(field, value);
  };
  // 1. The name.
  store(&name_, source.name_);
  // 2. Drop the old reference when the kind of reference changes.
  if ((flags_ ^ source.flags_) & kNamespaceSet) {
    if (isNamespaceSet()) nsOrSet_ = nullptr;
    else store(&nsOrSet_, nullptr);
  }
  // 3. A namespace is counted; a set is a plain collected pointer.
  if (source.isNamespaceSet()) {
    // With a known container the store goes through the collector, so that it learns of the new
    // pointer.
    if (container) GC::storePointer(gc, container, &nsOrSet_, source.nsOrSet_);
    else nsOrSet_ = source.nsOrSet_;
  } else {
    store(&nsOrSet_, source.nsOrSet_);
  }
  // 4. Flags and type parameter together.
  flags_ = source.flags_;
  typeParameterIndex_ = source.typeParameterIndex_;
  memoSerial_ = 0;
}

void StoredMultiname::clear() {
  clearCountedPointer(&name_);
  // The flag still describes the old pointer here; zeroing the flags first would make a set look
  // like a counted namespace.
  if (!isNamespaceSet()) clearCountedPointer(&nsOrSet_);
  name_ = nullptr;
  nsOrSet_ = nullptr;
  flags_ = 0;
  typeParameterIndex_ = 0;
  memoSerial_ = 0;
}

namespace {

// Adapts a TextWriter to the two calls the templates need; it holds a reference, so the writer
// must outlive it.
struct WriterSink {
  TextWriter& w;
  void text(const char* t) { w.write(t); }
  void string(const String* s) { w.write(s); }
};

}  // namespace

void Multiname::print(TextWriter& writer, MultinameForm form) const {
  WriterSink sink{writer};
  writeMultinameTo(sink, *this, form);
}

void Multiname::printNamespaceAndName(TextWriter& writer, const Namespace* ns, const String* name) {
  WriterSink sink{writer};
  writePairTo(sink, ns, name);
}

void Multiname::printQualifiedName(TextWriter& writer, const Namespace* ns, const String* name, bool attribute,
                                   bool hideNonPublic) {
  WriterSink sink{writer};
  writeQualifiedTo(sink, ns, name, attribute, hideNonPublic);
}

void printNamespaceSet(TextWriter& writer, const NamespaceSet* set) {
  WriterSink sink{writer};
  // A missing set prints as null without braces, unlike an empty one, which prints as {}.
  if (!set) {
    sink.text("null");
    return;
  }
  writeSetTo(sink, set);
}

}  // namespace qz
