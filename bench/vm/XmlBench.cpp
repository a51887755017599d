// E4X over one 10 MB document of records (elements with attributes, text
// with entity references, comments, nesting): parse of the text into an XML
// value, toXMLString of it, and the descendants query for one element name.
// python3's xml.etree (its C accelerator) does the same work on the same
// text in the same run, timed inside python; the program prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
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
def timed(f):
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

void BM_XmlParse(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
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
