// The AS1/AS2 XML and XMLNode classes through their dispatcher (class 253)
// and their native properties: parse statuses, white space, entities,
// printing, names and namespaces, "id" registration, tree operations and
// the tree's lifetime; a thousand generated well-formed documents read as
// xml.dom.minidom reads them, and printed back to the same tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyUtf16.h"
#include "player/legacy/LegacyXml.h"

namespace qz::legacy::xml_test {
namespace {

// Drives the XML document and node classes by method index through one native dispatcher, and
// reads their state back as properties. The rig's doc() constructs a document, sets ignoreWhite if
// asked and then parses, and the cases compare the status, the printed text or a compact dump of
// the tree. Parsing, printing, namespaces, ids, tree changes and lifetime are first checked on
// small hand-written inputs. The last case takes generated documents from a Python script,
// compares each dump with the script's, and then has the script read the printed forms back.
struct Rig {
  explicit Rig(int32_t swfVersion = 10) {
    rt.setRootVersion(swfVersion);
    installLegacyXmlClasses(rt);
  }
  LegacyValue call(LegacyValue self, uint32_t index, std::vector<LegacyValue> args, bool construct = false) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = construct;
    c.thisValue = self;
    c.index = index;
    legacyNativeDispatcher(kLegacyXmlClassId)(&c);
    return c.result;
  }
  // Short form for a method call on an object; construction needs the longer form, where the
  // construct flag can be set.
  LegacyValue call(LegacyObject* self, uint32_t index, std::vector<LegacyValue> args = {}) {
    return call(rt.fromObject(self), index, std::move(args));
  }
  LegacyValue s(const std::string& text) { return rt.string(text); }
  // new XML(text), held by the rig; with `ignoreWhite` set before the parse.
  LegacyObject* doc(const std::string& text, bool ignoreWhite = false) {
    LegacyObject* o = rt.newObject();
    keep.emplace_back(o);
    rt.linkToGlobalClass(o, "XML");
    // Constructing without text gives an empty document, so the parse can wait until the
    // properties are set.
    call(rt.fromObject(o), 9, {}, true);
    // Set after construction, when the object is a document, and before the parse, which is when
    // white space is kept or dropped.
    if (ignoreWhite) o->setMemberByCString("ignoreWhite", kLegacyTrue);
    call(o, 12, {s(text)});
    return o;
  }
  LegacyValue get(LegacyObject* o, const char* name) {
    LegacyValue v = kLegacyUndefined;
    // Reads through the runtime and not from a slot, so that values computed by native properties
    // are seen as a script would see them.
    rt.getMemberByCString(o, name, &v);
    return legacyHeld(v);
  }
  LegacyObject* node(LegacyObject* o, const char* name) { return legacyObjectOf(get(o, name)); }
  // Null and other values that are no text get markers of their own, so a number or undefined
  // cannot pass for a matching string.
  std::string text(LegacyValue v) { return legacyStringOf(v) ? rt.toText(v) : v == kLegacyNull ? "<null>" : "<?>"; }
  std::string print(LegacyObject* o) { return text(call(o, 6)); }
  int32_t status(LegacyObject* d) { return rt.toInt(get(d, "status")); }
  int32_t childCount(LegacyObject* o) { return legacyObjectOf(get(o, "childNodes"))->getLength(); }

  // The tree in the generator's dump form, read through the properties.
  std::string dump(LegacyObject* o) {
    std::string out;
    // Walks the siblings and calls itself for the children. The element <a k="v">t</a> comes out
    // as <a k=v>{t}</>; nodes of other types add nothing.
    for (LegacyObject* c = node(o, "firstChild"); c; c = node(c, "nextSibling")) {
      const int32_t type = rt.toInt(get(c, "nodeType"));
      if (type == 1) {
        out += "<" + text(get(c, "nodeName"));
        LegacyObject* attrs = node(c, "attributes");
        LegacyPropertyIterator it;
        it.init(attrs, true);
        while (LegacySlot* a = it.next()) out += " " + a->name->text + "=" + rt.toText(a->value);
        out += ">" + dump(c) + "</>";
      } else if (type == 3) {
        out += "{" + text(get(c, "nodeValue")) + "}";
      }
    }
    return out;
  }

