/*
 * Drives XmlTagScanner over small documents and compares the tokens, error codes and decoded
 * entities with expected results. Most tests follow one order: setText gives the scanner its
 * document and options, then nextTag fills an XmlTag until it returns something other than kXmlOk.
 * Two helpers turn a whole scan into one string: scanAll for the hand-written table, scannerTokens
 * for the comparison with python's expat. The last test writes a python script to the temporary
 * folder, runs it on the same documents and skips itself if python gives no output.
 */
#include "memory/base/XmlTagScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace qz {
namespace {

// Renders every token of a document until the first non-zero result:
// elements as <name attr=value.../>, text T[..], declaration D[..],
// doctype DT[..], CDATA C[..]; then #result.
std::string scanAll(const char* doc, int32_t version, bool ignoreWhite = false, bool condense = false) {
  // The attributes appear in list order, newest first, so a document with align before class shows
  // class first. An end tag is an element whose text starts with '/'.
  XmlTagScanner s;
  s.setText(doc, version, false, XmlTagScanner::CopyText::Yes, ignoreWhite);
  s.setCondenseWhite(condense);
  std::string out;
  // One tag serves the whole scan, so nextTag has to replace the text and attributes of the token
  // before; leftovers would show up in the output.
  XmlTag tag;
  // The limit ends the test with "#loop" if the scanner returns kXmlOk without moving forward. A
  // table document may therefore have at most 99 tokens.
  for (int guard = 0; guard < 100; ++guard) {
    int rc = s.nextTag(&tag);
    if (rc != kXmlOk) return out + "#" + std::to_string(rc);
    switch (tag.kind) {
      case kXmlElement:
        out += "<" + std::string(tag.text);
        for (XmlAttribute* a = tag.attributes; a; a = a->next) out += std::string(" ") + a->name + "=" + a->value;
        out += tag.selfClosing ? "/>" : ">";
        break;
      case kXmlText: out += "T[" + std::string(tag.text) + "]"; break;
      case kXmlDeclaration: out += "D[" + std::string(tag.text) + "]"; break;
      case kXmlDoctype: out += "DT[" + std::string(tag.text) + "]"; break;
      case kXmlCData: out += "C[" + std::string(tag.text) + "]"; break;
      default: out += "?"; break;
    }
    out += "|";
  }
  return out + "#loop";
}

// One row of the scan table. The strings are literals, so the rows can keep plain pointers to
// them.
struct ScanCase {
  const char* name;
  const char* doc;
  // Changes the results. &#233; gives the single byte E9 at 5 but the UTF-8 pair C3 A9 at 7. A
  // line break in an attribute value is an error at 6 and accepted at 7. With ignoreWhite, white
  // space at the end gives an empty text token at 5 and no token at 6.
  int32_t version;
  // Drops text only when it is nothing but white space: "<a> x </a>" keeps both blanks around x.
  bool ignoreWhite;
  // Shrinks a run of white space to one blank, so "a  \n\t b " becomes "a b ", with the last blank
  // kept.
  bool condense;
  // The output of scanAll, ending in the code that stopped the scan. -1 is the normal end. The
  // open or broken constructs have their own codes: -2 CDATA, -3 declaration, -4 doctype, -5
  // comment, -6 element, -8 attribute value.
  const char* expected;
};

class XmlScanTableTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(XmlScanTableTest, Tokens) {
  const ScanCase& c = GetParam();
  EXPECT_EQ(scanAll(c.doc, c.version, c.ignoreWhite, c.condense), c.expected) << c.name;
}

// Some rows pin number handling. &#65601; is 0x10041, so cutting it to 16 bits would give 'A'
// instead of the four bytes F0 90 81 81. At version 5, &#x4E2D; becomes the two bytes 4E 2D, and
// &#256; is 0x0100, whose low byte would be a zero that ends the text, so it becomes '?'. An
// unknown or malformed reference stays in the text as written, while a well-formed number that is
// no valid character gives U+FFFD at version 7.
const ScanCase kScanCases[] = {
    // Entities in text.
    {"named", "a &lt;b&gt; &amp;&AMP; &foo; c", 7, false, false, "T[a <b> && &foo; c]|#-1"},
    {"numeric", "&#65;&#x42;", 7, false, false, "T[AB]|#-1"},
    {"upperX", "&#X42;", 7, false, false, "T[&#X42;]|#-1"},
    {"nbsp7", "&nbsp;", 7, false, false, "T[\xA0]|#-1"},
    {"nbsp5", "&nbsp;", 5, false, false, "T[\xA0]|#-1"},
    {"eacute7", "&#233;", 7, false, false, "T[\xC3\xA9]|#-1"},
    {"eacute5", "&#233;", 5, false, false, "T[\xE9]|#-1"},
    {"wide5", "&#x4E2D;", 5, false, false, "T[\x4E\x2D]|#-1"},
    {"noSemicolon", "a &amp b", 7, false, false, "T[a &amp b]|#-1"},
    {"spaceInName", "a & b;", 7, false, false, "T[a & b;]|#-1"},
    {"emptyNumber", "&#;&#x;&#12a;", 7, false, false, "T[&#;&#x;&#12a;]|#-1"},
    // Code points beyond 16 bits and invalid references.
    {"astral7", "&#x1F600;&#128512;", 7, false, false, "T[\xF0\x9F\x98\x80\xF0\x9F\x98\x80]|#-1"},
    {"maxCodePoint", "&#x10FFFF;", 7, false, false, "T[\xF4\x8F\xBF\xBF]|#-1"},
    {"beyondUnicode", "&#x110000;", 7, false, false, "T[\xEF\xBF\xBD]|#-1"},
    {"hugeNumber", "&#99999999999999999999;", 7, false, false, "T[\xEF\xBF\xBD]|#-1"},
    {"surrogate", "&#xD800;", 7, false, false, "T[\xEF\xBF\xBD]|#-1"},
    {"zero7", "a&#0;b", 7, false, false, "T[a\xEF\xBF\xBD" "b]|#-1"},
    {"astral5", "&#x1F600;", 5, false, false, "T[?]|#-1"},
    {"zero5", "a&#0;b", 5, false, false, "T[a?b]|#-1"},
    {"lowZero5", "&#256;", 5, false, false, "T[?]|#-1"},
    {"wrap16", "&#65601;", 7, false, false, "T[\xF0\x90\x81\x81]|#-1"},
    // Elements and attributes.
    {"attributes", "<p align=\"left\" class='x'/>", 7, false, false, "<p class=x align=left/>|#-1"},
    {"endTag", "</p>", 7, false, false, "</p>|#-1"},
    {"slashInName", "<a/b>", 7, false, false, "<a/b>|#-1"},
    {"spacesAroundEquals", "<a  b = \"1\"\t>", 7, false, false, "<a b=1>|#-1"},
    {"entityInAttr", "<a t=\"&lt;&#x1F600;&quot;\">", 7, false, false, "<a t=<\xF0\x9F\x98\x80\">|#-1"},
    {"entityInName", "<a&amp;b>", 7, false, false, "<a&b>|#-1"},
    {"newlineInAttr6", "<a b=\"x\ny\">", 6, false, false, "#-8"},
    {"newlineInAttr7", "<a b=\"x\ny\">", 7, false, false, "<a b=x\ny>|#-1"},
    {"crInAttr6", "<a b=\"x\ry\">", 6, false, false, "#-8"},
    {"ltInAttr", "<a b=\"<\">", 7, false, false, "#-8"},
    {"openAttr", "<a b=\"c", 7, false, false, "#-8"},
    {"unquoted", "<a href=x>", 7, false, false, "#-6"},
    {"noEquals", "<a b>", 7, false, false, "#-6"},
    {"emptyAttrName", "<a =\"x\">", 7, false, false, "#-6"},
    {"emptyName", "<>", 7, false, false, "#-6"},
    {"openTag", "<a", 7, false, false, "#-6"},
    {"openAfterAttr", "<a b=\"1\" ", 7, false, false, "#-6"},
    // Declarations, CDATA and comments.
    {"declaration", "<?xml version=\"1.0\"?><r/>", 7, false, false, "D[<?xml version=\"1.0\"?>]|<r/>|#-1"},
    {"declarationCase", "<?XML v?>", 7, false, false, "D[<?XML v?>]|#-1"},
    {"openDeclaration", "<?xml version", 7, false, false, "#-3"},
    {"doctype", "<!DOCTYPE r [<!ENTITY a 'b'>]><r/>", 7, false, false,
     "DT[<!DOCTYPE r [<!ENTITY a 'b'>]>]|<r/>|#-1"},
    {"openDoctype", "<!doctype r [<!ENTITY a 'b'>]", 7, false, false, "#-4"},
    {"cdata", "<![CDATA[a<b]]>", 7, false, false, "C[a<b]|#-1"},
    {"cdataNotDecoded", "<![CDATA[&amp;]]>", 7, false, false, "C[&amp;]|#-1"},
    {"openCdata", "<![CDATA[abc", 7, false, false, "#-2"},
    {"comment", "<!-- x --><b>", 7, false, false, "<b>|#-1"},
    {"comments", "<!--a--><!--b-->t", 7, false, false, "T[t]|#-1"},
    {"openComment", "<!-- x", 7, false, false, "#-5"},
    // White space rules.
    {"ignoreWhite", "\n  <b>", 7, true, false, "<b>|#-1"},
    {"keepWhite", "\n  <b>", 7, false, false, "T[\n  ]|<b>|#-1"},
    {"textKeepsLeadingWhite", "<a> x </a>", 7, true, false, "<a>|T[ x ]|</a>|#-1"},
    {"trailingWhite6", "<a/>  \n", 6, true, false, "<a/>|#-1"},
    {"trailingWhite5", "<a/>  \n", 5, true, false, "<a/>|T[]|#-1"},
    {"condense", "a  \n\t b ", 7, false, true, "T[a b ]|#-1"},
    {"long", "<r>0123456789012345678901234567890123456789</r>", 7, false, false,
     "<r>|T[0123456789012345678901234567890123456789]|</r>|#-1"},
    {"empty", "", 7, false, false, "#-1"},
};

INSTANTIATE_TEST_SUITE_P(Table, XmlScanTableTest, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// An error does not reset anything: the tag keeps the name read before the fault, and the cursor
// shows where scanning stopped.
TEST(XmlTagScannerTest, ErrorLeavesTheCursorAtTheFault) {
  XmlTagScanner s;
  const char* doc = "<a href=x>rest";
  // With CopyText::No the cursor points into doc itself, which is what makes the pointer
  // comparison below possible.
  s.setText(doc, 7, false, XmlTagScanner::CopyText::No, false);
  XmlTag tag;
  EXPECT_EQ(s.nextTag(&tag), kXmlMalformedElement);
  // "<a href=" takes the indexes 0 to 7, so 8 is the x found where a quote was needed.
  EXPECT_EQ(s.cursor(), doc + 8);
  EXPECT_EQ(tag.kind, kXmlElement);  // what was read so far
  EXPECT_STREQ(tag.text, "a");
}

TEST(XmlTagScannerTest, TextIsInlineUpTo31Bytes) {
  XmlTag tag;
  XmlTagScanner s;
  // Named variables, because the scanner reads them in place and they must outlive the nextTag
  // calls.
  std::string shortText(31, 'x'), longText(32, 'y');
  s.setText(shortText.c_str(), 7, false, XmlTagScanner::CopyText::No, false);
  ASSERT_EQ(s.nextTag(&tag), kXmlOk);
  // Compares the pointers, not the characters: text must point at the array inside the tag. The
  // second scan reuses the same tag, so it also covers the change from inline to separate storage.
  EXPECT_EQ(tag.text, tag.inlineText);
  s.setText(longText.c_str(), 7, false, XmlTagScanner::CopyText::No, false);
  ASSERT_EQ(s.nextTag(&tag), kXmlOk);
  EXPECT_NE(tag.text, tag.inlineText);
  EXPECT_EQ(std::string(tag.text), longText);
}

TEST(XmlTagScannerTest, AttributeLookupIgnoresCaseAndParsesNumbers) {
  XmlTagScanner s;
  s.setText("<font SIZE=\"12.5\" color='7' Size=\"3\" face=\"x\">", 7, false, XmlTagScanner::CopyText::Yes, false);
  XmlTag tag;
  ASSERT_EQ(s.nextTag(&tag), kXmlOk);
  // The list holds attributes newest first: the later "Size" wins.
  EXPECT_STREQ(tag.getAttribute("size"), "3");
  EXPECT_EQ(tag.getAttribute("missing"), nullptr);
  double d = 0;
  EXPECT_TRUE(tag.getAttributeNumber("SIZE", &d));
  // An exact comparison is fine because 3 has an exact double form. The value also shows that the
  // number lookup picks the same duplicate as getAttribute, not the earlier 12.5.
  EXPECT_EQ(d, 3.0);
  int32_t i = 0;
  EXPECT_TRUE(tag.getAttributeInt("color", &i));
  EXPECT_EQ(i, 7);
  // A value that is not a number fails like a missing attribute, so the result has to be checked
  // before the output is used.
  EXPECT_FALSE(tag.getAttributeInt("face", &i));
  EXPECT_FALSE(tag.getAttributeNumber("missing", &d));
}

// Here references name code page bytes, not Unicode code points. &#x80; is therefore the euro
// sign, and &#x4142; splits into the bytes 41 and 42. Values that fit no page give '?' even at
// version 7, where the table above expects UTF-8 or U+FFFD.
TEST(XmlTagScannerTest, CodePageReferencesAreConvertedToUtf8) {
  struct Case {
    const char* doc;
    const char* expected;
  } cases[] = {
      {"&#233;", "\xC3\xA9"},          // Latin-1 e acute
      {"&#x80;", "\xE2\x82\xAC"},     // the euro sign of the Windows page
      {"&#x4142;", "AB"},              // a byte pair: two characters
      {"&#x1F600;", "?"},              // no code page holds it
      {"&#0;", "?"},
  };
  for (const Case& c : cases) {
    XmlTagScanner s;
    // The third argument, true only in this test, turns on the code page reading.
    s.setText(c.doc, 7, true, XmlTagScanner::CopyText::Yes, false);
    XmlTag tag;
    ASSERT_EQ(s.nextTag(&tag), kXmlOk);
    EXPECT_STREQ(tag.text, c.expected) << c.doc;
  }
}

TEST(XmlTagScannerTest, CustomEntityTable) {
  // An entry is the replacement character followed by the entity name. The written zero and the
  // literal's own terminator leave two zeros at the end, so the table has an empty entry after the
  // last name.
  static const char kTable[] = "*star\0";
  XmlTagScanner s;
  s.setText("&star;&amp;", 7, false, XmlTagScanner::CopyText::Yes, false);
  XmlTag tag;
  ASSERT_EQ(s.nextTag(&tag, kTable), kXmlOk);
  // The given table replaces the default one instead of adding to it, so &amp; is unknown here and
  // stays as it was.
  EXPECT_STREQ(tag.text, "*&amp;");
}

// decodeEntities writes its result over the input, so a replacement longer than its reference
// would overrun text not yet read. The tightest case is &#0; at version 7: four bytes become the
// three bytes of U+FFFD.
TEST(XmlTagScannerTest, DecodingNeverGrowsTheText) {
  // Every reference form, shortest spelling: the output must fit in place.
  const char* inputs[] = {"&#1;", "&#x1;", "&#128;", "&#x80;", "&#2048;", "&#x800;", "&#65536;",
                          "&#x10000;", "&#0;", "&#x0;", "&#xD800;", "&#x110000;", "&#256;", "&#x100;"};
  // Both versions are needed because they write different bytes for the same number: one or two
  // page bytes at 5, UTF-8 at 7.
  for (int version : {5, 7}) {
    for (const char* in : inputs) {
      XmlTagScanner s;
      // The empty document only sets the version; the text to decode is passed separately below.
      s.setText("", version, false, XmlTagScanner::CopyText::No, false);
      std::string buf(in);
      size_t before = buf.size();
      s.decodeEntities(buf.data(), kXmlDefaultEntities);
      // Measured with strlen because decoding moves the terminator inside the buffer, while
      // buf.size() keeps its old value.
      EXPECT_LE(std::strlen(buf.c_str()), before) << in;
      // Length 0 would mean that a reference had decoded to a zero byte, which hides whatever
      // follows it.
      EXPECT_GT(std::strlen(buf.c_str()), 0u) << in << " must not cut the text";
    }
  }
}

// ---- Comparison with python's expat on well-formed documents ----

std::string hexOf(const std::string& s) {
  // Hex output has only digits and the letters a to f, so documents can go onto the shell command
  // line without quoting, and separators and UTF-8 bytes stay readable in failures.
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Tokens as S(tart) name attrs.., E(nd) name, T(ext), C(DATA); fields split
// by 0x1F, tokens ended by 0x1E. Declarations and doctypes are left out.
std::string scannerTokens(const char* doc) {
  XmlTagScanner s;
  s.setText(doc, 10, false, XmlTagScanner::CopyText::Yes, false);
  XmlTag tag;
  std::string out;
  // An error ends the loop just like the end of the document, so a scan that fails early shows up
  // as missing tokens in the comparison.
  while (s.nextTag(&tag) == kXmlOk) {
    if (tag.kind == kXmlElement) {
      if (tag.text[0] == '/') {
        out += std::string("E\x1F") + (tag.text + 1) + "\x1E";
        continue;
      }
      std::vector<std::string> attrs;
      // Inserting at the front turns the newest-first list back into document order, which is the
      // order expat reports with ordered_attributes.
      for (XmlAttribute* a = tag.attributes; a; a = a->next) attrs.insert(attrs.begin(), std::string(a->name) + "=" + a->value);
      out += std::string("S\x1F") + tag.text;
      for (auto& a : attrs) out += "\x1F" + a;
      out += "\x1E";
      // Expat reports a start and an end for an empty element, so <c/> has to give both tokens
      // here as well.
      if (tag.selfClosing) out += std::string("E\x1F") + tag.text + "\x1E";
    } else if (tag.kind == kXmlText) {
      out += std::string("T\x1F") + tag.text + "\x1E";
    } else if (tag.kind == kXmlCData) {
      out += std::string("C\x1F") + tag.text + "\x1E";
    }
  }
  return out;
}

// Prints one line of hex per document, in the token format of scannerTokens. Expat may deliver one
// text in several pieces, so chars only collects them and flush joins them at the next tag or
// CDATA border. In cstart and cend the flush must come before the state changes, or the collected
// text would get the wrong letter. The raw string leaves '\x1f' for python to interpret.
const char kExpatScript[] = R"PY(
import sys, xml.parsers.expat
for arg in sys.argv[1:]:
    doc = bytes.fromhex(arg)
    toks = []
    buf = []
    state = {'cdata': False}
    def flush():
        if buf:
            toks.append(('C' if state['cdata'] else 'T') + '\x1f' + ''.join(buf))
            buf.clear()
    def start(name, attrs):
        flush()
        pairs = [attrs[i] + '=' + attrs[i + 1] for i in range(0, len(attrs), 2)]
        toks.append('\x1f'.join(['S', name] + pairs))
    def end(name):
        flush()
        toks.append('E\x1f' + name)
    def chars(data):
        buf.append(data)
    def cstart():
        flush()
        state['cdata'] = True
    def cend():
        flush()
        state['cdata'] = False
    p = xml.parsers.expat.ParserCreate('UTF-8')
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.StartCdataSectionHandler = cstart
    p.EndCdataSectionHandler = cend
    p.Parse(doc, True)
    flush()
    print(''.join(t + '\x1e' for t in toks).encode('utf-8').hex())
)PY";

TEST(XmlTagScannerTest, AgreesWithExpatOnWellFormedDocuments) {
  // The documents must be well formed: expat raises an error otherwise, the script stops, and the
  // documents after the bad one get no line.
  const char* docs[] = {
      "<r a=\"1\" b='two'>hello &amp; bye<c/><d x=\"&lt;&gt;&quot;&apos;\">t</d></r>",
      "<r><![CDATA[x<y&z]]>tail</r>",
      "<r>&#65;&#x42;&#233;&#x1F600;&#128512;&#xFFFD;&#x10FFFF;</r>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><!-- c --><s>t</s></r>",
      "<a><b><c>deep</c></b><e f=\"g\"/></a>",
      "<r>h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93</r>",
      "<r k=\"v &amp; w\" z='&#x4E2D;'/>",
      "<r>\n  <i>1</i>\n  <i>2</i>\n</r>",
      "<r><![CDATA[]]]]><![CDATA[>]]></r>",
      "<!DOCTYPE r><r>x</r>",
  };
  // Per process: test runs of several checkouts share the temporary folder.
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_expat_ref.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kExpatScript, f);
  std::fclose(f);
  // The quotes keep a path with blanks together as one argument.
  std::string cmd = "python3 '" + path + "'";
  for (const char* d : docs) cmd += " " + hexOf(d);
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> lines;
  // Must hold the longest line: fgets would split a longer one into two entries and upset the
  // count checked below.
  char line[65536];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  // Waits for python to finish, so the script file can be removed only after this.
  int status = pclose(p);
  std::remove(path.c_str());
  // Skips only when python failed without printing anything. If it stopped halfway, the lines
  // already read lead to the size check, which fails the test.
  if (status != 0 && lines.empty()) GTEST_SKIP() << "python3 with expat not available";
  ASSERT_EQ(lines.size(), std::size(docs));
  // Both sides are hex of the full token string, and the document is printed to show which one
  // differs.
  for (size_t i = 0; i < std::size(docs); ++i) EXPECT_EQ(hexOf(scannerTokens(docs[i])), lines[i]) << docs[i];
}

}  // namespace
}  // namespace qz
