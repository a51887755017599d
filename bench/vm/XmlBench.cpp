// E4X over one 10 MB document of records (elements with attributes, text
// with entity references, comments, nesting): parse of the text into an XML
// value, toXMLString of it, and the descendants query for one element name.
// python3's xml.etree (its C accelerator) does the same work on the same
// text in the same run, timed inside python; the program prints the ratios.
// Each side runs each step once untimed first. Before timing, the item
// elements our query finds (counted, and digested over their texts) must be
// python's, in the document, in our toXMLString text parsed by python and in
// python's own text parsed again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BuiltinBenchWorld.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlTreeNode.h"

namespace {

constexpr size_t kDocumentBytes = 10u * 1024 * 1024;
constexpr int kIterations = 3;

// Records from a 31-bit LCG until the text reaches the size.
std::string makeDocument() {
  static const char* const kWords[] = {"alpha", "beta", "gamma &amp; delta", "caf\xc3\xa9", "x &lt; y",
                                       "omega", "\xe2\x82\xac" "42", "tab", "quote &quot;", "z"};
  std::string out = "<catalog>";
  out.reserve(kDocumentBytes + 512);
  uint32_t x = 20261217;
  auto next = [&x]() {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x;
  };
  while (out.size() < kDocumentBytes) {
    uint32_t a = next(), b = next(), c = next();
    out += "<record id=\"" + std::to_string(a % 1000000) + "\" kind=\"" + kWords[b % 10] + "\">";
    out += "<name>" + std::string(kWords[c % 10]) + " " + kWords[a % 10] + "</name>";
    out += "<item n=\"1\">" + std::to_string(b % 100000) + "</item>";
    if (c & 1) out += "<!-- note " + std::to_string(c % 100) + " -->";
    out += "<group><item n=\"2\">" + std::string(kWords[(a >> 8) % 10]) + "</item><empty/></group>";
    out += "</record>";
  }
  out += "</catalog>";
  return out;
}

const char kPythonScript[] = R"PY(
import sys, time, xml.etree.ElementTree as ET
text = open(sys.argv[1], encoding="utf-8").read()
ITER = 3
def digest(root):
    # The item elements: how many, and FNV-1a over their texts, each ended by a mark (as the program computes).
    h, n = 2166136261, 0
    for item in root.iter("item"):
        n += 1
        for c in (item.text or ""):
            h = ((h ^ ord(c)) * 16777619) & 0xFFFFFFFF
        h = ((h ^ 0x10000) * 16777619) & 0xFFFFFFFF
    return n, h
if len(sys.argv) > 2 and sys.argv[2] == "check":
    # The document, our serialised text parsed again, and the peer own serialised text parsed again.
    root = ET.fromstring(text)
    ours = ET.fromstring(open(sys.argv[3], encoding="utf-8").read())
    again = ET.fromstring(ET.tostring(root, encoding="unicode"))
    print("%d %d %d %d %d %d" % (digest(root) + digest(ours) + digest(again)))
    sys.exit(0)
def timed(f):
    f()  # the warm-up, untimed
    total = 0.0
    for _ in range(ITER):
        t = time.perf_counter(); r = f(); total += (time.perf_counter() - t) * 1000.0
    return total / ITER, r
parse, root = timed(lambda: ET.fromstring(text))
write, out = timed(lambda: ET.tostring(root, encoding="unicode"))
query, items = timed(lambda: len(list(root.iter("item"))))
print("%.3f %.3f %.3f %d" % (parse, write, query, items))
)PY";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

const std::string& documentText() {
  static const std::string text = makeDocument();
  return text;
}

qz::String* documentString() {
  static qz::String* s = qz::bench::pinnedUtf8String(documentText());
  return s;
}

qz::XMLObject* parseDocument() {
  qz::bench::BuiltinWorld& w = world();
  qz::XMLClass* cls = qz::xmlClassOf(w.toplevel);
  return static_cast<qz::XMLObject*>(cls->toXML(qz::stringToValue(documentString())));
}

double gMs[3] = {0, 0, 0};
double gItems = 0;

std::string temporaryFile(const std::string& text) {
  char path[] = "/tmp/qz_bench_xml_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) std::fclose(f);
  return written ? std::string(path) : std::string();
}

