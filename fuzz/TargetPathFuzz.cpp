// Target paths and the texts that name frames and variables, on a small
// clip tree (two levels, nested named clips): every line of the input as a
// path from each clip, a frame text, a variable name read and written. A
// clip a path finds is found again by its own dot and slash paths from the
// root, and the heap frees what the input made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "tests/support/player/FakeClipHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  using legacy::LegacyObject;
  using legacy::LegacyRuntime;
  if (size < 1 || size > 4096) return -1;
  // First byte: bit 0 a SWF 7 root (case-exact), bit 1 code older than SWF
  // 5 runs, bits 2-3 the path flags.
  const uint8_t flags = data[0];
  test::FakeClipHost host(flags & 1 ? 7 : 6);
  LegacyRuntime rt;
  rt.setRootVersion(flags & 1 ? 7 : 6);
  rt.setClipHost(&host);
  SwfContent* root = host.root();
  SwfContent* a = host.add("a", root);
  SwfContent* b = host.add("b", a);
  SwfContent* level = host.addLevel(1);
  SwfContent* c = host.add("c", level);
  host.of(b)->frames = 3;
  host.of(b)->labels = {{"end", 2}};
  const SwfContent* clips[] = {root, a, b, level, c};
  if (flags & 2) {
    rt.version().inActionContext = true;
    rt.version().executingVersion = 4;
    rt.version().preFive = true;
  }
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += char(data[i]);
    }
  }
  lines.push_back(line);
  if (lines.size() > 16) lines.resize(16);
  LegacyObject* rootObject = rt.movieObject(root);
  for (const std::string& text : lines) {
    for (const SwfContent* from : clips) {
      LegacyObject* start = rt.movieObject(const_cast<SwfContent*>(from));
      LegacyObject* found = rt.objectFromTargetPath(start, text, (flags >> 2) & 3);
      if (SwfContent* clip = found ? found->movie() : nullptr) {
        for (char separator : {'.', '/'}) {
          const std::string path = rt.targetPathText(clip, separator);
          if (rt.objectFromTargetPath(rootObject, path, LegacyRuntime::kPathNoAccessCheck) != found) std::abort();
        }
      }
      int32_t frame = -1;
      if (SwfContent* movie = rt.frameFromText(text, const_cast<SwfContent*>(from), &frame); movie && frame < 0) {
        std::abort();
      }
    }
    const int32_t split = rt.splitVariablePath(text);
    if (split < -1 || split >= int32_t(text.size())) std::abort();
    std::string name;
    (void)rt.splitTargetAndName(text, nullptr, &name);
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    (void)rt.getVariable(rootObject, rt.name(text), &v);
  }
  // Stores last: a store may rename clips, after which their paths are no longer plain.
  for (const std::string& text : lines) (void)rt.setVariable(a, rt.name(text), rt.string(text));
  rt.setClipHost(nullptr);
  rt.collect();
  return 0;
}