  LegacyRuntime rt;
  std::vector<LegacyObjectRef> keep;
};

// The expected dumps arrive as tab-separated fields on single lines, so real tabs and newlines in
// a dump must be spelled out before the two are compared.
std::string escapeWhite(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

struct StatusRow {
  const char* text;
  int32_t status;
  int32_t swf;
};

TEST(LegacyXmlTest, ParseStatuses) {
  // The statuses tell apart where the text went wrong: -2 to -5 for an unterminated CDATA section,
  // XML declaration, doctype and comment, -6 for a malformed tag, -8 for a bad attribute value, -9
  // for an element left open and -10 for a closing tag that does not match. A line break inside a
  // value is an error for version 6 and accepted for version 7.
  const StatusRow rows[] = {
      {"<a><b></b></a>", 0, 10},  {"<a><b></a>", -9, 10},       {"<a></b>", -10, 10},
      {"<a>", -9, 10},            {"<a/>", 0, 10},              {"<a />", 0, 10},
      {"<abc></ab>", -10, 10},    {"</a>", -10, 10},            {"<a></a></a>", -10, 10},
      {"<![CDATA[x", -2, 10},     {"<?xml version='1'", -3, 10}, {"<!DOCTYPE a [<!x>", -4, 10},
      {"<!-- x", -5, 10},         {"<a b>", -6, 10},            {"< a/>", -6, 10},
      {"<a b='1>", -8, 10},       {"<a b='<'/>", -8, 10},       {"<a b='1'", -6, 10},
      {"<a b=1/>", -6, 10},       {"<a b='x\ny'/>", -8, 6},     {"<a b='x\ny'/>", 0, 7},
      {"", 0, 10},                {"text only", 0, 10},         {"<?xml version='1'?><!DOCTYPE a><a/>", 0, 10},
      {"<a><!-- c --></a>", 0, 10}, {"<a", -6, 10},
  };
  for (const StatusRow& row : rows) {
    // The version is fixed when the rig is built, so each row needs its own.
    Rig r(row.swf);
    LegacyObject* d = r.doc(row.text);
    EXPECT_EQ(r.status(d), row.status) << row.text << " (SWF " << row.swf << ")";
  }
}

TEST(LegacyXmlTest, AFailedParseKeepsWhatWasBuilt) {
  Rig r;
  LegacyObject* d = r.doc("<a><b/>x<c");
  EXPECT_EQ(r.status(d), -6);
  // The unfinished <c is dropped, but a, b and x stay, and printing closes the a that the source
  // left open. An element without children prints with a blank before the slash.
  EXPECT_EQ(r.print(d), "<a><b />x</a>");
  // A parse again replaces the tree.
  r.call(d, 12, {r.s("<z/>")});
  EXPECT_EQ(r.status(d), 0);
  EXPECT_EQ(r.print(d), "<z />");
}

TEST(LegacyXmlTest, IgnoreWhite) {
  Rig r;
  LegacyObject* a = r.node(r.doc("<a> <b/> </a>", true), "firstChild");
  EXPECT_EQ(r.childCount(a), 1);
  LegacyObject* kept = r.node(r.doc("<a> <b/> </a>"), "firstChild");
  // The three children are the blank, b and the other blank; with ignoreWhite above just b is
  // left.
  EXPECT_EQ(r.childCount(kept), 3);
  LegacyObject* x = r.node(r.doc("<a> x </a>", true), "firstChild");
  // Only texts made of white space alone are dropped; one with other characters keeps its blanks
  // at both ends.
  EXPECT_EQ(r.text(r.get(r.node(x, "firstChild"), "nodeValue")), " x ");
  // The getter answers the state; a setter of undefined changes nothing.
  LegacyObject* d = r.doc("<a/>", true);
  EXPECT_EQ(r.get(d, "ignoreWhite"), kLegacyTrue);
  d->setMemberByCString("ignoreWhite", kLegacyUndefined);
  EXPECT_EQ(r.get(d, "ignoreWhite"), kLegacyTrue);
}

TEST(LegacyXmlTest, Swf5KeepsAnEmptyTextAtAWhiteEndAndTheDeclarations) {
  Rig five(5);
  LegacyObject* d = five.doc("<a/>  ", true);
  // With version 5 the two trailing blanks still leave a second node, whose text is empty. Version
  // 6 below makes no such node.
  EXPECT_EQ(five.childCount(d), 2);
  EXPECT_EQ(five.text(five.get(legacyObjectOf(five.get(d, "lastChild")), "nodeValue")), "");
  Rig six(6);
  EXPECT_EQ(six.childCount(six.doc("<a/>  ", true)), 1);
  // Declarations are nodes in SWF 5 only; childNodes shows them as undefined.
  LegacyObject* decl = five.doc("<?xml version='1.0'?><a/>");
  EXPECT_EQ(five.childCount(decl), 2);
  // Starts as null so that the undefined found below must have been written by getElement.
  LegacyValue first = kLegacyNull;
  legacyObjectOf(five.get(decl, "childNodes"))->getElement(0, &first);
  EXPECT_EQ(legacyHeld(first), kLegacyUndefined);
  EXPECT_EQ(six.childCount(six.doc("<?xml version='1.0'?><a/>")), 1);
}

TEST(LegacyXmlTest, Entities) {
  // Names and the hex marker are case-sensitive, so &#X41; stays as written, as do unknown names
  // and references without a semicolon. A blank or plus before the digits is accepted. Codes are
  // cut to 16 bits: 65601 is 65536 + 65 and gives "A". The result is not decoded again, so
  // &amp;lt; ends as &lt;.
  const std::pair<const char*, const char*> rows[] = {
      {"&#65;", "A"},         {"&#x41;", "A"},     {"&#X41;", "&#X41;"}, {"&foo;", "&foo;"},
      {"a & b", "a & b"},     {"&nbsp;", "\u00a0"}, {"&# 66;", "B"},      {"&#+67;", "C"},
      {"&amp;lt;", "&lt;"},   {"&lt;&gt;&quot;&apos;", "<>\"'"}, {"&#6x;", "&#6x;"}, {"&amp", "&amp"},
      {"&#x4e2d;", "\u4e2d"}, {"&#65601;", "A"},
  };
  for (const auto& [source, want] : rows) {
    Rig r;
    // The first step goes from the document to a, the second from a to its text.
    LegacyObject* t = r.node(r.node(r.doc(std::string("<a>") + source + "</a>"), "firstChild"), "firstChild");
    EXPECT_EQ(r.text(r.get(t, "nodeValue")), want) << source;
    // Decoded once: the second read gives the same.
    EXPECT_EQ(r.text(r.get(t, "nodeValue")), want) << source;
  }
}

TEST(LegacyXmlTest, Printing) {
  Rig r;
  // Attributes in document order, values and text escaped, names not; CDATA as escaped text.
  LegacyObject* d = r.doc("<a y=\"1\" x='&lt;&quot;' b&amp;c=\"2\">t&amp;<![CDATA[<c>]]><e></e></a>");
  EXPECT_EQ(r.status(d), 0);
  EXPECT_EQ(r.print(d), "<a y=\"1\" x=\"&lt;&quot;\" b&c=\"2\">t&amp;&lt;c&gt;<e /></a>");
  LegacyObject* decl = r.doc("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><a/>");
  EXPECT_EQ(r.text(r.get(decl, "xmlDecl")), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(r.text(r.get(decl, "docTypeDecl")), "<!DOCTYPE a [<!ENTITY x \"y\">]>");
  // The declarations are held apart from the tree in this version, and printing puts them in front
  // with their source text unchanged.
  EXPECT_EQ(r.print(decl), "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><a />");
  EXPECT_EQ(r.get(r.doc("<a/>"), "xmlDecl"), kLegacyUndefined);
  // A deep tree prints without a call per level.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<n>";
  for (int i = 0; i < 20000; ++i) deep += "</n>";
  LegacyObject* big = r.doc(deep);
  EXPECT_EQ(r.status(big), 0);
  // The innermost element has no children and prints as <n />, 5 characters. The other 19999 take
  // 3 for the opening tag and 4 for the closing one, 139998 in all.
  EXPECT_EQ(r.print(big).size(), size_t(19999 * 3 + 5 + 19999 * 4));
}

TEST(LegacyXmlTest, NamesAndNamespaces) {
  Rig r;
  // The root declares d as the default namespace and u for the prefix p. The prefix q is left
  // undeclared on purpose, for the failing lookups.
  LegacyObject* d = r.doc("<r xmlns=\"d\" xmlns:p=\"u\" xml=\"z\"><p:x/><y/><q:w/></r>");
  LegacyObject* root = r.node(d, "firstChild");
  LegacyObject* px = r.node(root, "firstChild");
  LegacyObject* y = r.node(px, "nextSibling");
  LegacyObject* qw = r.node(y, "nextSibling");
  EXPECT_EQ(r.text(r.get(px, "prefix")), "p");
  EXPECT_EQ(r.text(r.get(px, "localName")), "x");
  EXPECT_EQ(r.text(r.get(px, "namespaceURI")), "u");
  EXPECT_EQ(r.text(r.get(y, "namespaceURI")), "d");
  // For an undeclared prefix the property gives an empty text, whereas the lookup method below
  // answers null for the same q.
  EXPECT_EQ(r.text(r.get(qw, "namespaceURI")), "");
  // Method 7 goes from prefix to namespace and method 8 back. The element y declares nothing
  // itself, so the answers come from its parent; the empty prefix stands for the default namespace
  // in both directions.
  EXPECT_EQ(r.text(r.call(y, 7, {r.s("")})), "d");
  EXPECT_EQ(r.text(r.call(y, 7, {r.s("p")})), "u");
  EXPECT_EQ(r.call(y, 7, {r.s("q")}), kLegacyNull);
  EXPECT_EQ(r.text(r.call(y, 8, {r.s("u")})), "p");
  EXPECT_EQ(r.text(r.call(y, 8, {r.s("d")})), "");
  // An attribute named xml declares nothing.
  EXPECT_EQ(r.call(y, 8, {r.s("z")}), kLegacyNull);
  // A name ending in ":" has no prefix.
  LegacyObject* colon = legacyObjectOf(r.call(d, 10, {r.s("a:")}));
  EXPECT_EQ(r.text(r.get(colon, "prefix")), "");
  // With no prefix split off, the local name is the whole name, colon included.
  EXPECT_EQ(r.text(r.get(colon, "localName")), "a:");
  // Assigning the name clears the caches; a text node has no name.
  colon->setMemberByCString("nodeName", r.s("m:n"));
  EXPECT_EQ(r.text(r.get(colon, "prefix")), "m");
  LegacyObject* t = legacyObjectOf(r.call(d, 11, {r.s("v")}));
  EXPECT_EQ(r.get(t, "nodeName"), kLegacyNull);
  EXPECT_EQ(r.get(t, "prefix"), kLegacyNull);
  EXPECT_EQ(r.text(r.get(t, "nodeValue")), "v");
}

TEST(LegacyXmlTest, IdRegistrationByVersion) {
  Rig seven(7);
  LegacyObject* d7 = seven.doc("<a id=\"k\"><b id=\"\"/></a>");
  // Version 7 puts the element on the document itself under its id; version 8 puts it in a
  // separate idMap and leaves the document without that member.
  EXPECT_EQ(legacyObjectOf(seven.get(d7, "k")), seven.node(d7, "firstChild"));
  EXPECT_EQ(seven.get(d7, "idMap"), kLegacyUndefined);
  Rig eight(8);
  LegacyObject* d8 = eight.doc("<a id=\"k\"><b id=\"\"/></a>");
  LegacyObject* map = eight.node(d8, "idMap");
  ASSERT_TRUE(map);
  EXPECT_EQ(legacyObjectOf(eight.get(map, "k")), eight.node(d8, "firstChild"));
  EXPECT_EQ(eight.get(d8, "k"), kLegacyUndefined);
  LegacyPropertyIterator it;
  it.init(map);
  int members = 0;
  while (it.next()) ++members;
  // The element b has an empty id, which registers nothing, so k is the single entry.
  EXPECT_EQ(members, 1);
}

TEST(LegacyXmlTest, TreeOperations) {
  Rig r;
  LegacyObject* d = r.doc("<a><b><c/></b></a>");
  LegacyObject* a = r.node(d, "firstChild");
  LegacyObject* b = r.node(a, "firstChild");
  LegacyObject* c = r.node(b, "firstChild");
  // A node into its own descendant: nothing.
  r.call(c, 4, {r.rt.fromObject(b)});
  // Accepting the move would make b a descendant of itself and cut the loop off from the document.
  EXPECT_EQ(r.print(d), "<a><b><c /></b></a>");
  // insertBefore: a null reference does nothing, an undefined one appends.
  LegacyObject* e = legacyObjectOf(r.call(d, 10, {r.s("e")}));
  // The refused call must leave e without a parent and unharmed, since the next call inserts the
  // same node.
  r.call(a, 3, {r.rt.fromObject(e), kLegacyNull});
  EXPECT_EQ(r.print(d), "<a><b><c /></b></a>");
  r.call(a, 3, {r.rt.fromObject(e), kLegacyUndefined});
  EXPECT_EQ(r.print(d), "<a><b><c /></b><e /></a>");
  LegacyObject* f = legacyObjectOf(r.call(d, 10, {r.s("f")}));
  r.call(a, 3, {r.rt.fromObject(f), r.rt.fromObject(b)});
  EXPECT_EQ(r.print(d), "<a><f /><b><c /></b><e /></a>");
  // An insertion has to update the links of both neighbours, so the pair is checked from each
  // side.
  EXPECT_EQ(r.node(b, "previousSibling"), f);
  EXPECT_EQ(r.node(f, "nextSibling"), b);
  // Moving a node: it leaves its old parent.
  r.call(a, 4, {r.rt.fromObject(c)});
  EXPECT_EQ(r.print(d), "<a><f /><b /><e /><c /></a>");
  EXPECT_EQ(r.childCount(a), 4);
  // Moving c must also empty its old parent: b loses its first child and hasChildNodes, method 5,
  // turns false.
  EXPECT_EQ(r.get(b, "firstChild"), kLegacyNull);
  EXPECT_EQ(r.call(b, 5), kLegacyFalse);
  EXPECT_EQ(r.call(a, 5), kLegacyTrue);
  r.call(e, 2);
  EXPECT_EQ(r.print(d), "<a><f /><b /><c /></a>");
  EXPECT_EQ(r.get(e, "parentNode"), kLegacyNull);
  // Removing e joins its neighbours again, so the sibling after b is now c.
  EXPECT_EQ(r.node(b, "nextSibling"), c);
  // cloneNode: shallow keeps the attributes only, deep the subtree.
  LegacyObject* src = r.node(r.doc("<p k=\"1\"><q>t</q></p>"), "firstChild");
  EXPECT_EQ(r.print(legacyObjectOf(r.call(src, 1))), "<p k=\"1\" />");
  LegacyObject* copy = legacyObjectOf(r.call(src, 1, {kLegacyTrue}));
  EXPECT_EQ(r.print(copy), "<p k=\"1\"><q>t</q></p>");
  // The source has a document as its parent, but a clone starts detached.
  EXPECT_EQ(r.get(copy, "parentNode"), kLegacyNull);
  // The XMLNode constructor: type 1 names, other types take values.
  LegacyObject* n = r.rt.newObject();
  r.keep.emplace_back(n);
  r.rt.linkToGlobalClass(n, "XMLNode");
  r.call(r.rt.fromObject(n), 0, {r.rt.number(1), r.s("el")}, true);
  EXPECT_EQ(r.text(r.get(n, "nodeName")), "el");
  LegacyObject* tn = r.rt.newObject();
  r.keep.emplace_back(tn);
  r.rt.linkToGlobalClass(tn, "XMLNode");
  // The node type is given as the text "3" and is converted to a number, so this is a text node
  // like one made with 3.
  r.call(r.rt.fromObject(tn), 0, {r.s("3"), r.s("a<b")}, true);
  EXPECT_EQ(r.text(r.get(tn, "nodeValue")), "a<b");
  r.call(n, 4, {r.rt.fromObject(tn)});
  // The value is stored as a<b and escaped only in printing.
  EXPECT_EQ(r.print(n), "<el>a&lt;b</el>");
  // Attributes assigned from an object are copied.
  LegacyObject* attrs = r.rt.newObject();
  LegacyObjectRef keepAttrs(attrs);
  attrs->setStringMember("u", "1");
  attrs->setStringMember("v", "\"");
  n->setMemberByCString("attributes", r.rt.fromObject(attrs));
  attrs->setStringMember("w", "later");
  // The member w was added after the assignment and does not show, since the node has its own
  // copy. The copied attributes print in the reverse of the order they were set.
  EXPECT_EQ(r.print(n), "<el v=\"&quot;\" u=\"1\">a&lt;b</el>");
}

TEST(LegacyXmlTest, WrongKindsAndMissingArguments) {
  Rig r;
  LegacyObject* plain = r.rt.newObject();
  LegacyObjectRef keep(plain);
  // A plain object is no node, so these methods answer undefined and do not turn it into one.
  for (uint32_t index : {1u, 2u, 4u, 5u, 6u, 10u, 12u}) EXPECT_EQ(r.call(plain, index, {r.s("x")}), kLegacyUndefined);
  LegacyObject* d = r.doc("<a/>");
  LegacyObject* a = r.node(d, "firstChild");
  // Document methods on a node, node methods without their node arguments.
  EXPECT_EQ(r.call(a, 10, {r.s("x")}), kLegacyUndefined);
  r.call(a, 12, {r.s("<z/>")});
  EXPECT_EQ(r.print(d), "<a />");
  // No argument, an object that is no node, and an insertion without a reference node: each must
  // leave the tree as it was.
  r.call(a, 4, {});
  r.call(a, 4, {r.rt.fromObject(plain)});
  r.call(a, 3, {r.rt.fromObject(plain)});
  EXPECT_EQ(r.print(d), "<a />");
  // The constructors need the construct flag and a bare object or a node.
  LegacyObject* date = r.rt.newObject();
  LegacyObjectRef keepDate(date);
  date->setKind(LegacyKind::kDate);
  r.call(r.rt.fromObject(date), 9, {r.s("<a/>")}, true);
  // The construct flag alone is not enough; an object that already has another kind is not turned
  // into a document.
  EXPECT_EQ(date->kind(), LegacyKind::kDate);
  LegacyObject* bare = r.rt.newObject();
  LegacyObjectRef keepBare(bare);
  r.call(r.rt.fromObject(bare), 9, {r.s("<a/>")}, false);
  EXPECT_EQ(bare->kind(), LegacyKind::kPlain);
}

TEST(LegacyXmlTest, ATreeLivesWhileAnyOfItsNodeObjectsIsReachable) {
  Rig r;
  {
    // The prototypes get their accessors with the first document and node.
    r.node(r.doc("<w/>"), "firstChild");
    r.keep.clear();
    r.rt.collect();
  }
  // Taken after the warm-up and a collection, so that objects the runtime keeps for good are not
  // counted as leaks at the end.
  const size_t baseline = r.rt.liveObjects();
  LegacyObjectRef leaf;
  {
    LegacyObject* d = r.doc("<a k=\"v\"><b><c>text</c></b></a>");
    // Only the leaf's object is held once the document goes.
    leaf.reset(r.node(r.node(r.node(d, "firstChild"), "firstChild"), "firstChild"));
    // The leaf must be referenced before this line, because clearing keep gives up the document.
    r.keep.clear();
  }
  r.rt.collect();
  LegacyObject* up = leaf.get();
  // Three steps lead from c through b and a to the document, which nothing but the leaf has kept
  // alive.
  for (int i = 0; i < 3 && up; ++i) up = r.node(up, "parentNode");
  ASSERT_TRUE(up);
  EXPECT_EQ(r.print(up), "<a k=\"v\"><b><c>text</c></b></a>");
  EXPECT_EQ(legacyXmlNodeOf(up) != nullptr, true);
  leaf.reset(nullptr);
  // A raw pointer holds nothing; it is cleared because the collection may free what it points to.
  up = nullptr;
  r.rt.collect();
  // An equal count shows that the whole tree went with its last reference, even though its nodes
  // link to each other.
  EXPECT_EQ(r.rt.liveObjects(), baseline);
}

// --- Against xml.dom.minidom ----------------------------------------------------------

std::string run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string all;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
  // Output of a command that fails is thrown away, so a failed start and a bad exit both give an
  // empty string. Callers notice by counting the lines.
  return pclose(pipe) == 0 ? all : std::string();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// An empty field between two tabs is kept, but one after the last tab is lost: "a", tab, "b", tab
// gives two fields.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) out.push_back(part);
  return out;
}

std::u16string unhex(const std::string& h) {
  std::u16string s;
  if (h == "-") return s;
  // Four hex digits make one UTF-16 unit, so 00410062 gives "Ab" and a character outside the basic
  // plane takes eight digits. A remainder of fewer than four is ignored.
  for (size_t i = 0; i + 4 <= h.size(); i += 4) s.push_back(char16_t(std::stoul(h.substr(i, 4), nullptr, 16)));
  return s;
}

std::string hexOf(const std::u16string& s) {
  // The dash keeps an empty text visible as a line with content; unhex turns it back into an empty
  // string.
  if (s.empty()) return "-";
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%04x", unsigned(c));
    out += buf;
  }
  return out;
}

TEST(LegacyXmlMinidomTest, WellFormedDocumentsReadAsMinidomReadsThem) {
  const std::string script = QZ_LEGACY_XML_CASES;
  const std::vector<std::string> cases = lines(run("python3 " + script + " make 20270102 1000"));
  // Stops here if the script could not run, which would otherwise leave no cases and let the loop
  // pass without testing anything.
  ASSERT_EQ(cases.size(), 1000u);
  Rig r;
  std::string printed;
  std::vector<std::string> wantDumps;
  int failures = 0;
  for (const std::string& line : cases) {
    const std::vector<std::string> f = fields(line);
    // The fields are the source in hex, the expected dump with white space kept and the expected
    // dump with it ignored.
    ASSERT_EQ(f.size(), 3u) << line;
    const std::string source = legacyUtf8Of(unhex(f[0]));
    for (bool ignoreWhite : {false, true}) {
      LegacyObject* d = r.doc(source, ignoreWhite);
      const std::string got = escapeWhite(r.dump(d));
      const std::string& want = ignoreWhite ? f[2] : f[1];
      // The counter is raised only after a mismatch, because of the short circuit. Every failure
      // is counted, but only the first ten are written out.
      if ((r.status(d) != 0 || got != want) && ++failures <= 10) {
        ADD_FAILURE() << source << "\n  status " << r.status(d) << " ignoreWhite " << ignoreWhite << "\n  got  " << got
                      << "\n  want " << want;
      }
      if (!ignoreWhite) {
        // Hex keeps each printed document on one line even if it holds line breaks, so line i of
        // the file belongs to wantDumps entry i.
        printed += hexOf(legacyUtf16Of(r.print(d))) + "\n";
        wantDumps.push_back(f[1]);
      }
    }
    // One rig serves all the documents, so each round lets go of its trees before the next begins.
    r.keep.clear();
    r.rt.collect();
  }
  EXPECT_EQ(failures, 0);
  // What the class prints, minidom reads back to the same tree, but for
  // neighbouring texts (a text, a comment and a text; a text and a CDATA
  // section), which print as one text.
  auto joinTexts = [](std::string d) {
    // Removing the border between two texts joins them: {a}{b} becomes {ab}. The search repeats
    // until no border is left, so longer runs are joined too.
    for (size_t at; (at = d.find("}{")) != std::string::npos;) d.erase(at, 2);
    return d;
  };
  char path[] = "/tmp/legacy-xml-printed-XXXXXX";
  // mkstemp creates the file and writes its real name over the Xs, which is why path is a writable
  // array and not a literal.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before the script opens it.
  std::ofstream(path) << printed;
  const std::vector<std::string> dumps = lines(run("python3 " + script + " dump < " + path));
  // Removed before the size check, which can leave the function early.
  unlink(path);
  ASSERT_EQ(dumps.size(), wantDumps.size());
  int roundTripFailures = 0;
  for (size_t i = 0; i < dumps.size(); ++i) {
    // Both sides are joined, since the expected dump has neighbouring texts that the printed form
    // can no longer tell apart.
    if (joinTexts(dumps[i]) != joinTexts(wantDumps[i]) && ++roundTripFailures <= 10) {
      ADD_FAILURE() << "printed form of case " << i << " reads as\n  " << dumps[i] << "\n  want " << wantDumps[i];
    }
  }
  EXPECT_EQ(roundTripFailures, 0);
}

}  // namespace
}  // namespace qz::legacy::xml_test
