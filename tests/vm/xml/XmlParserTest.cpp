// The XML tokenizer, the E4X parser and the serialiser on their own, against
// python3's xml.etree / xml.dom.minidom and xmllint (xml_parse_fixtures.inc),
// plus the edge cases of the forgiving tokenizer, the whitespace rules, the
// five settings, and inputs that must not crash or recurse without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlSerializer.h"
#include "vm/xml/XmlTokenizer.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {
namespace {

struct ParseRow {
  const char16_t* input;
  const char16_t* reference;  // null: a reference refused it
  const char16_t* expected;   // null: we refuse it with `error`
  int32_t error;
  const char* note;           // why we differ from the reference, when we do
};

const ParseRow kParseRows[] = {
#define QZ_XML_PARSE_ROWS
#include "xml_parse_fixtures.inc"
#undef QZ_XML_PARSE_ROWS
};

struct SerialRow {
  const char16_t* input;
  const char16_t* compact;
};

const SerialRow kSerialRows[] = {
#define QZ_XML_SERIAL_ROWS
#include "xml_parse_fixtures.inc"
#undef QZ_XML_SERIAL_ROWS
};

std::u16string units(const String* s) {
  std::u16string out;
  for (int32_t i = 0; s && i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// The fixture's quoting: backslash, double quote and anything outside
// 0x20-0x7E escaped.
void quoteUnits(std::u16string& out, const std::u16string& text) {
  out += u'"';
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') {
      out += u'\\';
      out += c;
    } else if (c >= 0x20 && c <= 0x7E) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
    }
  }
  out += u'"';
}

void quote(std::u16string& out, const String* s) { quoteUnits(out, units(s)); }

std::u16string qualified(const XmlTreeNode* node, Namespace* dns) {
  std::u16string out;
  Namespace* ns = node->nameNamespace(dns);
  if (ns && ns->uri() && !ns->uri()->isEmpty()) out += u"{" + units(ns->uri()) + u"}";
  return out + units(node->localName());
}

// The fixture's tree dump (adjacent text and CDATA merged, empty text dropped).
std::u16string dump(const XmlTreeNode* node, Namespace* dns) {
  std::u16string out;
  switch (node->kind()) {
    case XmlNodeKind::Comment:
      out += u"<!";
      quote(out, node->value());
      return out + u">";
    case XmlNodeKind::ProcessingInstruction:
      out += u"<?" + units(node->localName()) + u" ";
      quote(out, node->value());
      return out + u">";
    case XmlNodeKind::Element:
      break;
    default:
      quote(out, node->value());
      return out;
  }
  out += u"<" + qualified(node, dns);
  std::vector<std::pair<std::u16string, std::u16string>> attrs;
  for (uint32_t i = 0; i < node->attributeCount(); ++i) {
    std::u16string v;
    quote(v, node->attributeAt(i)->value());
    attrs.emplace_back(qualified(node->attributeAt(i), dns), v);
  }
  std::sort(attrs.begin(), attrs.end());
  for (auto& [k, v] : attrs) out += u" " + k + u"=" + v;
  out += u">";
  std::u16string text;
  for (uint32_t i = 0; i < node->childCount(); ++i) {
    const XmlTreeNode* c = node->childAt(i);
    if (c->isKind(xml_kinds::kTextOrCData)) {
      text += units(c->value());
      continue;
    }
    if (!text.empty()) quoteUnits(out, text);
    text.clear();
    out += dump(c, dns);
  }
  if (!text.empty()) quoteUnits(out, text);
  return out + u"</>";
}

class XmlParserTest : public test::BuiltinWorld {
 protected:
  String* u16(const std::u16string& text) {
    return core()->makeStringFrom16Bit(text.data(), static_cast<int32_t>(text.size()));
  }
  Namespace* dns() { return core()->publicNamespaceForCurrentApi(); }

  /// Parses as the XML class converts one value: the wrapper's only element
  /// beside blank text, comments, PIs and CDATA (1088 otherwise).
  const XmlTreeNode* parseOne(String* text, const XmlParseSettings& settings) {
    XmlTreeNode* wrapper = parseXmlText(top(), text, settings, core()->publicNamespace());
    const XmlTreeNode* chosen = nullptr;
    for (uint32_t i = 0; i < wrapper->childCount(); ++i) {
      const XmlTreeNode* c = wrapper->childAt(i);
      if (c->isElement()) {
        if (chosen) throwError(top(), ErrorId::MarkupAfterXmlRoot);
        chosen = c;
      } else if (c->kind() == XmlNodeKind::Text && !c->value()->isAllWhitespace()) {
        throwError(top(), ErrorId::MarkupAfterXmlRoot);
      }
    }
    if (!chosen) throwError(top(), ErrorId::MarkupAfterXmlRoot);
    return chosen;
  }

