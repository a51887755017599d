// The E4X parser over the shared tokenizer.
#include "vm/xml/XmlParser.h"

#include <unordered_map>

#include "vm/core/CallFrame.h"
#include "vm/core/ThrowError.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/xml/XmlTokenizer.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {

namespace {

// Behaviour bit: an end tag is also accepted by its local name when the
// element is in the default XML namespace.
constexpr uint32_t kBehaviorStrictEndTags = 0x4000;
// Texts shorter than this are interned, so identical short texts share one String.
constexpr int32_t kInternTextBelow = 32;
// Up to this many attributes duplicates are found by a plain scan.
constexpr uint32_t kLinearAttributeCheck = 16;

// Only the codes the parse loop could not use reach this: it has already handled kEnd and kToken.
// The unterminated constructs each keep their own error, and whatever else the tokenizer returns
// counts as a malformed element.
ErrorId errorForCode(int32_t code) {
  switch (code) {
    case xml_token::kUnterminatedCData: return ErrorId::UnterminatedXmlCdata;
    case xml_token::kUnterminatedXmlDeclaration: return ErrorId::UnterminatedXmlDeclaration;
    case xml_token::kUnterminatedDoctype: return ErrorId::UnterminatedXmlDoctype;
    case xml_token::kUnterminatedComment: return ErrorId::UnterminatedXmlComment;
    case xml_token::kUnterminatedAttribute: return ErrorId::UnterminatedXmlAttribute;
    case xml_token::kUnterminatedProcessingInstruction: return ErrorId::UnterminatedXmlInstruction;
    default: return ErrorId::MalformedXmlElement;
  }
}

// True for "xmlns" itself and for names starting "xmlns:". The length test comes first so that
// five units exist to compare, and unit 5 decides the rest: "xmlns:p" declares a namespace,
// "xmlnsx" is an ordinary attribute. Both passes of setAttributesFromToken use this test, so they
// agree on which pairs are attributes.
bool isDeclarationName(const String* name) {
  if (name->length() <= 4 || !name->matchesCStringAt("xmlns", 5, 0)) return false;
  return name->length() == 5 || name->charCodeAt(5) == u':';
}

const String* uriOf(const Namespace* ns) { return ns ? ns->uri() : nullptr; }

// A null URI and an empty one both count as no namespace, so they equal each other and never equal
// a non-empty URI. The text is compared only when both sides have some.
bool sameUriText(const String* a, const String* b) {
  bool ea = !a || a->isEmpty();
  bool eb = !b || b->isEmpty();
  if (ea || eb) return ea == eb;
  return String::equals(a, b);
}

// Does the end tag's name (after "/") close `element`?
bool endTagCloses(Toplevel* toplevel, const XmlTreeNode* element, String* closing, Namespace* objectNamespace) {
  // Tried in two steps: first the spelling the start tag would have had, then the local name and
  // URI against the default XML namespace. The second step runs only when the first found no
  // match.
  VmCore* core = toplevel->core();
  String* local = element->localName();
  Namespace* ns = element->nameNamespace(objectNamespace);
  // 1. The name as the element was written.
  if (local) {
    if (ns && ns->hasUsablePrefix()) {
      String* prefix = valueString(ns->prefix());
      int32_t pl = prefix->length();
      // Compared piece by piece, without building the joined name. For prefix "p" and local name
      // "item", closing must have 1 + 1 + 4 = 6 units with ':' at index 1. The length is tested
      // first, so the indexes read afterwards are in range.
      bool same = closing->length() == pl + 1 + local->length() && closing->charCodeAt(pl) == u':';
      for (int32_t i = 0; same && i < pl; ++i) same = closing->charCodeAt(i) == prefix->charCodeAt(i);
      for (int32_t i = 0; same && i < local->length(); ++i) {
        same = closing->charCodeAt(pl + 1 + i) == local->charCodeAt(i);
      }
      if (same) return true;
    } else if (String::equals(closing, local)) {
      return true;
    }
  }
  // 2. The local name against the default XML namespace.
  Namespace* dxns = currentDefaultXmlNamespace(core, core->publicNamespace());
  if (!dxns) throwError(toplevel, ErrorId::NoDefaultXmlNamespace);
  // For an element without a usable prefix this is false here, since an equal local name has
  // already returned true above. It matters for prefixed elements, such as "item" closing
  // "p:item".
  bool sameLocal = local && String::equals(closing, local);
  bool sameNs = sameUriText(uriOf(ns), uriOf(dxns));
  if (core->currentBehaviorFlags() & kBehaviorStrictEndTags) return sameLocal && sameNs;
  return !(!sameLocal && sameNs);
}

}  // namespace

