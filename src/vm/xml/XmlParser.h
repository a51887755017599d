#pragma once
// The E4X parser: builds an XmlTreeNode tree from XML text with the shared
// tokenizer. Raises the parser's TypeErrors (1083-1097, 1104, 1088) through
// the core; the partly built tree is then simply unreachable. Iterative: no
// nesting depth grows the machine stack.

#include <vector>

#include "vm/core/VmFwd.h"

namespace qz {

class XmlTreeNode;
class XmlElementNode;
struct XmlToken;

/// The settings a parse reads (the XML class's, at the start of the parse).
struct XmlParseSettings {
  bool ignoreComments = true;
  bool ignoreProcessingInstructions = true;
  bool ignoreWhitespace = true;
};

/// Parses `text`. With `wrapperNamespace` the result is a wrapper element
/// named "parent" that declares the empty prefix for that namespace's URI
/// and holds the parsed top-level nodes; without it the first node made is
/// the root (null when the text yields no node). Raises TypeErrors.
XmlTreeNode* parseXmlText(Toplevel* toplevel, String* text, const XmlParseSettings& settings,
                          Namespace* wrapperNamespace);

/// Open elements that declare namespaces, outermost first.
using XmlScopeStack = std::vector<const XmlElementNode*>;

/// Sets the attributes and namespace declarations of `element` from a start
/// tag's pairs: "xmlns" and "xmlns:p" pairs declare namespaces, the rest
/// become attribute nodes named in `defaultNamespace` unless prefixed.
/// Prefixes resolve against `scopes`, onto which the element is pushed when
/// it declares namespaces. TypeError 1083, 1084 and 1104.
void setAttributesFromToken(XmlElementNode* element, Toplevel* toplevel, const XmlToken& tag,
                            Namespace* defaultNamespace, XmlScopeStack& scopes);

}  // namespace qz