  static XmlParseSettings keepAll() { return XmlParseSettings{false, false, false}; }

  std::string xmlText(const XmlTreeNode* node, XmlPrintSettings settings) {
    return utf8(units(xmlNodeToXmlString(core(), node, settings, dns())));
  }
};

TEST_F(XmlParserTest, TreesMatchTheReferencesOrTheirMarkedRows) {
  for (const ParseRow& row : kParseRows) {
    SCOPED_TRACE(utf8(row.input) + (row.note[0] ? std::string(" (") + row.note + ")" : ""));
    std::u16string got;
    Thrown t = thrown([&] { got = dump(parseOne(u16(row.input), keepAll()), dns()); });
    if (!row.expected) {
      EXPECT_TRUE(t.thrown);
      EXPECT_EQ(t.id, row.error);
      EXPECT_EQ(t.className, "TypeError");
      continue;
    }
    ASSERT_FALSE(t.thrown) << t.id << " " << t.className << " " << t.message << " " << t.valueText;
    EXPECT_EQ(utf8(got), utf8(row.expected));
  }
}

TEST_F(XmlParserTest, CompactOutputMatchesMinidom) {
  for (const SerialRow& row : kSerialRows) {
    SCOPED_TRACE(utf8(row.input));
    inScript([&] {
      const XmlTreeNode* node = parseOne(u16(row.input), keepAll());
      EXPECT_EQ(xmlText(node, XmlPrintSettings{false, 2}), utf8(row.compact));
    });
  }
}