void setAttributesFromToken(XmlElementNode* element, Toplevel* toplevel, const XmlToken& tag,
                            Namespace* defaultNamespace, XmlScopeStack& scopes) {
  VmCore* core = toplevel->core();
  // 1.
  element->clearAttributes();
  element->clearNamespaces();
  // 2. Declarations first, so prefixes of the tag's own attributes resolve.
  uint32_t pairs = tag.attributeCount();
  // Counts the pairs that are not declarations, to size the attribute storage and to choose how
  // duplicates are looked for.
  uint32_t counted = 0;
  for (uint32_t i = 0; i < pairs; ++i) {
    String* name = tag.attributeName(i);
    if (!isDeclarationName(name)) {
      ++counted;
      continue;
    }
    // Six units can only be "xmlns:" with no prefix after the colon, which is an error and not a
    // declaration of the empty prefix.
    if (name->length() == 6) throwError(toplevel, ErrorId::InvalidXmlQName, name);
    String* prefix = name->length() == 5 ? core->emptyStr : core->internSubstring(name, 6, name->length());
    Namespace* ns = core->newNamespace(stringToValue(prefix), stringToValue(tag.attributeValue(i)),
                                       static_cast<uint32_t>(NamespaceKind::Public));
    if (!ns) {
      // A declaration that yields no namespace is still counted, though the second pass skips it
      // by its name. So counted is an upper bound on the attributes added, not always their exact
      // number.
      ++counted;
      continue;
    }
    element->addInScopeNamespace(core, ns);
  }
  // The element goes on the stack once, after its declarations are in and before any prefix is
  // resolved. This has to precede the early return below: a tag with nothing but declarations
  // still puts them in scope for its own name and its children.
  if (element->namespaceCount()) scopes.push_back(element);
  // 3.
  if (counted == 0) return;
  element->reserveAttributes(counted);
  // 4. The attributes.
  std::unordered_multimap<const String*, uint32_t> byName;
  for (uint32_t i = 0; i < pairs; ++i) {
    String* written = tag.attributeName(i);
    if (isDeclarationName(written)) continue;
    XmlTreeNode* attr =
        XmlTreeNode::createValue(core->gc(), XmlNodeKind::Attribute, element, tag.attributeValue(i));
    String* local = written;
    // The call gets local by address and can change it, so written keeps the full name from the
    // tag for the duplicate error.
    Namespace* ns = resolvePrefixInScopes(toplevel, &local, XmlNameMode::Attribute, scopes.data(),
                                          static_cast<uint32_t>(scopes.size()));
    attr->setQName(core, local, ns ? ns : defaultNamespace);
    Multiname mine;
    attr->getQName(mine, defaultNamespace);
    // Only attributes of the same (interned) local name can match: a huge
    // attribute count must not make the check quadratic.
    auto clash = [&](uint32_t j) {
      Multiname earlier;
      return element->attributeAt(j)->getQName(earlier, defaultNamespace) && earlier.matches(&mine);
    };
    if (counted <= kLinearAttributeCheck) {
      for (uint32_t j = 0; j < element->attributeCount(); ++j) {
        if (clash(j)) throwError(toplevel, ErrorId::DuplicateXmlAttribute, written, tag.text);
      }
    } else {
      // With more than 16 counted pairs, only the entries filed under the same local name are
      // compared. It is a multimap because one local name may occur several times in different
      // namespaces. The keys are compared as pointers, which relies on the names being interned.
      auto [first, last] = byName.equal_range(attr->localName());
      for (auto it = first; it != last; ++it) {
        if (clash(it->second)) throwError(toplevel, ErrorId::DuplicateXmlAttribute, written, tag.text);
      }
      // The count before addAttribute is the index the new attribute is about to get, so this must
      // run before the add. It must also follow the lookup, or the attribute would clash with
      // itself.
      byName.emplace(attr->localName(), element->attributeCount());
    }
    element->addAttribute(attr);
  }
}

