// Target paths and the texts that name frames and variables, on a small
// clip tree (two levels, nested named clips): every line of the input as a
// path from each clip, a frame text, a canonical variable path (under which
// a text field registers), a variable name read and written. A clip a path
// finds is found again by its own dot and slash paths from the root; a
// canonical path names a level and a variable; stores reach the fields
// registered; and the heap frees what the input made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyTextVariables.h"
#include "tests/support/player/FakeClipHost.h"

namespace {

// A text field as the variable table sees it: what it was shown.
struct ShownField final : qz::legacy::LegacyTextVariableField {
  explicit ShownField(qz::SwfContent* clip) : clip(clip) {}
  ~ShownField() {
    if (variableTable) variableTable->textVariableRemove(this);
  }
  void markVariableRefresh() override { ++refreshes; }
  bool setTextFromVariable(const std::string& text) override {
    const bool changed = text != shown;
    shown = text;
    return changed;
  }
  int32_t variableScrollLine() override { return line; }
  int32_t variableMaxScrollLine() override { return 4; }
  void setVariableScrollLine(int32_t l) override { line = l < 0 ? 0 : l > 4 ? 4 : l; }
  void reregisterVariable() override {}
  qz::SwfContent* variableTimeline() override { return clip; }
  qz::SwfContent* clip;
  std::string shown;
  int32_t refreshes = 0, line = 0;
};

bool isCanonical(const std::string& path) {
  if (path.empty()) return true;
  const bool level = path.rfind("_level", 0) == 0 || path.rfind("_global", 0) == 0;
  return level && path.find(':') != std::string::npos;
}

}  // namespace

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
  // Fields shown by the first lines' variables, from the clips in turn.
  std::vector<std::unique_ptr<ShownField>> fields;
  for (size_t i = 0; i < lines.size() && i < 4; ++i) {
    SwfContent* from = const_cast<SwfContent*>(clips[i % 5]);
    fields.push_back(std::make_unique<ShownField>(from));
    rt.textVariableAdd(rt.canonicalPath(from, lines[i]), fields.back().get());
  }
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
      if (!isCanonical(rt.canonicalPath(const_cast<SwfContent*>(from), text))) std::abort();
      if (!isCanonical(rt.variablePath(const_cast<SwfContent*>(from), text))) std::abort();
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
  // The changed variables reach their fields; a bound value's object answers "scroll".
  rt.updateBoundTextFields();
  if (rt.changedVariableCount() != 0) std::abort();
  for (const std::string& text : lines) {
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    if (!rt.getVariable(rt.movieObject(a), rt.name(text), &v)) continue;
    if (LegacyObject* o = rt.legacyToObject(v)) {
      legacy::LegacyValue scroll = legacy::kLegacyUndefined;
      (void)rt.getMemberByCString(o, "scroll", &scroll);
    }
  }
  fields.clear();
  rt.setClipHost(nullptr);
  rt.collect();
  return 0;
}
