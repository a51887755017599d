#pragma once
// Turns XmlTreeNode trees back into XML text: toXMLString and toString of
// XML values, under the XML class's printing settings. Namespaces used by a
// node but not declared by enclosing output are declared where they are
// first needed; prefixes missing from a namespace are generated.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class XmlTreeNode;
class XmlNamespaceList;

/// The printing settings (read from the XML class at the start).
struct XmlPrintSettings {
  bool prettyPrinting = true;
  int32_t prettyIndent = 2;
  /// Pretty output: prettyPrinting on and a non-negative indent.
  bool pretty() const { return prettyPrinting && prettyIndent >= 0; }
};

/// Writes `node` to `writer`. `ancestors` holds the namespaces enclosing
/// output declared; `withContent` false writes only an element's start tag.
/// Bare names read in `defaultNamespace`. Checks the stack limit (1023).
enum class XmlContent { StartTagOnly, Whole };
void serialiseXml(VmCore* core, const XmlTreeNode* node, TextWriter& writer, XmlNamespaceList& ancestors,
                  int32_t indentLevel, XmlContent content, const XmlPrintSettings& settings,
                  Namespace* defaultNamespace);

/// The XML text of `node` (a fresh ancestor list, indent 0).
String* xmlNodeToXmlString(VmCore* core, const XmlTreeNode* node, const XmlPrintSettings& settings,
                           Namespace* defaultNamespace);
/// The string value: attribute, text and CDATA values unescaped; simple
/// content as its children's text without comments and PIs; otherwise the
/// XML text.
String* xmlNodeToString(VmCore* core, const XmlTreeNode* node, const XmlPrintSettings& settings,
                        Namespace* defaultNamespace);

}  // namespace qz
