// The E4X serialiser.
#include "vm/xml/XmlSerializer.h"

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/names/Namespace.h"
#include "vm/text/StringBuilder.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {

namespace {

bool uriEquals(const Namespace* a, const Namespace* b) {
  return a->uri() == b->uri() || String::equalsAllowingNull(a->uri(), b->uri());
}

bool prefixEquals(const Namespace* a, const Namespace* b) {
  ScriptValue pa = a->prefix();
  ScriptValue pb = b->prefix();
  if (pa == pb) return true;
  return isStringValue(pa) && isStringValue(pb) && String::equals(valueString(pa), valueString(pb));
}

bool hasEmptyPrefix(const Namespace* ns) { return isStringValue(ns->prefix()) && valueString(ns->prefix())->isEmpty(); }

// Raw text (CDATA, comments, PIs, names, URIs) unit for unit. The writer
// drops U+0000 as a code point; the bodies keep it, so that what is printed
// reads back the same whatever the string's width.
void writeUnits(TextWriter& w, const String* s) {
  if (!s) return;
  if (!s->is16Bit()) {
    w.write(s);  // 8-bit runs below 0x80 go out byte for byte, U+0000 included
    return;
  }
  const char16_t* u = s->units16();
  const size_t n = static_cast<size_t>(s->length());
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    if (u[i] != 0) continue;
    w.writeUtf16(u + run, i - run);
    w.write("", 1);
    run = i + 1;
  }
  w.writeUtf16(u + run, n - run);
}

void writeSpaces(TextWriter& w, int32_t count) {
  static const char kSpaces[] = "                                ";
  while (count > 0) {
    int32_t n = count < 32 ? count : 32;
    w.write(kSpaces, static_cast<size_t>(n));
    count -= n;
  }
}

// A namespace with an undefined prefix gets the empty prefix when no entry
// uses it, else the first unused three-letter prefix "aaa".."zzz".
Namespace* generatePrefix(VmCore* core, const XmlNamespaceList& list, Namespace* ns) {
  bool emptyTaken = false;
  for (uint32_t i = 0; i < list.count() && !emptyTaken; ++i) emptyTaken = hasEmptyPrefix(list.at(i));
  if (!emptyTaken) return Namespace::create(core->gc(), stringToValue(core->emptyStr), ns->uri(), ns->kind(), 0);
  char text[4] = {'a', 'a', 'a', 0};
  for (int32_t k = 0; k < 26 * 26 * 26; ++k) {
    text[0] = static_cast<char>('a' + k / 676);
    text[1] = static_cast<char>('a' + (k / 26) % 26);
    text[2] = static_cast<char>('a' + k % 26);
    bool used = false;
    for (uint32_t i = 0; i < list.count() && !used; ++i) {
      ScriptValue p = list.at(i)->prefix();
      used = isStringValue(p) && valueString(p)->equalsCString(text, 3);
    }
    if (!used) break;
  }
  // NOTE: with all 17,576 prefixes taken the last one is reused; the text
  // then binds it twice, which no real document comes near.
  String* prefix = core->internLatin1Chars(text, 3);
  return Namespace::create(core->gc(), stringToValue(prefix), ns->uri(), ns->kind(), 0);
}

// Step 4: the declared namespace a name in `ns` is written with.
Namespace* namespaceForOutput(VmCore* core, XmlNamespaceList& list, Namespace* ns) {
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (uriEquals(list.at(i), ns)) return list.at(i);
  }
  Namespace* found = core->namespaceFromValue(ns->uri() ? stringToValue(ns->uri()) : stringToValue(core->emptyStr),
                                               static_cast<uint32_t>(NamespaceKind::Public));
  if (isUndefinedValue(found->prefix())) {
    found = generatePrefix(core, list, found);
    list.append(found);
  }
  return found;
}

void writePrefixed(TextWriter& w, const Namespace* ns, const String* local) {
  if (ns && isStringValue(ns->prefix()) && !valueString(ns->prefix())->isEmpty()) {
    writeUnits(w, valueString(ns->prefix()));
    w.writeChar(':');
  }
  if (local) writeUnits(w, local);
}

}  // namespace