XmlTreeNode* parseXmlText(Toplevel* toplevel, String* text, const XmlParseSettings& settings,
                          Namespace* wrapperNamespace) {
  VmCore* core = toplevel->core();
  // The open elements that declare namespaces, outermost first: prefixes
  // resolve against these without walking every ancestor.
  XmlScopeStack scopes;
  GC* gc = core->gc();
  Namespace* objectNamespace = core->publicNamespaceForCurrentApi();
  // 2.
  XmlTokenizer tokenizer(core, text);
  tokenizer.setOptions(settings.ignoreWhitespace);
  tokenizer.setTrimText(true);
  // 3. The wrapper.
  XmlTreeNode* root = nullptr;
  // The innermost open element, which new nodes are appended to. Null means that nothing is open:
  // either no element has started yet, or the root is complete.
  XmlElementNode* current = nullptr;
  if (wrapperNamespace) {
    XmlElementNode* wrapper = XmlElementNode::create(gc, nullptr);
    String* uri = core->internString(wrapperNamespace->uri() ? wrapperNamespace->uri() : core->emptyStr);
    Namespace* ns = core->newNamespace(stringToValue(core->emptyStr), stringToValue(uri),
                                       static_cast<uint32_t>(NamespaceKind::Public));
    wrapper->addNamespaceDeclaration(ns);
    wrapper->setQName(core, core->parentStr, ns);
    // With a wrapper, current starts at the root and never becomes null, because end tags are
    // refused while the wrapper is current. Several top-level nodes can therefore be attached, and
    // the wrapper's entry stays at the bottom of scopes for the whole parse.
    root = current = wrapper;
    scopes.push_back(wrapper);
  }
  // NOTE: without a wrapper only one top-level element is accepted; once it
  // is closed, blank text, comments and PIs are dropped and anything else
  // is markup after the root (1088).
  auto attach = [&](XmlTreeNode* node) {
    // The first node becomes the root whatever its kind. If it is not an element, current stays
    // null, and a start tag after it is rejected as markup after the root.
    if (!root) {
      root = node;
      return true;
    }
    if (!current) {
      if (node->isKind(xml_kinds::kCommentOrPI) ||
          (node->kind() == XmlNodeKind::Text && node->value()->isAllWhitespace())) {
        return false;
      }
      throwError(toplevel, ErrorId::MarkupAfterXmlRoot);
    }
    current->appendChild(node);
    return true;
  };
  // One token is reused for the whole loop; each nextToken call refills it.
  XmlToken token(gc);
  for (;;) {
    int32_t code = tokenizer.nextToken(token);
    if (code == xml_token::kEnd) break;
    if (code != xml_token::kToken) throwError(toplevel, errorForCode(code));
    switch (token.kind) {
      case XmlTokenKind::Tag: {
        String* name = token.text;
        if (name->charCodeAt(0) != u'/') {
          // A start tag.
          if (root && !current) throwError(toplevel, ErrorId::MarkupAfterXmlRoot);
          XmlElementNode* element = XmlElementNode::create(gc, nullptr);
          if (current) {
            current->appendChild(element);
          } else {
            root = element;
          }
          // Attributes come before the element's own name, because the name may use a prefix that
          // the same tag declares: in <p:a xmlns:p="u"> the prefix p resolves only once the
          // element is on scopes.
          setAttributesFromToken(element, toplevel, token, objectNamespace, scopes);
          String* local = name;
          Namespace* ns = resolvePrefixInScopes(toplevel, &local, XmlNameMode::Element, scopes.data(),
                                                static_cast<uint32_t>(scopes.size()));
          element->setQName(core, local, ns ? ns : objectNamespace);
          if (!token.emptyElement) {
            current = element;
          } else if (!scopes.empty() && scopes.back() == element) {
            // An empty element gets no end tag, so its scope ends here; otherwise its prefixes
            // would leak to the siblings that follow. Since current is not moved, an empty root
            // leaves it null and the document counts as complete.
            scopes.pop_back();
          }
          break;
        }
        // An end tag.
        if (!current || (wrapperNamespace && current == root)) throwError(toplevel, ErrorId::MarkupAfterXmlRoot);
        String* closing = core->internSubstring(name, 1, name->length());
        if (!endTagCloses(toplevel, current, closing, objectNamespace)) {
          // A rejected end tag on the root reports markup after the root; deeper down the error
          // names the element that is still open, not the tag that was found.
          if (current == root) throwError(toplevel, ErrorId::MarkupAfterXmlRoot);
          String* local = current->localName() ? current->localName() : core->emptyStr;
          throwError(toplevel, ErrorId::MismatchedXmlEndTag, local, local);
        }
        // Elements without declarations were never pushed, so the top is compared before popping.
        // If current did declare some, it is on top, as everything opened inside it has already
        // been closed and popped.
        if (!scopes.empty() && scopes.back() == current) scopes.pop_back();
        if (current == root) {
          current = nullptr;
        } else {
          current = current->parent();
        }
        break;
      }
      case XmlTokenKind::Text: {
        String* t = token.text;
        // Applies up to 31 units; a longer text keeps the token's own string.
        if (t->length() < kInternTextBelow) t = core->internString(t);
        attach(XmlTreeNode::createValue(gc, XmlNodeKind::Text, nullptr, t));
        break;
      }
      case XmlTokenKind::CData:
        attach(XmlTreeNode::createValue(gc, XmlNodeKind::CData, nullptr, token.text));
        break;
      case XmlTokenKind::ProcessingInstruction: {
        if (settings.ignoreProcessingInstructions) break;
        String* body = token.text;
        // Splits the target from the body at the first space and skips further whitespace. For "t
        // x=1" the space is at 1, b moves from 2 to 3, and the result is target "t" with value
        // "x=1". Without a space the whole body is the target and the value is empty.
        int32_t space = body->indexOfUnit(u' ');
        String* target = body;
        String* rest = core->emptyStr;
        if (space >= 0) {
          target = body->substring(0, space);
          int32_t b = space + 1;
          while (b < body->length() && isXmlWhitespace(body->charCodeAt(b))) ++b;
          rest = body->substring(b, body->length());
        }
        XmlTreeNode* pi = XmlTreeNode::createValue(gc, XmlNodeKind::ProcessingInstruction, nullptr, rest);
        pi->setQName(core, target, objectNamespace);
        attach(pi);
        break;
      }
      case XmlTokenKind::Comment:
        if (settings.ignoreComments) break;
        attach(XmlTreeNode::createValue(gc, XmlNodeKind::Comment, nullptr, token.text));
        break;
      default:
        break;  // DOCTYPE and XML declarations
    }
  }
  // 5. An element left open. Without a wrapper an unclosed root counts too:
  // a truncated document must not read as a whole one.
  if (current && current != root) {
    String* local = current->localName() ? current->localName() : core->emptyStr;
    throwError(toplevel, ErrorId::MismatchedXmlEndTag, local, local);
  }
  // With a wrapper, current == root is the normal end of the input, as nothing closes the wrapper.
  // Without one it means that the root's end tag never came.
  if (current && !wrapperNamespace) {
    String* local = current->localName() ? current->localName() : core->emptyStr;
    throwError(toplevel, ErrorId::MismatchedXmlEndTag, local, local);
  }
  // Null only without a wrapper, when no token produced a node, for example when the text holds
  // only comments and they are ignored.
  return root;
}

}  // namespace qz