// Before timing (each side's first run of each step is its warm-up): the item elements our query finds, counted
// and digested over their texts, against python's over the document, over our toXMLString text parsed by python,
// and over python's own serialised text parsed again. False with a line when they differ.
bool resultsAgree() {
  qz::bench::BuiltinWorld& w = world();
  double ours[2] = {-1, -1};
  std::string serialised;
  w.run([&] {
    qz::XMLObject* xml = parseDocument();
    qz::String* text = xml->toXMLString();
    const qz::Utf8StringCopy utf8(text);
    serialised.assign(utf8.c_str(), size_t(utf8.length()));
    qz::Multiname name;
    name.setName(w.core->internLatin1Chars("item"));
    qz::XMLListObject* list = qz::XMLListObject::create(w.toplevel, nullptr, nullptr);
    xml->descendantsE4X(name, list);
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < list->length(); ++i) {
      qz::String* t = list->xmlAt(i)->xmlStringValue();
      for (int32_t k = 0; k < t->length(); ++k) h = (h ^ t->charCodeAt(k)) * 16777619u;
      h = (h ^ 0x10000u) * 16777619u;
    }
    ours[0] = list->length();
    ours[1] = h;
    benchmark::DoNotOptimize(xml);
  });
  const std::string doc = temporaryFile(documentText()), mine = temporaryFile(serialised);
  double python[6];
  const bool ran = !doc.empty() && !mine.empty() &&
                   qz::bench::runPeerNumbers("python3 -c", kPythonScript, doc + " check " + mine, python, 6);
  std::remove(doc.c_str());
  std::remove(mine.c_str());
  if (!ran) return true;  // no peer: nothing to compare, and no ratios later
  std::printf("items %.0f, digest %08x; python: the document %.0f, %08x; our text parsed %.0f, %08x; its own text "
              "parsed %.0f, %08x\n", ours[0], uint32_t(ours[1]), python[0], uint32_t(python[1]), python[2],
              uint32_t(python[3]), python[4], uint32_t(python[5]));
  for (int k = 0; k < 3; ++k)
    if (python[2 * k] != ours[0] || python[2 * k + 1] != ours[1]) {
      std::printf("our items and python's differ; nothing timed\n");
      return false;
    }
  return true;
}

void BM_XmlParse(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  w.run([&] { benchmark::DoNotOptimize(parseDocument()); });  // the warm-up, untimed
  for (auto _ : state) {
    w.run([&] {
      qz::XMLObject* xml = nullptr;
      total += qz::bench::timeMs([&] { xml = parseDocument(); });
      benchmark::DoNotOptimize(xml);
    });
  }
  gMs[0] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(documentText().size()));
}
BENCHMARK(BM_XmlParse)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_XmlToXMLString(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  // The parsed value stays on this frame's stack, where the collector sees it.
  w.run([&] {
    qz::XMLObject* xml = parseDocument();
    benchmark::DoNotOptimize(xml->toXMLString());  // the warm-up, untimed
    for (auto _ : state) {
      qz::String* out = nullptr;
      total += qz::bench::timeMs([&] { out = xml->toXMLString(); });
      benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(xml);
  });
  gMs[1] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_XmlToXMLString)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_XmlDescendants(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  w.run([&] {
    qz::XMLObject* xml = parseDocument();
    qz::Multiname name;
    name.setName(w.core->internLatin1Chars("item"));
    {
      qz::XMLListObject* warm = qz::XMLListObject::create(w.toplevel, nullptr, nullptr);  // the warm-up, untimed
      xml->descendantsE4X(name, warm);
      benchmark::DoNotOptimize(warm);
    }
    for (auto _ : state) {
      qz::XMLListObject* list = nullptr;
      total += qz::bench::timeMs([&] {
        list = qz::XMLListObject::create(w.toplevel, nullptr, nullptr);
        xml->descendantsE4X(name, list);
      });
      gItems = list->length();
      benchmark::DoNotOptimize(list);
    }
    benchmark::DoNotOptimize(xml);
  });
  gMs[2] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_XmlDescendants)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!resultsAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double python[4];
  const char* names[3] = {"parse", "toXMLString", "descendants"};
  if (!qz::bench::runPeerOnText("python3 -c", kPythonScript, documentText(), python, 4)) {
    std::printf("python3 did not run; no ratios\n");
    return 0;
  }
  if (python[3] != gItems) {
    std::printf("the item counts differ: ours %.0f, python %.0f\n", gItems, python[3]);
    return 1;
  }
  qz::bench::printRatios(names, gMs, python, 3, "python3 xml.etree");
  benchmark::Shutdown();
  return 0;
}