void serialiseXml(VmCore* core, const XmlTreeNode* node, TextWriter& w, XmlNamespaceList& ancestors,
                  int32_t indentLevel, XmlContent content, const XmlPrintSettings& settings,
                  Namespace* defaultNamespace) {
  // 1.
  core->checkStackLimit(nullptr);
  const bool pretty = settings.pretty();
  if (pretty) writeSpaces(w, indentLevel);
  // 2. Leaves.
  switch (node->kind()) {
    case XmlNodeKind::Text:
      writeEscapedElementText(w, node->value(), pretty ? XmlTrim::Yes : XmlTrim::No);
      return;
    case XmlNodeKind::CData:
      w.write("<![CDATA[");
      writeUnits(w, node->value());
      w.write("]]>");
      return;
    case XmlNodeKind::Attribute:
      writeEscapedAttributeValue(w, node->value());
      return;
    case XmlNodeKind::Comment:
      w.write("<!--");
      writeUnits(w, node->value());
      w.write("-->");
      return;
    case XmlNodeKind::ProcessingInstruction:
      w.write("<?");
      if (node->hasName()) {
        writeUnits(w, node->localName());
        w.writeChar(' ');
      }
      writeUnits(w, node->value());
      w.write("?>");
      return;
    case XmlNodeKind::Element:
      break;
  }
  const XmlElementNode* element = node->asElement();
  // 3. Namespaces in scope that enclosing output has not declared.
  uint32_t declStart = ancestors.count();
  {
    XmlNamespaceList inScope(core->gc());
    collectInScopeNamespaces(node, inScope);
    for (uint32_t i = 0; i < inScope.count(); ++i) {
      Namespace* ns = inScope.at(i);
      bool held = false;
      for (uint32_t j = 0; j < ancestors.count() && !held; ++j) {
        held = uriEquals(ancestors.at(j), ns) && prefixEquals(ancestors.at(j), ns);
      }
      if (!held) ancestors.append(ns);
    }
  }
  // 4. The element's and the attributes' namespaces.
  Namespace* elementNs = nullptr;
  if (Namespace* own = node->nameNamespace(defaultNamespace)) elementNs = namespaceForOutput(core, ancestors, own);
  uint32_t attributeCount = element->attributeCount();
  for (uint32_t i = 0; i < attributeCount; ++i) {
    if (Namespace* own = element->attributeAt(i)->nameNamespace(defaultNamespace)) {
      namespaceForOutput(core, ancestors, own);
    }
  }
  // 5.
  w.writeChar('<');
  writePrefixed(w, elementNs, node->localName());
  // 6.
  for (uint32_t i = 0; i < attributeCount; ++i) {
    const XmlTreeNode* a = element->attributeAt(i);
    w.writeChar(' ');
    Namespace* own = a->nameNamespace(defaultNamespace);
    writePrefixed(w, own ? namespaceForOutput(core, ancestors, own) : nullptr, a->localName());
    w.write("=\"");
    writeEscapedAttributeValue(w, a->value());
    w.writeChar('"');
  }
  // 7. This element's declarations; the empty URI is never written.
  for (uint32_t i = declStart; i < ancestors.count(); ++i) {
    Namespace* d = ancestors.at(i);
    if (!d->uri() || d->uri()->isEmpty()) continue;
    w.write(" xmlns");
    if (!hasEmptyPrefix(d) && isStringValue(d->prefix())) {
      w.writeChar(':');
      writeUnits(w, valueString(d->prefix()));
    }
    // Escaped like any attribute value: a URI holding "<", "&" or a quote
    // (from a reference in the text read, or from script) must read back.
    w.write("=\"");
    writeEscapedAttributeValue(w, d->uri());
    w.writeChar('"');
  }
  // 8.
  uint32_t childCount = element->childCount();
  if (childCount == 0) {
    w.write("/>");
    return;
  }
  w.writeChar('>');
  if (content == XmlContent::StartTagOnly) return;
  // 9.
  const XmlTreeNode* only = childCount == 1 ? element->childAt(0) : nullptr;
  bool indentChildren = childCount >= 2 || (only && !only->isKind(xml_kinds::kTextOrCData));
  int32_t childIndent = indentChildren && settings.prettyPrinting ? indentLevel + settings.prettyIndent : 0;
  // 10. The children see the enclosing entries this element does not
  // override by prefix, then its own declarations. Without an override that
  // is the list as it stands.
  bool overrides = false;
  for (uint32_t i = 0; i < declStart && !overrides; ++i) {
    for (uint32_t j = declStart; j < ancestors.count() && !overrides; ++j) {
      overrides = prefixEquals(ancestors.at(i), ancestors.at(j));
    }
  }
  XmlNamespaceList* childList = &ancestors;
  XmlNamespaceList rebuilt(core->gc());
  if (overrides) {
    for (uint32_t i = 0; i < declStart; ++i) {
      bool overridden = false;
      for (uint32_t j = declStart; j < ancestors.count() && !overridden; ++j) {
        overridden = prefixEquals(ancestors.at(i), ancestors.at(j));
      }
      if (!overridden) rebuilt.append(ancestors.at(i));
    }
    for (uint32_t j = declStart; j < ancestors.count(); ++j) rebuilt.append(ancestors.at(j));
    childList = &rebuilt;
  }
  // 11.
  for (uint32_t i = 0; i < childCount; ++i) {
    const XmlTreeNode* child = element->childAt(i);
    if (!child) continue;
    if (pretty && indentChildren) w.writeChar('\n');
    uint32_t before = childList->count();
    serialiseXml(core, child, w, *childList, childIndent, XmlContent::Whole, settings, defaultNamespace);
    childList->truncate(before);
  }
  // 12.
  if (pretty && indentChildren) {
    w.writeChar('\n');
    writeSpaces(w, indentLevel);
  }
  w.write("</");
  writePrefixed(w, elementNs, node->localName());
  w.writeChar('>');
}

String* xmlNodeToXmlString(VmCore* core, const XmlTreeNode* node, const XmlPrintSettings& settings,
                           Namespace* defaultNamespace) {
  StringBuilder builder(core);
  XmlNamespaceList ancestors(core->gc());
  serialiseXml(core, node, builder, ancestors, 0, XmlContent::Whole, settings, defaultNamespace);
  return builder.toString();
}

String* xmlNodeToString(VmCore* core, const XmlTreeNode* node, const XmlPrintSettings& settings,
                        Namespace* defaultNamespace) {
  if (node->isKind(static_cast<uint32_t>(XmlNodeKind::Attribute) | xml_kinds::kTextOrCData)) {
    return node->value() ? node->value() : core->emptyStr;
  }
  if (!node->hasSimpleContent()) return xmlNodeToXmlString(core, node, settings, defaultNamespace);
  String* result = core->emptyStr;
  for (uint32_t i = 0; i < node->childCount(); ++i) {
    const XmlTreeNode* c = node->childAt(i);
    if (!c || c->isKind(xml_kinds::kCommentOrPI)) continue;
    String* part = xmlNodeToString(core, c, settings, defaultNamespace);
    result = result->isEmpty() ? part : String::concatenate(result, part);
  }
  return result;
}

}  // namespace qz