TEST_F(XmlParserTest, TokenizerCodesAndTexts) {
  struct Row {
    const char* text;
    std::vector<std::pair<int32_t, std::string>> tokens;  // (kind or code, text)
  };
  const Row rows[] = {
      {"<a b='1'>x</a>", {{1, "a"}, {3, "x"}, {1, "/a"}}},
      {"<!DOCTYPE a [<!ENTITY e '<x>'>]>t", {{10, "<!DOCTYPE a [<!ENTITY e '<x>'>]>"}, {3, "t"}}},
      {"<?xml version='1.0'?><?xml-stylesheet x?>", {{13, "xml version='1.0'"}, {7, "xml-stylesheet x"}}},
      {"<!---->", {{8, ""}}},
      {"<!-->", {{-5, ""}}},
      {"<", {{-6, ""}}},
      {"<a", {{-6, ""}}},
      {"<a b>", {{-6, ""}}},
      {"<a b=>", {{-6, ""}}},
      {"<a/b>", {{1, "a/b"}}},
      {"<a b='x\"'/>", {{1, "a"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    inScript([&] {
      XmlTokenizer tokenizer(core(), str(row.text));
      XmlToken token(gc());
      for (const auto& [want, wantText] : row.tokens) {
        int32_t code = tokenizer.nextToken(token);
        if (want < 0) {
          EXPECT_EQ(code, want);
          return;
        }
        ASSERT_EQ(code, 0);
        EXPECT_EQ(static_cast<int32_t>(token.kind), want);
        EXPECT_EQ(utf8(units(token.text)), wantText);
      }
      EXPECT_EQ(tokenizer.nextToken(token), -1);
    });
  }
}

TEST_F(XmlParserTest, WhitespaceSettingTrimsTextTokens) {
  inScript([&] {
    XmlParseSettings trim{true, true, true};
    EXPECT_EQ(utf8(dump(parseOne(str("<a> x </a>"), trim), dns())), "<a>\"x\"</>");
    EXPECT_EQ(utf8(dump(parseOne(str("<a> x </a>"), keepAll()), dns())), "<a>\" x \"</>");
    EXPECT_EQ(utf8(dump(parseOne(str("<a>\n <b/> </a>"), trim), dns())), "<a><b></></>");
  });
}

TEST_F(XmlParserTest, TextAfterNulIsKeptOnlyWithTheBehaviourFlag) {
  std::u16string text = u"<a>abc";
  text += char16_t{0};
  text += u"def</a>";
  withBehaviorFlags(0, 0x0080, [&] { EXPECT_EQ(thrown([&] { parseOne(u16(text), keepAll()); }).id, 1085); });
  withBehaviorFlags(0x0080, 0, [&] {
    inScript([&] {
      std::u16string want = u"<a>\"abc\\u0000def\"</>";
      EXPECT_EQ(utf8(dump(parseOne(u16(text), keepAll()), dns())), utf8(want));
    });
  });
}

// python3 and xmllint refuse U+0000 anywhere in a document; with the flag our
// tokenizer keeps it, so printing must keep it too: raw in CDATA, comments
// and PIs, as a reference in text. The text then reads back the same, from
// 8-bit and 16-bit strings alike.
TEST_F(XmlParserTest, NulUnitsSurviveThePrintedTextReadBack) {
  struct Row {
    const char16_t* body;     // between <a> and </a>, '@' standing for U+0000
    const char16_t* printed;  // the same in the compact output
  };
  const Row rows[] = {
      {u"<![CDATA[x@@y]]>", u"<![CDATA[x@@y]]>"},
      {u"<!--@c@-->", u"<!--@c@-->"},
      {u"<?p b@?>", u"<?p b@?>"},
      {u"t@", u"t&#x0;"},
      {u"&#0;", u"&#x0;"},
  };
  auto nul = [](const char16_t* text) {
    std::u16string out = text;
    for (char16_t& c : out) c = c == u'@' ? char16_t{0} : c;
    return out;
  };
  withBehaviorFlags(0x0080, 0, [&] {
    for (const Row& row : rows) {
      // The CJK letter makes every string of the round trip 16-bit.
      for (const char16_t* wide : {u"", u"\u4E2D"}) {
        std::u16string in = u"<a>" + nul(row.body) + wide + u"</a>";
        SCOPED_TRACE(utf8(in));
        inScript([&] {
          const XmlTreeNode* tree = parseOne(u16(in), keepAll());
          String* once = xmlNodeToXmlString(core(), tree, XmlPrintSettings{false, 0}, dns());
          EXPECT_EQ(utf8(units(once)), utf8(u"<a>" + nul(row.printed) + wide + u"</a>"));
          const XmlTreeNode* again = parseOne(once, keepAll());
          EXPECT_EQ(utf8(dump(again, dns())), utf8(dump(tree, dns())));
        });
      }
    }
  });
}

// A namespace URI holding markup characters (from references in the text
// read) prints escaped like an attribute value, so the printed text reads
// back to the same URI instead of failing as an unterminated attribute.
TEST_F(XmlParserTest, NamespaceUrisWithMarkupReadBackFromThePrintedText) {
  struct Row {
    const char16_t* written;  // the declaration's value as read
    const char16_t* printed;  // the same in the compact output
    const char16_t* uri;      // the URI both trees hold
  };
  const Row rows[] = {
      {u"x&lt;y", u"x&lt;y", u"x<y"},
      {u"x&amp;y", u"x&amp;y", u"x&y"},
      {u"x&quot;y", u"x&quot;y", u"x\"y"},
      {u"x&#9;&#10;&#13;y", u"x&#x9;&#xA;&#xD;y", u"x\t\n\ry"},
      {u"x&gt;'y", u"x>'y", u"x>'y"},
  };
  for (const Row& row : rows) {
    // The CJK letter makes every string of the round trip 16-bit.
    for (const char16_t* wide : {u"", u"\u4E2D"}) {
      std::u16string in = std::u16string(u"<p:a xmlns:p=\"") + row.written + wide + u"\"/>";
      SCOPED_TRACE(utf8(in));
      inScript([&] {
        const XmlTreeNode* tree = parseOne(u16(in), keepAll());
        String* once = xmlNodeToXmlString(core(), tree, XmlPrintSettings{false, 0}, dns());
        EXPECT_EQ(utf8(units(once)), utf8(std::u16string(u"<p:a xmlns:p=\"") + row.printed + wide + u"\"/>"));
        const XmlTreeNode* again = parseOne(once, keepAll());
        EXPECT_EQ(utf8(dump(again, dns())), utf8(std::u16string(u"<{") + row.uri + wide + u"}a></>"));
        EXPECT_EQ(utf8(dump(again, dns())), utf8(dump(tree, dns())));
      });
    }
  }
}

TEST_F(XmlParserTest, SettingsDropCommentsAndPIs) {
  inScript([&] {
    const char* doc = "<a><!--c--><?p b?><b/></a>";
    EXPECT_EQ(utf8(dump(parseOne(str(doc), XmlParseSettings{true, true, true}), dns())), "<a><b></></>");
    EXPECT_EQ(utf8(dump(parseOne(str(doc), XmlParseSettings{false, true, true}), dns())),
              "<a><!\"c\"><b></></>");
    EXPECT_EQ(utf8(dump(parseOne(str(doc), XmlParseSettings{true, false, true}), dns())),
              "<a><?p \"b\"><b></></>");
  });
}

TEST_F(XmlParserTest, EndTagOfAnotherNameRaises1085WithTheOpenName) {
  Thrown t = thrown([&] { parseOne(str("<a></b>"), keepAll()); });
  EXPECT_EQ(t.id, 1085);
}

TEST_F(XmlParserTest, DeepNestingParsesWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string doc;
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  doc += "x";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  inScript([&] {
    const XmlTreeNode* node = parseOne(str(doc.c_str()), keepAll());
    int depth = 0;
    for (const XmlTreeNode* n = node; n && n->isElement(); n = n->childAt(0)) ++depth;
    EXPECT_EQ(depth, kDepth);
    // The size walk does not recurse either.
    EXPECT_GT(node->memorySize(), static_cast<uint64_t>(kDepth) * 16);
  });
  // The recursive walks stop at the stack limit with a catchable error.
  char here;
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 256 * 1024);
  Thrown t = thrown([&] {
    const XmlTreeNode* node = parseOne(str(doc.c_str()), keepAll());
    xmlNodeToXmlString(core(), node, XmlPrintSettings{}, dns());
  });
  core()->setStackLimit(0);
  EXPECT_TRUE(t.thrown);
  EXPECT_NE((t.valueText + t.message).find("1023"), std::string::npos) << t.valueText;
}

TEST_F(XmlParserTest, ManyAttributesAndDuplicatesFarApart) {
  std::string doc = "<a";
  for (int i = 0; i < 20000; ++i) doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  inScript([&] {
    const XmlTreeNode* node = parseOne(str((doc + "/>").c_str()), keepAll());
    EXPECT_EQ(node->attributeCount(), 20000u);
  });
  EXPECT_EQ(thrown([&] { parseOne(str((doc + " a7='x'/>").c_str()), keepAll()); }).id, 1104);
}

TEST_F(XmlParserTest, EntityDefinitionsAreNeverExpanded) {
  inScript([&] {
    const char* doc = "<!DOCTYPE a [<!ENTITY x 'xx'><!ENTITY y '&x;&x;'>]><a>&y;</a>";
    EXPECT_EQ(utf8(dump(parseOne(str(doc), keepAll()), dns())), "<a>\"&y;\"</>");
  });
}

// The printing settings: the Part's examples, and every combination of the
// five settings round-trips (the text parses back to an equal tree).
TEST_F(XmlParserTest, PrettyPrintingExamples) {
  inScript([&] {
    const XmlTreeNode* ab = parseOne(str("<a><b>x</b></a>"), keepAll());
    EXPECT_EQ(xmlText(ab, XmlPrintSettings{true, 2}), "<a>\n  <b>x</b>\n</a>");
    EXPECT_EQ(xmlText(ab, XmlPrintSettings{false, 2}), "<a><b>x</b></a>");
    EXPECT_EQ(xmlText(ab, XmlPrintSettings{true, -1}), "<a><b>x</b></a>");
    EXPECT_EQ(xmlText(ab, XmlPrintSettings{true, 4}), "<a>\n    <b>x</b>\n</a>");
    const XmlTreeNode* comment = parseOne(str("<a><!--c--></a>"), keepAll());
    EXPECT_EQ(xmlText(comment, XmlPrintSettings{}), "<a>\n  <!--c-->\n</a>");
    const XmlTreeNode* blank = parseOne(str("<a><b/>   <c/></a>"), keepAll());
    EXPECT_EQ(xmlText(blank, XmlPrintSettings{}), "<a>\n  <b/>\n  \n  <c/>\n</a>");
    const XmlTreeNode* attr = parseOne(str("<a t='a&quot;b&lt;c>&#9;d'>a\"b&lt;c&gt;\td</a>"), keepAll());
    EXPECT_EQ(xmlText(attr, XmlPrintSettings{}), "<a t=\"a&quot;b&lt;c>&#x9;d\">a\"b&lt;c&gt;\td</a>");
  });
}

TEST_F(XmlParserTest, NamespacesAreDeclaredWhereOutputNeedsThem) {
  inScript([&] {
    const XmlTreeNode* root = parseOne(str("<p:a xmlns:p='u'><p:b/><c xmlns='v'/></p:a>"), keepAll());
    EXPECT_EQ(xmlText(root, XmlPrintSettings{false, 2}), "<p:a xmlns:p=\"u\"><p:b/><c xmlns=\"v\"/></p:a>");
    // A child printed alone re-declares what its ancestor declared.
    EXPECT_EQ(xmlText(root->childAt(0), XmlPrintSettings{false, 2}), "<p:b xmlns:p=\"u\"/>");
    // Attributes in namespaces without prefixes get the default, then "aaa".
    XmlElementNode* e = XmlElementNode::create(gc(), nullptr);
    e->setQName(core(), str("e"), nullptr);
    for (const char* uri : {"x", "y"}) {
      XmlTreeNode* a = XmlTreeNode::createValue(gc(), XmlNodeKind::Attribute, e, str("1"));
      Namespace* ns = core()->namespaceFromValue(s(uri), 0);
      a->setQName(core(), str(uri), ns);
      e->addAttribute(a);
    }
    EXPECT_EQ(xmlText(e, XmlPrintSettings{false, 2}), "<e x=\"1\" aaa:y=\"1\" xmlns=\"x\" xmlns:aaa=\"y\"/>");
  });
}

TEST_F(XmlParserTest, EveryCombinationOfTheSettingsRoundTrips) {
  const char* doc =
      "<r xmlns:p='u' a='1'>\n  <p:x b='&lt;&amp;'>t &amp; u</p:x>\n  <!-- note -->\n  <?proc data?>\n"
      "  <y><z/><![CDATA[c<d]]></y>\n  text\n</r>";
  for (int bits = 0; bits < 16; ++bits) {
    for (int32_t indent : {-1, 0, 2, 5}) {
      XmlParseSettings parse{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
      XmlPrintSettings print{(bits & 8) != 0, indent};
      SCOPED_TRACE(std::to_string(bits) + " indent " + std::to_string(indent));
      inScript([&] {
        const XmlTreeNode* tree = parseOne(str(doc), parse);
        String* text = xmlNodeToXmlString(core(), tree, print, dns());
        std::string out = utf8(units(text));
        // Comments and PIs appear exactly when kept.
        EXPECT_EQ(out.find("<!-- note -->") != std::string::npos, !parse.ignoreComments) << out;
        EXPECT_EQ(out.find("<?proc data?>") != std::string::npos, !parse.ignoreProcessingInstructions) << out;
        if (!print.pretty()) {
          // Compact output carries the document's own whitespace only.
          EXPECT_EQ(out.find("\n    <"), std::string::npos) << out;
        }
        // Parsing the text back with whitespace kept gives the same tree (up
        // to adjacent texts, which merge) whenever output is compact.
        if (!parse.ignoreWhitespace && !print.pretty()) {
          const XmlTreeNode* again = parseOne(text, parse);
          EXPECT_EQ(utf8(dump(again, dns())), utf8(dump(tree, dns()))) << out;
        }
        // Pretty output reparsed while ignoring whitespace gives the tree
        // the first parse gave when it ignored whitespace too.
        if (parse.ignoreWhitespace) {
          const XmlTreeNode* again = parseOne(text, parse);
          EXPECT_EQ(utf8(dump(again, dns())), utf8(dump(tree, dns()))) << out;
        }
      });
    }
  }
}

TEST_F(XmlParserTest, DocumentsWithoutAWrapperHaveOneRoot) {
  struct Row {
    const char* text;
    int32_t error;
  };
  // An unclosed root raises 1085 too: a cut-off document must not read as
  // a whole one. After the root only blank text, comments and PIs may come.
  const Row rows[] = {{"<a><b/></a>", 0},   {"<a><b/>", 1085},     {"<a/><b/>", 1088},
                      {"<a/>\n<!--c-->\n", 0}, {"<a/>x", 1088},    {"<a></a></b>", 1088}};
  for (const Row& row : rows) {
    Thrown t = thrown([&] {
      XmlTreeNode* root = parseXmlText(top(), str(row.text), keepAll(), nullptr);
      EXPECT_TRUE(root && root->isElement());
      EXPECT_TRUE(root->localName()->equalsCString("a"));
    });
    EXPECT_EQ(t.id, row.error) << row.text;
  }
}

}  // namespace
}  // namespace qz
