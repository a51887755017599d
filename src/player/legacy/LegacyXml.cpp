// The AS1/AS2 XML and XMLNode classes: the scanner, the document parse with
// its status, the tree operations, printing, namespace lookups, the "id"
// registration and the native properties of nodes and documents.
#include "player/legacy/LegacyXml.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "memory/base/CodePages.h"
#include "memory/base/TextEncoding.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"
#include "player/legacy/LegacyXmlParseNatives.h"

namespace qz::legacy {

namespace {
// The kind that dispatcher index 13 gives a bare object. No node is attached to such an object, so
// legacyXmlNodeOf answers null for it.
constexpr uint8_t kLoadVarsKind = 25;
}

/// What a document adds to its node.
struct LegacyXmlDocumentState {
  // While this stays 2, ignoreWhiteOf asks the prototype of the script object instead.
  int32_t ignoreWhite = 2;  ///< 0 true, 1 false, 2 not set
  // Cleared by the first assignment from script. While it is true the contentType getter falls
  // back to the prototype and then to a fixed string.
  bool contentTypeDefault = true;
  // An unset declaration reads as undefined in script and is left out when the document prints.
  std::optional<std::u16string> contentType, xmlDecl, docTypeDecl;
  int8_t loaded = -1;  ///< -1 never assigned
  // parse stores the scanner's negative codes here, or its own -9 and -10. 0 means the source was
  // read to its end with every element closed. Script may also assign it.
  int32_t status = 0;
};

// One node of a tree. A tree lives as long as some node in it has a script object; when the last
// one goes, freeTree deletes all of it. Pointers to nodes without a script object are therefore
// valid only while another node of the same tree is held.
class LegacyXmlNode {
 public:
  LegacyXmlNode* parent = nullptr;
  LegacyXmlNode* next = nullptr;
  LegacyXmlNode* previous = nullptr;
  std::vector<LegacyXmlNode*> children;  ///< owned through the tree
  LegacyObject* attributes = nullptr;    ///< counted
  // Nodes made by parse share the document's whole source string and mark their part with start
  // and length, so no text is copied per node.
  std::shared_ptr<const std::u16string> text;
  int32_t start = 0;
  // Because 0 stands for the whole string, a node with empty text needs an empty string of its own
  // rather than an empty range of the source.
  int32_t length = 0;  ///< 0: the whole string
  uint8_t textKind = 0;  ///< 1 name, 2 value, 3 value with entities, 0 the document's source
  uint8_t nodeType = 1;
  // Cache of the split name and its namespace, filled on first read. Assigning nodeName or parsing
  // again clears it.
  std::optional<std::u16string> prefix, localName, namespaceUri;
  // Made when script first reads childNodes. From then on tree operations refill this same object,
  // so a reference held by script follows the changes.
  LegacyObject* childArray = nullptr;  ///< counted
  LegacyObject* script = nullptr;      ///< counted
  // Meaningful on the root alone. attach raises it, finalizeScript and detachObject lower it, and
  // splitOff and mergeInto move counts when a subtree changes trees.
  int32_t pins = 0;  ///< on a root: the script objects of its tree
  std::unique_ptr<LegacyXmlDocumentState> document;

