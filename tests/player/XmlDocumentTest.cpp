// The document-object XML classes of pryle.xml in a test player: parsing
// into XMLNode trees and printing them back, the parse errors (each leaves an
// empty document), tree edits with the childNodes array kept in step,
// cloning, namespace lookups up the parent chain, and the natives' checks.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "support/player/PlayerVm.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using abc_apilib::kClass_XMLDocument;
using abc_apilib::kClass_XMLNode;
using abc_apilib::kClass_XMLParser;
using abc_apilib::kClass_XMLTag;

// Helpers shared by the tests below. run enters the player, and the others make or read script
// objects, so they are called from within its body.
class XmlDocumentTest : public test::ApiPlayerTest {
 protected:
  template <class Body>
  void run(Body&& body) {
    test::inPlayer(world.player(), [&] { body(); });
  }
  // Runs the body under a native try frame and describes what it threw. The record is filled in
  // only by the handler, so check its thrown flag where the body might finish normally.
  template <class Body>
  test::Thrown thrown(Body&& body) {
    test::Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
  // The constructor parses its argument, so a malformed source throws from here, and ignoreWhite
  // cannot be set beforehand.
  ScriptValue doc(const char* source) { return make(kClass_XMLDocument, {s(source)}); }
  // The value's role depends on the type: for an element (1) it is the node name, for text (3) it
  // is the text itself.
  ScriptValue node(uint32_t type, const char* value) { return make(kClass_XMLNode, {uintToValue(type), s(value)}); }
  std::string printed(ScriptValue v) { return text(call(v, "toString")); }
  // Lists the children by following firstChild and nextSibling, with a comma after each name:
  // three children give "a,b,c,". Comparing it with cachedNames shows whether the links and the
  // array agree after an edit.
  std::string childNames(ScriptValue parent) {
    std::string out;
    for (ScriptValue c = get(parent, "firstChild"); !isNullOrUndefined(c); c = get(c, "nextSibling")) {
      out += text(get(c, "nodeName")) + ",";
    }
    return out;
  }
  // Builds the same list from the childNodes array instead of the links. Reading childNodes also
  // creates the array if there was none, so calling this changes what later edits have to
  // maintain.
  std::string cachedNames(ScriptValue parent) {
    ScriptValue children = get(parent, "childNodes");
    std::string out;
    uint32_t n = static_cast<uint32_t>(valueToInt32(get(children, "length")));
    for (uint32_t i = 0; i < n; ++i) out += text(get(valueObject(children)->getByIndex(i), "nodeName")) + ",";
    return out;
  }
};

// One source, the whitespace setting it is parsed under, and the exact text it has to print as.
struct PrintCase {
  const char* source;
  bool ignoreWhite;
  const char* printed;
};

TEST_F(XmlDocumentTest, DocumentsPrintBackAsTheyParse) {
  const PrintCase cases[] = {
      {"<a><b/></a>", false, "<a><b /></a>"},
      {"<a y=\"&lt;&quot;\"/>", false, "<a y=\"&lt;&quot;\" />"},
      // CDATA becomes plain text, printed escaped.
      {"<a><![CDATA[x<y&z]]></a>", false, "<a>x&lt;y&amp;z</a>"},
      {"<a>it's</a>", false, "<a>it&apos;s</a>"},
      // Whitespace between tags is text unless ignoreWhite says otherwise.
      {"<a> <b/>\n</a>", false, "<a> <b />\n</a>"},
      {"<a> <b/>\n</a>", true, "<a><b /></a>"},
      // Comments and processing instructions are dropped.
      {"<a><!-- c --><?pi x?><b/></a>", false, "<a><b /></a>"},
      {"<a/><b/>", false, "<a /><b />"},
      {"", false, "<>"},
  };
  run([&] {
    for (const PrintCase& c : cases) {
      // Made empty first, because ignoreWhite has to be set before parseXML runs; passing the
      // source to the constructor would parse it under the default.
      ScriptValue d = make(kClass_XMLDocument);
      set(d, "ignoreWhite", booleanToValue(c.ignoreWhite));
      call(d, "parseXML", {s(c.source)});
      EXPECT_EQ(printed(d), c.printed) << c.source;
    }
    // A missing argument and a null one both give an empty document, just as parsing an empty
    // string does.
    EXPECT_EQ(printed(make(kClass_XMLDocument)), "<>");
    EXPECT_EQ(printed(make(kClass_XMLDocument, {kNullObjectValue})), "<>");
  });
}

TEST_F(XmlDocumentTest, DeclarationsIdsAndNodeKinds) {
  run([&] {
    ScriptValue d = doc("<?xml version=\"1.0\"?><?xml two?><!DOCTYPE r><r><i id=\"k\">t</i></r>");
    EXPECT_EQ(text(get(d, "xmlDecl")), "<?xml version=\"1.0\"?><?xml two?>");
    // rfind from position 0 can match only at the very start, so this is a prefix test: both
    // declarations are printed, in order, ahead of the rest.
    EXPECT_EQ(printed(d).rfind("<?xml version=\"1.0\"?><?xml two?>", 0), 0u) << printed(d);
    // idMap is keyed by the value of the id attribute, so "k" leads to the node i itself.
    ScriptValue item = get(get(d, "idMap"), "k");
    ASSERT_TRUE(isObjectValue(item));
    EXPECT_EQ(text(get(item, "nodeName")), "i");
    EXPECT_EQ(valueToInt32(get(item, "nodeType")), 1);
    ScriptValue t = get(item, "firstChild");
    EXPECT_EQ(valueToInt32(get(t, "nodeType")), 3);
    EXPECT_EQ(text(get(t, "nodeValue")), "t");
    EXPECT_TRUE(isNullOrUndefined(get(t, "nodeName")));
    EXPECT_EQ(text(get(get(item, "attributes"), "id")), "k");
    EXPECT_TRUE(valueToBoolean(call(get(d, "firstChild"), "hasChildNodes")));
    EXPECT_FALSE(valueToBoolean(call(t, "hasChildNodes")));
  });
}

// A malformed source and the error id its parse has to throw.
struct ErrorCase {
  const char* source;
  int32_t id;
};

TEST_F(XmlDocumentTest, AFailedParseThrowsItsErrorAndLeavesAnEmptyDocument) {
  // An element left open gives 1096, while an end tag with nothing open gives 2070. In the fourth
  // row a has already closed itself when the end tag for b arrives, so that is 2070 and not a
  // mismatch.
  const ErrorCase cases[] = {
      {"<a>", 1096},
      {"<a></b>", 1096},  // the unclosed element wins over the mismatch
      {"</a>", 2070},
      {"<a/></b>", 2070},
      {"<a><!-- never closed", 1094},
      {"<a><![CDATA[x", 1091},
      {"<?xml version", 1092},
      {"<!DOCTYPE r", 1093},
      {"<a x=\"1></a>", 1095},
      {"<?pi", 2071},
  };
  run([&] {
    for (const ErrorCase& c : cases) {
      // Starts with a parsed element, so that the empty document checked below proves the failed
      // parse dropped the old tree as well as its own partial one.
      ScriptValue d = doc("<old/>");
      test::Thrown t = thrown([&] { call(d, "parseXML", {s(c.source)}); });
      // Nothing below means much without an error, so this leaves the lambda, which also skips the
      // remaining cases.
      ASSERT_TRUE(t.thrown) << c.source;
      EXPECT_EQ(t.id, c.id) << c.source;
      EXPECT_EQ(t.className, "Error") << c.source;
      EXPECT_EQ(t.message, "Error #" + std::to_string(c.id)) << c.source;
      EXPECT_TRUE(isNullOrUndefined(get(d, "firstChild"))) << c.source;
      EXPECT_EQ(valueToInt32(get(get(d, "childNodes"), "length")), 0) << c.source;
      EXPECT_EQ(text(get(d, "nodeName")), "") << c.source;
      EXPECT_EQ(printed(d), "<>") << c.source;
    }
    test::Thrown ctor = thrown([&] { doc("<a>"); });
    EXPECT_EQ(ctor.id, 1096);
  });
}

TEST_F(XmlDocumentTest, EditsKeepLinksAndTheChildArrayInStep) {
  run([&] {
    ScriptValue d = make(kClass_XMLDocument);
    ScriptValue root = call(d, "createElement", {s("r")});
    call(d, "appendChild", {root});
    ScriptValue a = node(1, "a"), b = node(1, "b"), c = node(1, "c");
    call(root, "appendChild", {a});
    (void)get(root, "childNodes");  // the cache exists from here on
    // a was added before the array existed and c after, so the array has to be right both when
    // first built and when updated.
    call(root, "appendChild", {c});
    call(root, "insertBefore", {b, c});
    EXPECT_EQ(childNames(root), "a,b,c,");
    EXPECT_EQ(cachedNames(root), "a,b,c,");
    // Compares the nodes themselves, so the link has to lead to the very object that was inserted
    // and not to an equal copy.
    EXPECT_EQ(get(b, "previousSibling"), a);
    EXPECT_EQ(get(c, "previousSibling"), b);
    EXPECT_EQ(get(root, "lastChild"), c);
    // Appending a child again leaves it in place.
    call(root, "appendChild", {a});
    EXPECT_EQ(childNames(root), "a,b,c,");
    call(b, "removeNode");
    EXPECT_EQ(childNames(root), "a,c,");
    EXPECT_EQ(cachedNames(root), "a,c,");
    EXPECT_TRUE(isNullOrUndefined(get(b, "parentNode")));
    // Moving a node from another parent unlinks it there.
    ScriptValue other = node(1, "o");
    call(other, "appendChild", {b});
    // b is still a child of other here. Going in ahead of a, it also has to become the root's new
    // firstChild.
    call(root, "insertBefore", {b, a});
    EXPECT_EQ(childNames(root), "b,a,c,");
    EXPECT_EQ(cachedNames(root), "b,a,c,");
    EXPECT_FALSE(valueToBoolean(call(other, "hasChildNodes")));
    // With a null reference node the new node goes to the end, as appendChild would put it.
    call(root, "insertBefore", {node(1, "z"), kNullObjectValue});
    EXPECT_EQ(childNames(root), "b,a,c,z,");
    EXPECT_EQ(printed(d), "<r><b /><a /><c /><z /></r>");
  });
}

TEST_F(XmlDocumentTest, EditsThatWouldCloseALoopOrMisplaceANodeAreRefused) {
  run([&] {
    ScriptValue root = node(1, "r");
    ScriptValue mid = node(1, "m");
    ScriptValue leaf = node(1, "l");
    call(root, "appendChild", {mid});
    call(mid, "appendChild", {leaf});
    // The chain is r, m, l from the top down. Putting r under l would make r its own descendant,
    // and walks up or down the tree would never end.
    test::Thrown loop = thrown([&] { call(leaf, "appendChild", {root}); });
    EXPECT_EQ(loop.id, 2103);
    EXPECT_EQ(loop.className, "Error");
    EXPECT_EQ(loop.message, "Error #2103");
    EXPECT_EQ(thrown([&] { call(mid, "appendChild", {mid}); }).id, 2103);
    EXPECT_EQ(thrown([&] { call(mid, "appendChild", {kNullObjectValue}); }).id, 1009);
    ScriptValue stranger = node(1, "s");
    // The reference must be a direct child of the caller: leaf is the root's grandchild, so this
    // is 2102.
    test::Thrown misplaced = thrown([&] { call(root, "insertBefore", {node(1, "x"), leaf}); });
    EXPECT_EQ(misplaced.id, 2102);
    EXPECT_EQ(misplaced.className, "Error");
    EXPECT_EQ(misplaced.message, "Error #2102");
    EXPECT_EQ(thrown([&] { call(mid, "insertBefore", {stranger, root}); }).id, 2102);
    // A node that already is a child of the caller.
    call(mid, "appendChild", {stranger});
    EXPECT_EQ(thrown([&] { call(mid, "insertBefore", {stranger, leaf}); }).id, 2102);
    EXPECT_EQ(thrown([&] { call(mid, "insertBefore", {kNullObjectValue, leaf}); }).id, 1009);
    // An ancestor moved before its own descendant's child would make a loop.
    EXPECT_EQ(thrown([&] { call(mid, "insertBefore", {root, leaf}); }).id, 2103);
    // Refused edits must leave no trace: x was never linked, and s is there only because of the
    // successful append above.
    EXPECT_EQ(childNames(root), "m,");
    EXPECT_EQ(childNames(mid), "l,s,");
  });
}

TEST_F(XmlDocumentTest, ClonesCopyAttributesShallowAndChildrenWhenDeep) {
  run([&] {
    ScriptValue d = doc("<a k=\"v\" n=\"2\"><b>t</b></a>");
    ScriptValue a = get(d, "firstChild");
    ScriptValue shallow = call(a, "cloneNode", {kFalseValue});
    ScriptValue deep = call(a, "cloneNode", {kTrueValue});
    EXPECT_FALSE(valueToBoolean(call(shallow, "hasChildNodes")));
    // Attributes print in their object's enumeration order: the same for
    // the original and its copies.
    std::string full = printed(a);
    // The expected text is the original's opening tag cut before its first closing bracket and
    // then self-closed. This works because neither attribute value contains that bracket.
    EXPECT_EQ(printed(shallow), full.substr(0, full.find('>')) + " />");
    EXPECT_EQ(printed(deep), printed(a));
    EXPECT_EQ(text(get(get(deep, "attributes"), "n")), "2");
    EXPECT_TRUE(isNullOrUndefined(get(deep, "parentNode")));
    // The copy has its own attributes object, so the write below to the copy's k must leave the
    // original's "v" alone.
    EXPECT_NE(get(deep, "attributes"), get(a, "attributes"));
    set(get(deep, "attributes"), "k", s("changed"));
    EXPECT_EQ(text(get(get(a, "attributes"), "k")), "v");
    EXPECT_NE(get(deep, "firstChild"), get(a, "firstChild"));
  });
}

TEST_F(XmlDocumentTest, NamespacesResolveThroughXmlnsAttributesUpTheChain) {
  run([&] {
    ScriptValue d = doc("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:e xmlns:q=\"urn:q\"><q:f/><g/></p:e></r>");
    ScriptValue e = get(get(d, "firstChild"), "firstChild");
    ScriptValue f = get(e, "firstChild");
    ScriptValue g = get(f, "nextSibling");
    EXPECT_EQ(text(get(e, "localName")), "e");
    EXPECT_EQ(text(get(e, "prefix")), "p");
    EXPECT_EQ(text(get(g, "prefix")), "");
    // The prefix p is declared on the parent r, so the lookup climbs one level. For f, q is found
    // on e; g has no prefix and takes the default namespace from r, two levels up.
    EXPECT_EQ(text(get(e, "namespaceURI")), "urn:p");
    EXPECT_EQ(text(get(f, "namespaceURI")), "urn:q");
    EXPECT_EQ(text(get(g, "namespaceURI")), "urn:d");
    EXPECT_EQ(text(call(f, "getNamespaceForPrefix", {s("p")})), "urn:p");
    EXPECT_TRUE(isNullOrUndefined(call(f, "getNamespaceForPrefix", {s("none")})));
    EXPECT_EQ(text(call(f, "getPrefixForNamespace", {s("urn:q")})), "q");
    // An empty string is a real answer here, meaning the default namespace; an unknown URI gives
    // null or undefined instead, so callers must not treat the two alike.
    EXPECT_EQ(text(call(f, "getPrefixForNamespace", {s("urn:d")})), "");
    EXPECT_TRUE(isNullOrUndefined(call(f, "getPrefixForNamespace", {s("urn:none")})));
    ScriptValue t = node(3, "x");
    EXPECT_TRUE(isNullOrUndefined(get(t, "localName")));
    EXPECT_TRUE(isNullOrUndefined(get(t, "namespaceURI")));
  });
}

TEST_F(XmlDocumentTest, TextIsEscapedWhenPrinted) {
  run([&] {
    // The ampersand that begins an entity is not escaped again, so each special character is
    // replaced exactly once, and the plain x passes through.
    EXPECT_EQ(printed(node(3, "\"&'<>x")), "&quot;&amp;&apos;&lt;&gt;x");
    EXPECT_EQ(printed(node(3, "plain")), "plain");
    EXPECT_EQ(printed(make(kClass_XMLNode, {uintToValue(3), kNullObjectValue})), "");
    ScriptValue e = node(1, "e");
    set(get(e, "attributes"), "q", s("a\"b"));
    EXPECT_EQ(printed(e), "<e q=\"a&quot;b\" />");
  });
}

TEST_F(XmlDocumentTest, TheTokenizerDriverChecksItsArguments) {
  run([&] {
    ScriptValue parser = make(kClass_XMLParser);
    ScriptValue tag = make(kClass_XMLTag);
    // The tag is valid here; the call fails because startParse has not yet supplied a source.
    test::Thrown noParse = thrown([&] { call(parser, "getNext", {tag}); });
    EXPECT_EQ(noParse.id, 2007);
    EXPECT_EQ(thrown([&] { call(parser, "startParse", {kNullObjectValue, kFalseValue}); }).id, 2007);
    call(parser, "startParse", {s("<a b=\"1\" b=\"2\"/>"), kFalseValue});
    // The null tag is refused before any input is consumed, since the next call still returns the
    // element a.
    EXPECT_EQ(thrown([&] { call(parser, "getNext", {kNullObjectValue}); }).id, 2007);
    // getNext returns 0 when it has filled the tag and -1 when the source is used up. The caller
    // supplies the tag, and the same one can be passed each time.
    EXPECT_EQ(valueToInt32(call(parser, "getNext", {tag})), 0);
    EXPECT_EQ(valueToInt32(get(tag, "type")), 1);
    EXPECT_TRUE(valueToBoolean(get(tag, "empty")));
    EXPECT_EQ(text(get(tag, "value")), "a");
    EXPECT_EQ(text(get(get(tag, "attrs"), "b")), "2");  // a later duplicate overwrites
    EXPECT_EQ(valueToInt32(call(parser, "getNext", {tag})), -1);
    EXPECT_EQ(text(get(tag, "value")), "a") << "the tag is left as it was at the end";
  });
}

}  // namespace
}  // namespace qz