  std::u16string textRange() const {
    if (!text) return {};
    if (length == 0) return *text;
    return text->substr(size_t(start), size_t(length));
  }
  // Gives the node a string of its own. The range is reset because the old start and length
  // belonged to the previous string.
  void setText(std::u16string value, uint8_t kind) {
    text = std::make_shared<const std::u16string>(std::move(value));
    start = 0;
    length = 0;
    textKind = kind;
  }
  LegacyXmlNode* root() {
    LegacyXmlNode* n = this;
    while (n->parent) n = n->parent;
    return n;
  }
};

namespace lxml {

namespace {

bool isWhite(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// --- Nodes and their lifetime ----------------------------------------------------------

int32_t countScripts(LegacyXmlNode* top) {
  int32_t n = 0;
  std::vector<LegacyXmlNode*> work{top};
  while (!work.empty()) {
    LegacyXmlNode* x = work.back();
    work.pop_back();
    if (x->script) ++n;
    for (LegacyXmlNode* c : x->children) work.push_back(c);
  }
  return n;
}

// The caller passes a root, already unlinked from anything that stays alive. Children are put on
// the stack before their parent is deleted, as the list goes with it.
void freeTree(LegacyXmlNode* top) {
  std::vector<LegacyXmlNode*> work{top};
  while (!work.empty()) {
    LegacyXmlNode* x = work.back();
    work.pop_back();
    for (LegacyXmlNode* c : x->children) work.push_back(c);
    if (x->attributes) x->attributes->release();
    if (x->childArray) x->childArray->release();
    if (x->script) {
      // Still held by script: it keeps its object but loses the node.
      x->script->setNativeData(nullptr);
      x->script->setNativeTrace(nullptr);
      x->script->setNativeDataFinalizer(nullptr);
      x->script->release();
    }
    delete x;
  }
}

// A subtree left its tree: it is counted as a tree of its own; a tree no
// script object holds any more goes.
void splitOff(LegacyXmlNode* oldRoot, LegacyXmlNode* subtree) {
  // With three script objects in the old tree, one of them in the subtree, the subtree becomes a
  // root with pins 1 and the old root drops to 2.
  const int32_t n = countScripts(subtree);
  subtree->pins = n;
  oldRoot->pins -= n;
  if (subtree->pins == 0) freeTree(subtree);
  // The old root is counted again before it is freed, so the tree goes only when the pins and the
  // nodes agree that nothing holds it.
  if (oldRoot->pins <= 0 && countScripts(oldRoot) == 0) freeTree(oldRoot);
}

// The subtree must have been a root, so that its pins cover its whole tree. Zeroing them keeps the
// count from being added twice if it is split and merged again.
void mergeInto(LegacyXmlNode* newRoot, LegacyXmlNode* subtree) {
  if (newRoot == subtree) return;
  newRoot->pins += subtree->pins;
  subtree->pins = 0;
}

// Runs when the script object goes away. The back pointer check ignores an object the node no
// longer belongs to. The link is cleared before the count is lowered, so freeTree does not touch
// the object that is being finalized.
void finalizeScript(LegacyObject* object, void* data) {
  auto* node = static_cast<LegacyXmlNode*>(data);
  if (!node || node->script != object) return;
  node->script = nullptr;
  LegacyXmlNode* r = node->root();
  if (--r->pins <= 0) freeTree(r);
}

// Every value the connected tree holds, through the nodes without a script
// object; those with one are visited as objects and traced in their turn.
void traceNode(LegacyObject*, void* data, void (*visit)(void*, LegacyValue), void* context) {
  auto* start = static_cast<LegacyXmlNode*>(data);
  if (!start) return;
  // Each entry pairs a node with the one it was reached from. Not stepping back there is enough to
  // end the walk, since a tree has a single path between two nodes.
  std::vector<std::pair<LegacyXmlNode*, LegacyXmlNode*>> work{{start, nullptr}};
  while (!work.empty()) {
    LegacyXmlNode* const x = work.back().first;
    LegacyXmlNode* const from = work.back().second;
    work.pop_back();
    if (x->attributes) visit(context, legacyWordOf(x->attributes, LegacyTag::kObject));
    if (x->childArray) visit(context, legacyWordOf(x->childArray, LegacyTag::kObject));
    auto step = [&](LegacyXmlNode* n) {
      if (!n || n == from) return;
      if (n->script) visit(context, legacyWordOf(n->script, LegacyTag::kObject));
      else work.emplace_back(n, x);
    };
    step(x->parent);
    for (LegacyXmlNode* c : x->children) step(c);
  }
}

// Ties an object and a node together: the object gets the finalizer and the tracer, the node a
// counted reference, and the root one more pin. The node must not have a script object yet, as its
// pointer is overwritten.
void attach(LegacyObject* object, LegacyXmlNode* node, uint8_t kind) {
  object->setNativeData(node);
  object->setKind(kind);
  object->setNativeDataFinalizer(&finalizeScript);
  object->setNativeTrace(&traceNode);
  object->retain();
  node->script = object;
  ++node->root()->pins;
}

// An object's own node goes back to its tree (the object is made a node again).
void detachObject(LegacyObject* object) {
  auto* node = static_cast<LegacyXmlNode*>(object->nativeData());
  if (!node || node->script != object) return;
  // The native hooks are cleared before the release, so a finalizer run by it cannot lower the
  // pins a second time. The caller needs its own reference to keep using the object afterwards.
  object->setNativeData(nullptr);
  object->setNativeTrace(nullptr);
  object->setNativeDataFinalizer(nullptr);
  object->release();
  node->script = nullptr;
  LegacyXmlNode* r = node->root();
  // If this was the last script object of the tree, the node and its relatives are deleted here.
  if (--r->pins <= 0) freeTree(r);
}

int32_t swfVersionOf(LegacyRuntime& rt) {
  if (Player* player = rt.player()) return player->effectiveSwfVersion();
  return rt.version().executingVersion;
}

// The code page counts only from SWF 6 on and only with a player; without one the answer is false.
bool useCodePageOf(LegacyRuntime& rt) {
  Player* player = rt.player();
  return player && player->useCodePage() && swfVersionOf(rt) >= 6;
}

LegacyValue stringValue(LegacyRuntime& rt, const std::u16string& s) { return rt.string(legacyUtf8Of(s)); }

// Names separated by NUL and ended by an empty name. The position is the property number that
// nodeProperty switches on, attributes being 0 and namespaceURI 12, so the order must match its
// cases.
const char kNodeProperties[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0nodeValue\0parentNode\0"
    "previousSibling\0prefix\0localName\0namespaceURI\0";
// Same layout as the node list, with its own numbering for documentProperty: contentType is 0 and
// xmlDecl is 5.
const char kDocumentProperties[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

void nodeProperty(LegacyNativeCall* call);
void documentProperty(LegacyNativeCall* call);

// Each name takes two dispatcher indices, an even one to read and the next odd one to write.
// nodeName at position 5 gets 10 and 11, and the handler gets back to 5 by halving either.
void installList(LegacyObject* proto, const char* names, LegacyNativeDispatcher dispatcher) {
  uint32_t index = 0;
  for (const char* p = names; *p; p += std::char_traits<char>::length(p) + 1) {
    proto->addNativeProperty(p, dispatcher, index, index + 1, LegacyAttribute::kDontEnum);
    index += 2;
  }
}

// Both lists once per prototype (a document's prototype gets the document's too).
void installProperties(LegacyObject* object, bool document) {
  LegacyObject* proto = object->getPrototype();
  // The flag stands for both lists together, so the call that sets it also settles whether the
  // document's properties are there.
  if (!proto || (proto->flags() & LegacyObject::kNativeAccessorsInstalled)) return;
  LegacyRuntime::ContextScope scope(object->runtime(), proto->owningContext());
  installList(proto, kNodeProperties, &nodeProperty);
  if (document) installList(proto, kDocumentProperties, &documentProperty);
  proto->addFlags(LegacyObject::kNativeAccessorsInstalled);
}

// The script object of a node is made on first need and then reused, so script sees the same
// object each time it reaches the node. Making one adds a pin to the tree.
LegacyObject* scriptObjectOf(LegacyRuntime& rt, LegacyXmlNode* node) {
  if (node->script) return node->script;
  // XML declaration and document type nodes get an object in SWF 5 alone. Callers have to handle
  // the null that other versions get.
  if ((node->nodeType == 4 || node->nodeType == 5) && swfVersionOf(rt) != 5) return nullptr;
  LegacyObject* o = rt.newObject();
  // The class link comes before installProperties, which works on the prototype that the object
  // has by then.
  rt.linkToGlobalClass(o, "XMLNode");
  attach(o, node, LegacyKind::kXmlNode);
  installProperties(o, false);
  return o;
}

// Script sees null both where there is no node and where the node may not have an object.
LegacyValue scriptValueOf(LegacyRuntime& rt, LegacyXmlNode* node) {
  LegacyObject* o = node ? scriptObjectOf(rt, node) : nullptr;
  return o ? rt.fromObject(o) : kLegacyNull;
}

LegacyXmlNode* nodeOfValue(LegacyRuntime& rt, LegacyValue v) {
  return legacyXmlNodeOf(rt.objectOfValue(v));
}

// --- Tree operations -----------------------------------------------------------------

bool declaration(const LegacyXmlNode* n) { return n->nodeType == 4 || n->nodeType == 5; }

// Refills the childNodes array in place, and does nothing until script has asked for it once.
// Filling it gives each child that is not a declaration a script object, so it can raise the pins
// of the tree.
void rebuildArray(LegacyRuntime& rt, LegacyXmlNode* parent) {
  if (!parent->childArray) return;
  LegacyObject* a = parent->childArray;
  LegacyObjectRef keep(a);
  a->setLength(0, true);
  for (LegacyXmlNode* c : parent->children) {
    LegacyObject* o = declaration(c) ? nullptr : scriptObjectOf(rt, c);
    // A declaration keeps its place as undefined, so array indices still match the positions in
    // the children list.
    a->appendElement(o ? rt.fromObject(o) : kLegacyUndefined);
  }
}

// The sibling links around position `i` of `parent`'s children.
void relink(LegacyRuntime& rt, LegacyXmlNode* parent, size_t i) {
  const bool five = swfVersionOf(rt) == 5;
  // SWF 5 leaves declarations out of the sibling chain. With children [declaration, a, b] and i =
  // 1, a gets no previous sibling and b as the next one.
  auto& list = parent->children;
  LegacyXmlNode* n = list[i];
  auto skip = [&](const LegacyXmlNode* x) { return five && declaration(x); };
  if (skip(n)) {
    n->previous = n->next = nullptr;
    return;
  }
  LegacyXmlNode* before = nullptr;
  // The decrement sits in the condition, so the unsigned index ends at 0 without wrapping, and i =
  // 0 runs no step.
  for (size_t j = i; j-- > 0;) {
    if (!skip(list[j])) {
      before = list[j];
      break;
    }
  }
  LegacyXmlNode* after = nullptr;
  for (size_t j = i + 1; j < list.size(); ++j) {
    if (!skip(list[j])) {
      after = list[j];
      break;
    }
  }
  n->previous = before;
  n->next = after;
  if (before) before->next = n;
  if (after) after->previous = n;
}

// Takes a child out of its parent and makes it a root; a root is left as it is. Afterwards the
// child, or the whole old tree, may be deleted if no script object holds it, so callers hold what
// they still need.
void removeNode(LegacyRuntime& rt, LegacyXmlNode* child) {
  LegacyXmlNode* parent = child->parent;
  if (!parent) return;
  LegacyXmlNode* oldRoot = parent->root();
  auto& list = parent->children;
  // The child must be out of the list before splitOff counts or frees the old tree, or it would be
  // counted and deleted as part of it.
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
  if (child->previous) child->previous->next = child->next;
  if (child->next) child->next->previous = child->previous;
  child->next = child->previous = child->parent = nullptr;
  // Before the split, which may free what no script object holds any more.
  rebuildArray(rt, parent);
  splitOff(oldRoot, child);
}

// Guards the insertions: putting a node under itself or one of its descendants would close a loop,
// and root() would then never end.
bool isSelfOrAncestor(LegacyXmlNode* candidate, LegacyXmlNode* of) {
  for (LegacyXmlNode* n = of; n; n = n->parent) {
    if (n == candidate) return true;
  }
  return false;
}

void appendChild(LegacyRuntime& rt, LegacyXmlNode* parent, LegacyXmlNode* child) {
  // A node that is already a child of this parent stays where it is; it is not moved to the end.
  if (isSelfOrAncestor(child, parent) || child->parent == parent) return;
  // Leaving the old tree first makes the child a root with a count of its own, which mergeInto
  // then adds to the new tree. This also holds for a move within one tree.
  if (child->parent) removeNode(rt, child);
  parent->children.push_back(child);
  child->parent = parent;
  mergeInto(parent->root(), child);
  relink(rt, parent, parent->children.size() - 1);
  // The array comes last, once parent, pins and links are right, because filling it may attach new
  // objects to the tree.
  rebuildArray(rt, parent);
}

void insertBefore(LegacyRuntime& rt, LegacyXmlNode* parent, LegacyXmlNode* child, LegacyXmlNode* reference) {
  if (!reference) {
    appendChild(rt, parent, child);
    return;
  }
  // The reference must be a child of this parent. A node already under the parent is not
  // reordered, which also covers a child given as its own reference.
  if (reference->parent != parent || child->parent == parent) return;
  if (isSelfOrAncestor(child, parent)) return;
  if (child->parent) removeNode(rt, child);
  child->parent = parent;
  mergeInto(parent->root(), child);
  auto& list = parent->children;
  auto at = std::find(list.begin(), list.end(), reference);
  // The index is taken before the insertion, which invalidates the iterator. The child lands on i
  // and the reference moves to i + 1.
  const size_t i = size_t(at - list.begin());
  list.insert(at, child);
  relink(rt, parent, i);
  rebuildArray(rt, parent);
}

// Attributes copied as the attributes setter copies them.
void copyAttributes(LegacyRuntime& rt, LegacyXmlNode* node, LegacyObject* from) {
  if (node->attributes) {
    node->attributes->release();
    node->attributes = nullptr;
  }
  if (!from) return;
  LegacyObjectRef keep(from);
  LegacyObject* copy = nullptr;
  LegacyPropertyIterator it;
  it.init(from);
  while (LegacySlot* s = it.next()) {
    // The copy is made when the first property turns up, so an object without any leaves the node
    // with null attributes. It is retained and stored on the node before the first value goes in.
    if (!copy) {
      copy = rt.newObject();
      copy->retain();
      node->attributes = copy;
    }
    copy->setMember(legacyPropertyName(s), s->value);
  }
}

// The result is a root without parent, script object or pins, so the caller must either attach an
// object to it or free it. The document state of a source document is not copied.
LegacyXmlNode* cloneNode(LegacyRuntime& rt, LegacyXmlNode* source, bool deep) {
  auto copyOne = [&](LegacyXmlNode* s) {
    auto* c = new LegacyXmlNode;
    c->nodeType = s->nodeType;
    c->textKind = s->textKind;
    c->start = s->start;
    c->length = s->length;
    // A node that marks a range keeps sharing the source string; one that uses its whole string
    // gets a copy.
    if (s->length != 0) c->text = s->text;
    else c->text = std::make_shared<const std::u16string>(s->textRange());
    copyAttributes(rt, c, s->attributes);
    return c;
  };
  LegacyXmlNode* top = copyOne(source);
  if (!deep) return top;
  std::vector<std::pair<LegacyXmlNode*, LegacyXmlNode*>> work{{source, top}};
  while (!work.empty()) {
    auto [s, c] = work.back();
    work.pop_back();
    // The links are set after all children of a node are in its list, because relink looks at both
    // sides of a position.
    for (LegacyXmlNode* sc : s->children) {
      LegacyXmlNode* cc = copyOne(sc);
      cc->parent = c;
      c->children.push_back(cc);
      work.emplace_back(sc, cc);
    }
    for (size_t i = 0; i < c->children.size(); ++i) relink(rt, c, i);
  }
  return top;
}

// --- Names, values and namespaces ------------------------------------------------------

std::optional<std::u16string> nodeName(const LegacyXmlNode* n) {
  if (n->textKind != 1) return std::nullopt;
  return n->textRange();
}

std::optional<std::u16string> nodeValue(LegacyXmlNode* n, int32_t swfVersion, bool useCodePage) {
  // Entities are decoded on the first read and the result is stored as kind 2, so it happens once.
  // "&amp;lt;" becomes "&lt;"; a second pass would wrongly make it "<".
  if (n->textKind == 3) {
    std::u16string v = n->textRange();
    decodeLegacyXmlEntities(v, swfVersion, useCodePage);
    n->setText(std::move(v), 2);
  }
  if (n->textKind != 2) return std::nullopt;
  return n->textRange();
}

// A set prefix, even an empty one, marks both parts as done.
void splitName(LegacyXmlNode* n) {
  if (n->prefix) return;
  const std::u16string name = nodeName(n).value_or(std::u16string());
  const size_t colon = name.find(u':');
  // "a:b" splits into "a" and "b". "a:" has nothing after the colon, so the whole name becomes the
  // local name and the prefix is empty.
  if (colon != std::u16string::npos && colon + 1 < name.size()) {
    n->prefix = name.substr(0, colon);
    n->localName = name.substr(colon + 1);
  } else {
    n->prefix = std::u16string();
    n->localName = name;
  }
}

// Walks the declarations of `n` and its ancestors, nearest first; `match`
// answers true to stop.
template <class F>
void forEachDeclaration(LegacyXmlNode* n, F match) {
  for (; n; n = n->parent) {
    if (!n->attributes) continue;
    LegacyPropertyIterator it;
    it.init(n->attributes, true);
    while (LegacySlot* s = it.next()) {
      // "xmlns" declares the default namespace and is passed on with an empty prefix, "xmlns:a"
      // with the prefix "a". Other attributes are skipped.
      const std::u16string name = legacyUtf16Of(s->name->text);
      std::u16string prefix;
      if (name == u"xmlns") {
      } else if (name.compare(0, 6, u"xmlns:") == 0) {
        prefix = name.substr(6);
      } else {
        continue;
      }
      if (match(prefix, s->value)) return;
    }
  }
}

// The nearest declaration of the prefix decides, even when an ancestor declares it too.
std::optional<std::u16string> namespaceForPrefix(LegacyRuntime& rt, LegacyXmlNode* n, const std::u16string& prefix) {
  std::optional<std::u16string> found;
  forEachDeclaration(n, [&](const std::u16string& p, LegacyValue v) {
    if (p != prefix) return false;
    found = legacyUtf16Of(rt.toText(v));
    return true;
  });
  // An empty URI withdraws the prefix: xmlns="" on an inner element hides the outer default
  // namespace, and the answer is none.
  if (found && found->empty()) return std::nullopt;
  return found;
}

// An empty result means the URI is the default namespace, while no result means that nothing
// declares it.
std::optional<std::u16string> prefixForNamespace(LegacyRuntime& rt, LegacyXmlNode* n, const std::u16string& uri) {
  std::optional<std::u16string> found;
  forEachDeclaration(n, [&](const std::u16string& p, LegacyValue v) {
    if (legacyUtf16Of(rt.toText(v)) != uri) return false;
    found = p;
    return true;
  });
  return found;
}

// --- Printing --------------------------------------------------------------------------

void printAttributes(LegacyRuntime& rt, LegacyXmlNode* n, std::u16string& out) {
  if (!n->attributes) return;
  LegacyPropertyIterator it;
  it.init(n->attributes, true);
  while (LegacySlot* s = it.next()) {
    out += u' ';
    out += legacyUtf16Of(s->name->text);
    out += u"=\"";
    // Escaping covers the double quote, so a value cannot end its own attribute.
    out += escapeLegacyXmlText(legacyUtf16Of(rt.toText(s->value)));
    out += u'"';
  }
}

std::u16string print(LegacyRuntime& rt, LegacyXmlNode* top) {
  const int32_t version = swfVersionOf(rt);
  const bool codePage = useCodePageOf(rt);
  std::u16string out;
  // The declarations are held as text in the document state and precede the content. They come out
  // when the printed node is the document itself.
  if (top->document) {
    if (top->document->xmlDecl) out += *top->document->xmlDecl;
    if (top->document->docTypeDecl) out += *top->document->docTypeDecl;
  }
  // Iterative: a deep tree must not nest a call per level.
  std::vector<std::pair<LegacyXmlNode*, bool>> work{{top, false}};
  while (!work.empty()) {
    auto [n, closing] = work.back();
    work.pop_back();
    // A document has type 1 but no name, so it writes no tags of its own and its children follow
    // directly.
    const std::optional<std::u16string> name = n->nodeType == 1 ? nodeName(n) : std::nullopt;
    if (closing) {
      out += u"</";
      out += *name;
      out += u'>';
      continue;
    }
    if (n->nodeType != 1) {
      // Reading through nodeValue decodes pending entities first; escaping then writes them anew,
      // so "&amp;" does not turn into "&amp;amp;".
      if (auto v = nodeValue(n, version, codePage)) out += escapeLegacyXmlText(*v);
      continue;
    }
    if (name) {
      out += u'<';
      out += *name;
    }
    printAttributes(rt, n, out);
    if (name) {
      // An element without children closes itself, with a space before the slash: <a />.
      if (n->children.empty()) {
        out += u" />";
        continue;
      }
      out += u'>';
      // The end tag goes on the stack below the children, so it is written after all of them.
      work.emplace_back(n, true);
    }
    // Pushed last to first, so they are popped and written in document order.
    for (size_t i = n->children.size(); i-- > 0;) work.emplace_back(n->children[i], false);
  }
  return out;
}

// --- Parsing ---------------------------------------------------------------------------

void registerId(LegacyRuntime& rt, LegacyXmlNode* doc, LegacyXmlNode* element) {
  if (!element->attributes) return;
  LegacySlot* id = element->attributes->findMemberByCString("id");
  if (!id) return;
  const std::string value = rt.toText(id->value);
  if (value.empty()) return;
  LegacyObject* docObject = scriptObjectOf(rt, doc);
  LegacyObject* elementObject = scriptObjectOf(rt, element);
  if (!docObject || !elementObject) return;
  LegacyObject* holder = docObject;
  // From SWF 8 on the names go into an idMap object on the document; before that they become
  // members of the document itself. An element with id="x" is doc.idMap.x in the first case and
  // doc.x in the second.
  if (swfVersionOf(rt) >= 8) {
    LegacySlot* map = docObject->findMemberByCString("idMap");
    holder = map ? legacyObjectOf(map->value) : nullptr;
    // An idMap that holds something other than an object is replaced by a new one.
    if (!holder) {
      holder = rt.newObject();
      docObject->setMemberByCString("idMap", rt.fromObject(holder));
    }
  }
  LegacyObjectRef keep(holder);
  // Shared-object data records the change through a delete first.
  if (holder->inSharedObjectData()) holder->deleteMemberByCString(value.c_str());
  holder->setMember(rt.name(value), rt.fromObject(elementObject));
}

// A value set on the document wins over one on its prototype; with neither, white space is kept.
bool ignoreWhiteOf(LegacyRuntime& rt, LegacyXmlNode* doc) {
  if (doc->document->ignoreWhite != 2) return doc->document->ignoreWhite == 0;
  LegacyObject* o = doc->script;
  LegacyObject* proto = o ? o->getPrototype() : nullptr;
  LegacySlot* s = proto ? proto->findMemberByCString("ignoreWhite") : nullptr;
  if (!s || legacyHeld(s->value) == kLegacyUndefined) return false;
  return rt.toBoolean(s->value);
}

// Replaces the whole content of a document with the tree read from the source. Scanning stops at
// the first error: the nodes built so far stay and the status tells why. The document needs its
// script object by then.
void parse(LegacyRuntime& rt, LegacyXmlNode* doc, std::u16string source) {
  LegacyRuntime::EntryScope entry(rt);
  LegacyXmlDocumentState& state = *doc->document;
  // Kept alive through the parse: detaching may free every other tree.
  LegacyObjectRef keep(doc->script);
  doc->nodeType = 1;
  state.docTypeDecl.reset();
  state.xmlDecl.reset();
  // A document that sits inside another tree leaves it, so the walk up from any new element ends
  // at this document.
  if (doc->parent) removeNode(rt, doc);
  while (!doc->children.empty()) removeNode(rt, doc->children.back());
  // Attributes, names and declarations of the previous content go too, while script settings such
  // as ignoreWhite and contentType stay.
  if (doc->attributes) {
    doc->attributes->release();
    doc->attributes = nullptr;
  }
  doc->prefix.reset();
  doc->localName.reset();
  doc->namespaceUri.reset();
  auto text = std::make_shared<const std::u16string>(std::move(source));
  doc->text = text;
  doc->start = doc->length = 0;
  doc->textKind = 0;
  const int32_t version = swfVersionOf(rt);
  LegacyXmlScanner scanner(*text, ignoreWhiteOf(rt, doc), version, useCodePageOf(rt));
  LegacyXmlNode* current = doc;
  LegacyXmlToken token;
  // Needs no pin transfer, since a new node has no script object yet. The array refill can give it
  // one, which is why the parent is set first.
  auto add = [&](LegacyXmlNode* n) {
    current->children.push_back(n);
    n->parent = current;
    relink(rt, current, current->children.size() - 1);
    rebuildArray(rt, current);
  };
  auto rangeNode = [&](const LegacyXmlToken& t, uint8_t type, uint8_t kind) {
    auto* n = new LegacyXmlNode;
    n->nodeType = type;
    n->textKind = kind;
    // A token can be empty, as <![CDATA[]]> is. Stored as a range of length 0 it would read as the
    // whole source, so it gets an empty string.
    if (t.length > 0) {
      n->text = text;
      n->start = t.start;
      n->length = t.length;
    } else {
      n->text = std::make_shared<const std::u16string>();
    }
    return n;
  };
  int32_t result = 0;
  for (;;) {
    result = scanner.nextToken(&token);
    state.status = result;
    if (result != 0) break;
    if (token.kind == LegacyXmlToken::kTag && token.endTag) {
      // The token of an end tag begins at the slash, so the name starts one character later. It
      // must match the open element exactly, including case.
      const std::u16string name = text->substr(size_t(token.start) + 1, size_t(token.length) - 1);
      if (current != doc && nodeName(current) == name) {
        current = current->parent;
        continue;
      }
      // In <a><b></a> the end tag fits the parent of the open element, so b was left unclosed: -9.
      // In <a></c> it fits neither the element nor its parent: -10.
      state.status = current->parent && nodeName(current->parent) == name ? -9 : -10;
      break;
    }
    if (token.kind == LegacyXmlToken::kTag) {
      LegacyXmlNode* e = rangeNode(token, 1, 1);
      if (!token.attributes.empty()) {
        e->attributes = rt.newObject();
        e->attributes->retain();
        for (const LegacyXmlToken::Attribute& a : token.attributes) {
          e->attributes->setMember(rt.name(legacyUtf8Of(a.name)), stringValue(rt, a.value));
        }
      }
      add(e);
      // A self-closing tag has no content, so what follows becomes its sibling.
      if (!token.empty) current = e;
      // After add, so that the script object made here is counted on the document's root.
      registerId(rt, doc, e);
    } else if (token.kind == LegacyXmlToken::kDocType) {
      state.docTypeDecl = text->substr(size_t(token.start), size_t(token.length));
      // SWF 5 also shows the declaration as a child node with an empty value. The text itself
      // stays in the document state.
      if (version == 5) {
        auto* d = new LegacyXmlNode;
        d->nodeType = 5;
        d->setText(std::u16string(), 2);
        add(d);
      }
    } else if (token.kind == LegacyXmlToken::kXmlDeclaration) {
      // Further XML declarations are appended to the first, whereas a later document type replaces
      // the earlier one.
      state.xmlDecl = state.xmlDecl.value_or(std::u16string()) + text->substr(size_t(token.start), size_t(token.length));
      if (version == 5) {
        auto* d = new LegacyXmlNode;
        d->nodeType = 4;
        d->setText(std::u16string(), 2);
        add(d);
      }
    } else {
      // Character data sections keep "&" as it is written. Ordinary text with an "&" is marked for
      // decoding on its first read.
      const bool entities = token.kind == LegacyXmlToken::kText && token.hasEntities;
      add(rangeNode(token, 3, entities ? 3 : 2));
    }
  }
  // -1 is the plain end of the source: fine at the top level, -9 if an element is still open.
  // After a mismatched end tag the result is 0 here, so the status set there stands.
  if (result == -1) {
    state.status = current != doc ? -9 : 0;
  }
}

// --- Properties ------------------------------------------------------------------------

LegacyXmlNode* receiverNode(LegacyNativeCall* call) { return nodeOfValue(*call->runtime, call->thisValue); }

// Gives script null where there is no value.
LegacyValue optionalString(LegacyRuntime& rt, const std::optional<std::u16string>& s) {
  return s ? stringValue(rt, *s) : kLegacyNull;
}

void nodeProperty(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  LegacyXmlNode* n = receiverNode(call);
  if (!n) return;
  const uint32_t index = uint32_t(call->index);
  const uint32_t property = index / 2;
  const int32_t version = swfVersionOf(rt);
  // An odd index is a write. Assigning undefined is ignored, and so are writes to any property but
  // attributes, nodeName and nodeValue.
  if (index % 2 == 1) {
    if (call->argc < 1 || legacyHeld(call->args[0]) == kLegacyUndefined) return;
    const LegacyValue v = legacyHeld(call->args[0]);
    if (property == 0) {
      if (LegacyObject* o = legacyObjectOf(v)) copyAttributes(rt, n, o);
    } else if (property == 5) {
      // Name and value share the one text of the node, told apart by its kind, so assigning one
      // makes the other read as null.
      n->setText(legacyUtf16Of(rt.toText(v)), 1);
      // The cached parts belong to the old name and are worked out again on the next read.
      n->prefix.reset();
      n->localName.reset();
      n->namespaceUri.reset();
    } else if (property == 7) {
      n->setText(legacyUtf16Of(rt.toText(v)), 2);
    }
    return;
  }
  switch (property) {
    case 0:
      // Reading creates an empty object, so that script can add attributes to a node that has
      // none.
      if (!n->attributes) {
        n->attributes = rt.newObject();
        n->attributes->retain();
      }
      call->result = rt.fromObject(n->attributes);
      return;
    case 1:
      if (!n->childArray) {
        n->childArray = rt.newArray();
        n->childArray->retain();
      }
      // Refilled on each read, which also undoes what script may have changed in the array itself.
      rebuildArray(rt, n);
      call->result = rt.fromObject(n->childArray);
      return;
    case 2:
      call->result = scriptValueOf(rt, n->children.empty() ? nullptr : n->children.front());
      return;
    case 3:
      call->result = scriptValueOf(rt, n->children.empty() ? nullptr : n->children.back());
      return;
    case 4:
      call->result = scriptValueOf(rt, n->next);
      return;
    case 5:
      call->result = optionalString(rt, nodeName(n));
      return;
    case 6:
      call->result = legacyIntegerWord(n->nodeType);
      return;
    case 7:
      call->result = optionalString(rt, nodeValue(n, version, useCodePageOf(rt)));
      return;
    case 8:
      call->result = scriptValueOf(rt, n->parent);
      return;
    case 9:
      call->result = scriptValueOf(rt, n->previous);
      return;
    case 10:
    case 11:
      // A node without a name answers null; a named one without a prefix answers an empty string.
      if (!nodeName(n)) {
        call->result = kLegacyNull;
        return;
      }
      splitName(n);
      call->result = stringValue(rt, property == 10 ? *n->prefix : *n->localName);
      return;
    case 12:
      if (!nodeName(n)) {
        call->result = kLegacyNull;
        return;
      }
      // Looked up once and then kept until the name is assigned or the document is parsed again.
      // An undeclared prefix gives an empty string here, while getNamespaceForPrefix answers null.
      if (!n->namespaceUri) {
        splitName(n);
        n->namespaceUri = namespaceForPrefix(rt, n, *n->prefix).value_or(std::u16string());
      }
      call->result = stringValue(rt, *n->namespaceUri);
      return;
    default:
      return;
  }
}

void documentProperty(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  LegacyXmlNode* n = receiverNode(call);
  // The properties may be read through an object whose node is no document; they have nothing to
  // act on then.
  if (!n || !n->document) return;
  LegacyXmlDocumentState& d = *n->document;
  const uint32_t index = uint32_t(call->index);
  const uint32_t property = index / 2;
  if (index % 2 == 1) {
    if (call->argc < 1 || legacyHeld(call->args[0]) == kLegacyUndefined) return;
    const LegacyValue v = legacyHeld(call->args[0]);
    switch (property) {
      case 0:
        d.contentType = legacyUtf16Of(rt.toText(v));
        d.contentTypeDefault = false;
        return;
      case 1:
        d.docTypeDecl = legacyUtf16Of(rt.toText(v));
        return;
      case 2:
        // Stored in the inverted coding of the field, 0 for true. Once assigned, the prototype is
        // no longer asked.
        d.ignoreWhite = rt.toBoolean(v) ? 0 : 1;
        return;
      case 3:
        d.loaded = rt.toBoolean(v) ? 1 : 0;
        return;
      case 4:
        d.status = legacyNumberToInt(rt.toNumber(v));
        return;
      case 5:
        d.xmlDecl = legacyUtf16Of(rt.toText(v));
        return;
      default:
        return;
    }
  }
  switch (property) {
    case 0: {
      // The order is an assigned value, then from SWF 6 on the prototype's contentType, then the
      // fixed default.
      if (!d.contentTypeDefault && d.contentType) {
        call->result = stringValue(rt, *d.contentType);
        return;
      }
      if (swfVersionOf(rt) >= 6 && n->script) {
        LegacyObject* proto = n->script->getPrototype();
        LegacySlot* s = proto ? proto->findMemberByCString("contentType") : nullptr;
        if (s && legacyHeld(s->value) != kLegacyUndefined) {
          call->result = rt.string(rt.toText(s->value));
          return;
        }
      }
      call->result = rt.string("application/x-www-form-urlencoded");
      return;
    }
    case 1:
      call->result = d.docTypeDecl ? stringValue(rt, *d.docTypeDecl) : kLegacyUndefined;
      return;
    case 2:
      // Shows the setting in effect, including one that comes from the prototype.
      call->result = legacyBooleanWord(ignoreWhiteOf(rt, n));
      return;
    case 3:
      // Tells "not assigned yet", which reads as undefined, from an assigned false.
      call->result = d.loaded < 0 ? kLegacyUndefined : legacyBooleanWord(d.loaded != 0);
      return;
    case 4:
      call->result = rt.integer(d.status);
      return;
    case 5:
      call->result = d.xmlDecl ? stringValue(rt, *d.xmlDecl) : kLegacyUndefined;
      return;
    default:
      return;
  }
}

// --- The dispatcher --------------------------------------------------------------------

void precoerce(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->index == 0 && call->argc >= 2) {
    rt.objectToNumberInPlace(&call->args[0]);
    rt.objectToStringInPlace(&call->args[1]);
  } else if (call->index >= 7 && call->index <= 12 && call->argc >= 1) {
    rt.objectToStringInPlace(&call->args[0]);
  }
}

// Objects that already carry another native kind are refused, since attaching a node would
// overwrite their native data.
bool mayBecomeNode(LegacyObject* self) {
  return self && (self->isBareObject() || self->kind() == LegacyKind::kXml || self->kind() == LegacyKind::kXmlNode);
}

void construct(LegacyNativeCall* call, bool document) {
  LegacyRuntime& rt = *call->runtime;
  // Called as a plain function, without "new", neither constructor does anything.
  if (!call->construct) return;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!mayBecomeNode(self)) return;
  // detachObject releases the node's reference, so the object needs another one to last until
  // attach.
  LegacyObjectRef keep(self);
  if (!document) {
    // Checked before detaching: with too few or undefined arguments the object keeps the node it
    // may already have.
    if (call->argc < 2 || legacyHeld(call->args[0]) == kLegacyUndefined ||
        legacyHeld(call->args[1]) == kLegacyUndefined) {
      return;
    }
    detachObject(self);
    auto* n = new LegacyXmlNode;
    n->nodeType = uint8_t(rt.toInt(call->args[0]));
    // For type 1 the second argument is the name of an element, for other types it is the value.
    n->setText(legacyUtf16Of(rt.toText(call->args[1])), n->nodeType == 1 ? 1 : 2);
    attach(self, n, LegacyKind::kXmlNode);
    installProperties(self, false);
    return;
  }
  detachObject(self);
  auto* d = new LegacyXmlNode;
  // The state is set before anything else can see the node, as it is what makes a node a document.
  d->document = std::make_unique<LegacyXmlDocumentState>();
  attach(self, d, LegacyKind::kXml);
  installProperties(self, true);
  if (call->argc >= 1 && legacyHeld(call->args[0]) != kLegacyUndefined) {
    std::u16string text = legacyUtf16Of(rt.toText(call->args[0]));
    // Runs after attach, because parse and the id registration work through the document's script
    // object. An empty string is skipped and leaves a fresh document.
    if (!text.empty()) parse(rt, d, std::move(text));
  }
}

}  // namespace

// The single entry for all methods and both constructors, told apart by index: 0 and 9 construct,
// 1 to 8 work on any node, 10 to 12 on documents, 13 marks a bare object. The numbers match the
// tables in installLegacyXmlClasses.
void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  precoerce(call);
  const uint64_t index = call->index;
  if (index == 0 || index == 9) {
    construct(call, index == 9);
    return;
  }
  if (index == 13) {
    LegacyObject* self = rt.objectOfValue(call->thisValue);
    if (self && self->isBareObject()) self->setKind(kLoadVarsKind);
    return;
  }
  if (index > 12) return;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  LegacyXmlNode* n = legacyXmlNodeOf(self);
  if (!n) return;
  // Holding the receiver keeps its tree pinned, so the node stays valid while a call rearranges or
  // removes nodes.
  LegacyObjectRef keep(self);
  auto argNode = [&](int32_t i) { return i < call->argc ? nodeOfValue(rt, call->args[i]) : nullptr; };
  auto argText = [&](int32_t i) { return i < call->argc ? legacyUtf16Of(rt.toText(call->args[i])) : std::u16string(); };
  switch (index) {
    case 1: {
      const bool deep = call->argc >= 1 && rt.toBoolean(call->args[0]);
      LegacyXmlNode* copy = cloneNode(rt, n, deep);
      // The clone has no pins until it gets its script object here; from then on that object keeps
      // it alive.
      call->result = rt.fromObject(scriptObjectOf(rt, copy));
      // Outside SWF 5 a cloned declaration gets no object, so nothing would own the copy.
      if (!copy->script) freeTree(copy);
      return;
    }
    case 2:
      removeNode(rt, n);
      return;
    case 3: {
      if (call->argc < 2) return;
      LegacyXmlNode* child = argNode(0);
      if (!child) return;
      const LegacyValue ref = legacyHeld(call->args[1]);
      // An undefined reference appends at the end. Any other value that is not a node leaves the
      // tree unchanged.
      if (ref == kLegacyUndefined) {
        appendChild(rt, n, child);
        return;
      }
      LegacyXmlNode* reference = nodeOfValue(rt, ref);
      if (!reference) return;
      insertBefore(rt, n, child, reference);
      return;
    }
    case 4:
      if (LegacyXmlNode* child = argNode(0)) appendChild(rt, n, child);
      return;
    case 5:
      call->result = legacyBooleanWord(!n->children.empty());
      return;
    case 6:
      call->result = stringValue(rt, print(rt, n));
      return;
    case 7:
      if (call->argc < 1) return;
      call->result = optionalString(rt, namespaceForPrefix(rt, n, argText(0)));
      return;
    case 8:
      if (call->argc < 1) return;
      call->result = optionalString(rt, prefixForNamespace(rt, n, argText(0)));
      return;
    default:
      break;
  }
  // The creating and parsing methods need a document. Called on a plain node they do nothing.
  if (!n->document || self->kind() != LegacyKind::kXml) return;
  switch (index) {
    case 10:
    case 11: {
      if (call->argc < 1) return;
      // The new node belongs to no tree yet. Its own script object keeps it until script inserts
      // it somewhere.
      auto* made = new LegacyXmlNode;
      made->nodeType = index == 10 ? 1 : 3;
      made->setText(argText(0), index == 10 ? 1 : 2);
      call->result = rt.fromObject(scriptObjectOf(rt, made));
      if (!made->script) freeTree(made);
      return;
    }
    case 12:
      if (call->argc < 1) return;
      // An empty string is parsed as well: it clears the document and leaves the status at 0.
      parse(rt, n, argText(0));
      return;
    default:
      return;
  }
}

}  // namespace lxml

// --- Scanner ---------------------------------------------------------------------------

LegacyXmlScanner::LegacyXmlScanner(const std::u16string& text, bool ignoreWhite, int32_t swfVersion, bool useCodePage)
    : text_(text), ignoreWhite_(ignoreWhite), swfVersion_(swfVersion), useCodePage_(useCodePage && swfVersion >= 6) {
  // The source ends at its first NUL, and what follows is not scanned. The scanning code compares
  // with end_, not with the size of the text.
  end_ = text.find(u'\0');
  if (end_ == std::u16string::npos) end_ = text.size();
}

// Compares ASCII letters without regard to case, so "<!doctype" is found as well. It does not move
// the position.
bool LegacyXmlScanner::at(const char* prefix) const {
  size_t i = position_;
  for (const char* p = prefix; *p; ++p, ++i) {
    if (i >= end_ || lxml::asciiLower(text_[i]) != lxml::asciiLower(char16_t(*p))) return false;
  }
  return true;
}

// Answers 0 with a token, -1 at the end, or a lower code for the construct that was not closed or
// is malformed. An error leaves the position at its "<".
int32_t LegacyXmlScanner::nextToken(LegacyXmlToken* token) {
  for (;;) {
    *token = LegacyXmlToken();
    if (position_ >= end_) return -1;
    if (ignoreWhite_) {
      size_t i = position_;
      while (i < end_ && lxml::isWhite(text_[i])) ++i;
      // White space goes only if nothing but white space stands before the next "<" or the end. In
      // "  x<" the two spaces stay part of the text.
      if (i > position_ && (i >= end_ || text_[i] == u'<')) {
        position_ = i;
        if (position_ >= end_) {
          if (swfVersion_ >= 6) return -1;
          // SWF 5 yields one empty text before the end.
          token->kind = LegacyXmlToken::kText;
          // The position is now at the end, so the next call answers -1.
          token->start = int32_t(position_);
          return 0;
        }
      }
    }
    if (text_[position_] != u'<') {
      const size_t from = position_;
      while (position_ < end_ && text_[position_] != u'<') {
        // The text stays raw here; the flag tells parse whether it needs decoding later.
        if (text_[position_] == u'&') token->hasEntities = true;
        ++position_;
      }
      token->kind = LegacyXmlToken::kText;
      token->start = int32_t(from);
      token->length = int32_t(position_ - from);
      return 0;
    }
    const size_t from = position_;
    auto find = [&](const char16_t* what, size_t after) {
      // Searches the whole text, then rejects a match that does not lie completely before end_.
      const size_t at = text_.find(what, after);
      return at == std::u16string::npos || at >= end_ || at + std::char_traits<char16_t>::length(what) > end_
                 ? std::u16string::npos
                 : at;
    };
    // The special forms are tried before scanTag, which would take "?xml" or "!--" as the name of
    // a tag.
    if (at("<?xml")) {
      const size_t close = find(u"?>", from + 5);
      if (close == std::u16string::npos) return -3;
      token->kind = LegacyXmlToken::kXmlDeclaration;
      token->start = int32_t(from);
      // The range covers both delimiters, so printing the stored text gives the declaration back
      // as it was written.
      token->length = int32_t(close + 2 - from);
      position_ = close + 2;
      return 0;
    }
    if (at("<!DOCTYPE")) {
      int32_t depth = 0;
      size_t i = from;
      for (; i < end_; ++i) {
        // Counts nested brackets, because a document type can hold declarations of its own. In
        // <!DOCTYPE a [<!ELEMENT b ANY>]> the depth runs 1, 2, 1, 0, and the last ">" ends it.
        if (text_[i] == u'<') ++depth;
        else if (text_[i] == u'>' && --depth == 0) break;
      }
      if (i >= end_) return -4;
      token->kind = LegacyXmlToken::kDocType;
      token->start = int32_t(from);
      token->length = int32_t(i + 1 - from);
      position_ = i + 1;
      return 0;
    }
    if (at("<![CDATA[")) {
      const size_t close = find(u"]]>", from + 9);
      if (close == std::u16string::npos) return -2;
      token->kind = LegacyXmlToken::kCdata;
      // The range holds the content alone. For <![CDATA[ab]]> at 0 the close is at 11, so start is
      // 9, length 2, and scanning goes on at 14.
      token->start = int32_t(from + 9);
      token->length = int32_t(close - from - 9);
      position_ = close + 3;
      return 0;
    }
    if (at("<!--")) {
      const size_t close = find(u"-->", from + 4);
      if (close == std::u16string::npos) return -5;
      // A comment yields no token; the loop goes on behind it with a fresh one.
      position_ = close + 3;
      continue;
    }
    return scanTag(token);
  }
}

// Reads a start, end or self-closing tag from the "<" on. The position moves only when the whole
// tag was read.
int32_t LegacyXmlScanner::scanTag(LegacyXmlToken* token) {
  const std::u16string& t = text_;
  size_t i = position_ + 1;
  auto closes = [&](size_t k) { return k + 1 < end_ && t[k] == u'/' && t[k + 1] == u'>'; };
  const size_t nameStart = i;
  while (i < end_ && !lxml::isWhite(t[i]) && t[i] != u'>' && !closes(i)) ++i;
  // A name must have at least one character and something after it: both <> and </> give -6.
  if (i >= end_ || i == nameStart) return -6;
  token->kind = LegacyXmlToken::kTag;
  token->start = int32_t(nameStart);
  token->length = int32_t(i - nameStart);
  // The slash stays in the range, so </a> has length 2. parse strips it.
  token->endTag = t[nameStart] == u'/';
  for (;;) {
    while (i < end_ && lxml::isWhite(t[i])) ++i;
    if (i >= end_) return -6;
    if (t[i] == u'>') {
      ++i;
      break;
    }
    if (closes(i)) {
      token->empty = true;
      i += 2;
      break;
    }
    const size_t a = i;
    bool nameEntities = false;
    while (i < end_ && !lxml::isWhite(t[i]) && t[i] != u'=' && t[i] != u'>') {
      if (t[i] == u'&') nameEntities = true;
      ++i;
    }
    if (i >= end_ || i == a) return -6;
    std::u16string name = t.substr(a, i - a);
    while (i < end_ && lxml::isWhite(t[i])) ++i;
    // Each attribute needs a value: <a b> ends in -6.
    if (i >= end_ || t[i] != u'=') return -6;
    ++i;
    while (i < end_ && lxml::isWhite(t[i])) ++i;
    if (i >= end_ || (t[i] != u'"' && t[i] != u'\'')) return -6;
    const char16_t quote = t[i++];
    const size_t v = i;
    bool valueEntities = false;
    while (i < end_ && t[i] != quote) {
      const char16_t c = t[i];
      // Before SWF 7 a line break inside a value is an error as well; later versions accept it.
      if (c == u'<' || (swfVersion_ < 7 && (c == u'\n' || c == u'\r'))) return -8;
      if (c == u'&') valueEntities = true;
      ++i;
    }
    if (i >= end_) return -8;
    std::u16string value = t.substr(v, i - v);
    ++i;
    if (i >= end_) return -6;
    // Decoding waits until the attribute is complete, so an encoded quote or "<" in a value cannot
    // disturb the scan.
    if (nameEntities) decodeLegacyXmlEntities(name, swfVersion_, useCodePage_);
    if (valueEntities) decodeLegacyXmlEntities(value, swfVersion_, useCodePage_);
    // Put in front, so the list runs backwards: a="1" b="2" yields b, then a. parse creates the
    // members in that order.
    token->attributes.insert(token->attributes.begin(), {std::move(name), std::move(value)});
  }
  position_ = i;
  return 0;
}

// --- Entities --------------------------------------------------------------------------

void decodeLegacyXmlEntities(std::u16string& text, int32_t swfVersion, bool useCodePage) {
  if (text.find(u'&') == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    // The next ";" may be far away and belong to something else; the text in between is then no
    // known entity and the "&" is copied.
    const size_t semi = c == u'&' ? text.find(u';', i + 1) : std::u16string::npos;
    if (c != u'&' || semi == std::u16string::npos) {
      out += c;
      ++i;
      continue;
    }
    const std::u16string body = text.substr(i + 1, semi - i - 1);
    bool done = false;
    if (body.size() >= 2 && body[0] == u'#') {
      size_t k = 1;
      uint32_t value = 0;
      bool ok = false;
      // The marker must be a small x. "&#X41;" goes to the decimal branch, finds no digit and
      // stays as it is.
      if (body[1] == u'x') {
        k = 2;
        size_t digits = 0;
        for (; k < body.size(); ++k, ++digits) {
          const char16_t d = body[k];
          const int h = d >= u'0' && d <= u'9' ? d - u'0' : d >= u'a' && d <= u'f' ? d - u'a' + 10
                        : d >= u'A' && d <= u'F' ? d - u'A' + 10 : -1;
          if (h < 0) break;
          value = value * 16 + uint32_t(h);
        }
        // Every character must have been a digit, so "&#x4G;" is not decoded.
        ok = digits > 0 && k == body.size();
      } else {
        while (k < body.size() && lxml::isWhite(body[k])) ++k;
        bool negative = false;
        if (k < body.size() && (body[k] == u'-' || body[k] == u'+')) negative = body[k++] == u'-';
        size_t digits = 0;
        for (; k < body.size() && body[k] >= u'0' && body[k] <= u'9'; ++k, ++digits) {
          value = value * 10 + uint32_t(body[k] - u'0');
        }
        // A negative number wraps around: "&#-1;" becomes 0xFFFF after the cut to 16 bits.
        if (negative) value = 0u - value;
        ok = digits > 0 && k == body.size();
      }
      if (ok) {
        // Only the low 16 bits count, so "&#x10041;" gives the same "A" as "&#x41;".
        const char16_t unit = char16_t(value & 0xFFFF);
        // With the code page in use the number is a byte sequence of that page, not a UTF-16 unit.
        // Up to 255 it is one byte, above that two with the high byte first: 0x8140 becomes 0x81
        // 0x40. The zeroed array ends the string.
        if (swfVersion >= 6 && useCodePage) {
          char bytes[3] = {};
          if (unit < 256) {
            bytes[0] = char(unit);
          } else {
            bytes[0] = char(unit >> 8);
            bytes[1] = char(unit & 0xFF);
          }
          char* utf8 = codePageToUtf8(bytes, 6, NativeCodePage::WindowsLatin1);
          out += legacyUtf16Of(utf8 ? utf8 : "");
          // The converted buffer belongs to this code once returned, and its text has been copied
          // by now.
          runtimeFree(utf8);
        } else {
          out += unit;
        }
        done = true;
      }
    } else {
      static const std::pair<const char16_t*, char16_t> kNamed[] = {
          {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u'\u00a0'},
      };
      for (const auto& [name, unit] : kNamed) {
        // Names are compared exactly, so "&AMP;" stays as written.
        if (body == name) {
          out += unit;
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the "&" is copied and the scan goes on right behind it, so an entity further on is
      // still found: "&x &amp;" becomes "&x &".
      out += c;
      ++i;
    }
  }
  text = std::move(out);
}

// Works character by character on the input, so the "&" of an entity it has just written is not
// escaped again.
std::u16string escapeLegacyXmlText(const std::u16string& text) {
  if (text.find_first_of(u"\"&'<>") == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size() + text.size() / 2);
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"&quot;"; break;
      case u'&': out += u"&amp;"; break;
      case u'\'': out += u"&apos;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// --- Entry points ----------------------------------------------------------------------

LegacyXmlNode* legacyXmlNodeOf(LegacyObject* object) {
  if (!object || (object->kind() != LegacyKind::kXml && object->kind() != LegacyKind::kXmlNode)) return nullptr;
  auto* n = static_cast<LegacyXmlNode*>(object->nativeData());
  return n && n->script == object ? n : nullptr;
}

// True means that the text was given to the parser, not that it was well formed; legacyXmlStatus
// tells that.
bool legacyXmlParseDocument(LegacyRuntime& rt, LegacyObject* document, const std::string& text) {
  LegacyXmlNode* n = legacyXmlNodeOf(document);
  if (!n || !n->document || document->kind() != LegacyKind::kXml) return false;
  lxml::parse(rt, n, legacyUtf16Of(text));
  return true;
}

// An object that is not a document also answers 0, the same as a parse without errors.
int32_t legacyXmlStatus(LegacyObject* document) {
  LegacyXmlNode* n = legacyXmlNodeOf(document);
  return n && n->document ? n->document->status : 0;
}

void legacyXmlDispatcher(LegacyNativeCall* call) { lxml::dispatch(call); }

// The registration is shared by all runtimes in the process, so it happens once however many of
// them install the classes.
void ensureLegacyXmlNatives() {
  static std::once_flag once;
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyXmlClassId, &legacyXmlDispatcher); });
}

void installLegacyXmlClasses(LegacyRuntime& rt) {
  ensureLegacyXmlNatives();
  ensureLegacyXmlParseNatives();
  // The numbers are the indices that dispatch switches on, so a change here needs the same change
  // there.
  static const LegacyNativeMethod kNodeMethods[] = {
      {"cloneNode", 1},   {"removeNode", 2}, {"insertBefore", 3},          {"appendChild", 4},
      {"hasChildNodes", 5}, {"toString", 6}, {"getNamespaceForPrefix", 7}, {"getPrefixForNamespace", 8},
  };
  static const LegacyNativeMethod kDocumentMethods[] = {
      {"createElement", 10}, {"createTextNode", 11}, {"parseXML", 12},
  };
  // The last argument is the index of the constructor: 0 for XMLNode and 9 for XML, as dispatch
  // expects.
  LegacyObject* node = legacyAdoptGlobalClass(rt, "XMLNode", kLegacyXmlClassId, &legacyXmlDispatcher, kNodeMethods,
                                              sizeof kNodeMethods / sizeof *kNodeMethods, 0);
  LegacyObject* xml = legacyAdoptGlobalClass(rt, "XML", kLegacyXmlClassId, &legacyXmlDispatcher, kDocumentMethods,
                                             sizeof kDocumentMethods / sizeof *kDocumentMethods, 9);
  if (!node || !xml) return;
  LegacySlot* np = node->findMemberByCString("prototype");
  LegacySlot* xp = xml->findMemberByCString("prototype");
  LegacyObject* nodeProto = np ? legacyObjectOf(np->value) : nullptr;
  LegacyObject* xmlProto = xp ? legacyObjectOf(xp->value) : nullptr;
  // Documents inherit the node methods through this link, which is why the table for XML lists
  // just its own three.
  if (nodeProto && xmlProto) xmlProto->setPrototypeMember(rt.fromObject(nodeProto));
}

}  // namespace qz::legacy
