// Element trees of the text engine through TextBlock.createTextLine: texts in formats of any size, case, kerning,
// ligature level and break rule, groups nested in groups, graphics, texts and groups turned by their rotation,
// at any width, in a block of either justifier, bidi level and line rotation; every line made, its atoms and their
// bounds read, the first line painted (upright, at a small or a large scale), the block dumped; then a line made
// again, and the text edited and laid out again. Script errors (a refused
// argument, an unpaired surrogate) are ordinary outcomes. Byte 0: justifier (bits 0-1: space, space justifying
// all but the last line, East Asian), width exemption (bit 2), base level 1 (bit 3), recreate the first line
// (bit 4), edit and lay out again (bit 5), line rotation (bits 6-7); byte 1: the width in pixels (0: the
// largest); then elements: a kind byte (low 2 bits: text, open a group, close a group, graphic; bits 2-3 the
// rotation of a text or of the group opened), for a text a format byte, a length byte and that many UTF-16LE
// units.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;
using namespace qz::abc_apilib;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Script {
  PlayerVmCore* core;
  PlayerToplevel* top;
  String* str(const char* t) { return core->internLatin1Chars(t); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  ScriptValue n(double d) { return doubleToValue(core, d); }
  ScriptValue get(ScriptValue o, const char* name) { return top->getPublicProperty(o, str(name)); }
  void set(ScriptValue o, const char* name, ScriptValue v) { top->setPublicProperty(o, str(name), v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[12] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  int32_t integer(ScriptValue v) { return valueToInt32(v); }
};

ScriptValue formatOf(Script& x, uint8_t f) {
  static const char* const kCases[] = {"default", "title", "caps", "smallCaps", "uppercase", "lowercase",
                                       "capsAndSmallCaps", "default"};
  static const char* const kBreaks[] = {"auto", "none", "any", "all"};
  static const char* const kKerning[] = {"on", "off", "auto", "auto"};
  static const char* const kLigatures[] = {"common", "none", "minimum", "exotic"};
  ScriptValue fd = x.make(kClass_FontDescription, {x.s((f & 0x80) ? "DejaVu Serif" : "DejaVu Sans")});
  ScriptValue format = x.make(kClass_ElementFormat, {fd, x.n(f & 0x40 ? 0 : 6 + (f & 0x1F))});
  x.set(format, "typographicCase", x.s(kCases[f & 7]));
  x.set(format, "breakOpportunity", x.s(kBreaks[(f >> 3) & 3]));
  x.set(format, "kerning", x.s(kKerning[(f >> 5) & 3]));
  x.set(format, "ligatureLevel", x.s(kLigatures[(f >> 1) & 3]));
  x.set(format, "trackingRight", x.n((f & 0x10) ? 1.5 : 0));
  return format;
}

// The groups' lists are heap memory, which the collector does not scan: every
// element made is also kept here, in the caller's frame, until the run ends.
struct Kept {
  ScriptValue values[192] = {};
  size_t count = 0;
  ScriptValue operator()(ScriptValue v) {
    if (count < std::size(values)) values[count++] = v;
    return v;
  }
};

struct Group {
  std::vector<ScriptValue> children;
  const char* rotation = "rotate0";
};

const char* const kRotations[] = {"rotate0", "rotate90", "rotate180", "rotate270"};

ScriptValue vectorOf(Script& x, const std::vector<ScriptValue>& items) {
  VectorBaseObject* v = VectorClass::createVector(x.top, x.top->apiClasses()->get(uint32_t(kClass_ContentElement)),
                                                  uint32_t(items.size()));
  for (uint32_t k = 0; k < items.size(); ++k) v->convertAndStore(k, items[k]);
  return objectToValue(v);
}

// Reads the elements; the outermost group holds them all.
ScriptValue treeOf(Script& x, fuzz::FuzzInput& in, std::vector<ScriptValue>* texts, Kept& keep) {
  std::vector<Group> stack(1);
  ScriptValue mirror = keep(x.make(kClass_EventDispatcher));
  for (int32_t count = 0; in.restSize() > 0 && count < 64; ++count) {
    uint8_t kind = in.byte();
    switch (kind & 3) {
      case 0: {
        ScriptValue format = (kind & 0x80) ? kNullValue : formatOf(x, in.byte());
        size_t length = in.byte();
        std::vector<char16_t> units;
        for (size_t k = 0; k < length && in.restSize() >= 2; ++k) {
          uint8_t lo = in.byte(), hi = in.byte();
          units.push_back(char16_t(lo | hi << 8));
        }
        ScriptValue text = stringToValue(x.core->internUtf16Chars(units.data(), int32_t(units.size())));
        ScriptValue e = keep(x.make(kClass_TextElement, {text, format, (kind & 0x40) ? mirror : kNullValue,
                                                         x.s(kRotations[(kind >> 2) & 3])}));
        texts->push_back(e);
        stack.back().children.push_back(e);
        break;
      }
      case 1:
        if (stack.size() < 8) stack.push_back({{}, kRotations[(kind >> 2) & 3]});
        break;
      case 2:
        if (stack.size() > 1) {
          ScriptValue g = keep(x.make(kClass_GroupElement, {vectorOf(x, stack.back().children), kNullValue,
                                                            kNullValue, x.s(stack.back().rotation)}));
          stack.pop_back();
          stack.back().children.push_back(g);
        }
        break;
      default: {
        ScriptValue shape = x.make(kClass_Shape);
        ScriptValue g = keep(x.make(kClass_GraphicElement, {shape, x.n(kind >> 4), x.n(kind >> 3), formatOf(x, kind),
                                                            (kind & 0x40) ? mirror : kNullValue,
                                                            x.s(kRotations[(kind >> 2) & 3])}));
        stack.back().children.push_back(g);
        break;
      }
    }
  }
  while (stack.size() > 1) {
    ScriptValue g = keep(x.make(kClass_GroupElement, {vectorOf(x, stack.back().children), kNullValue, kNullValue,
                                                      x.s(stack.back().rotation)}));
    stack.pop_back();
    stack.back().children.push_back(g);
  }
  return x.make(kClass_GroupElement, {vectorOf(x, stack.back().children)});
}

// Every line from the first; each covers text of the block, its atoms inside it.
void layOut(Script& x, ScriptValue block, double width, bool fit) {
  ScriptValue content = x.get(block, "content");
  int32_t total = valueToString(x.core, x.get(content, "rawText"))->length();
  ScriptValue previous = kNullValue;
  int32_t covered = 0;
  for (int32_t lines = 0; lines < 2000; ++lines) {
    ScriptValue line = x.call(block, "createTextLine", {previous, x.n(width), x.n(0), booleanToValue(fit)});
    if (isNullValue(line)) break;
    int32_t begin = x.integer(x.get(line, "textBlockBeginIndex"));
    int32_t length = x.integer(x.get(line, "rawTextLength"));
    check(begin == covered && length > 0);
    covered += length;
    int32_t atoms = x.integer(x.get(line, "atomCount"));
    for (int32_t a = 0; a < atoms; ++a) {
      int32_t b = x.integer(x.call(line, "getAtomTextBlockBeginIndex", {intToValue(a)}));
      int32_t e = x.integer(x.call(line, "getAtomTextBlockEndIndex", {intToValue(a)}));
      check(b >= begin && e <= begin + length && b <= e);
      ScriptValue bounds = x.call(line, "getAtomBounds", {intToValue(a)});
      check(std::isfinite(valueToNumber(x.get(bounds, "x"))) && valueToNumber(x.get(bounds, "width")) >= 0);
    }
    if (lines == 0) {
      // Glyph images and device text at the small scale (even widths), outlines at the large one.
      const double scale = (int32_t(width) & 1) != 0 ? 6 : 1;
      ScriptValue bitmap = x.make(kClass_BitmapData, {intToValue(32), intToValue(32), kTrueValue, intToValue(0)});
      x.call(bitmap, "draw", {line, x.make(kClass_Matrix, {x.n(scale), x.n(0), x.n(0), x.n(scale), x.n(2), x.n(20)})});
      // A mouse move over the line reaches the mirrors of its regions.
      x.call(line, "dispatchEvent", {x.make(kClass_MouseEvent, {x.s("mouseMove"), kTrueValue, kFalseValue,
                                                                x.n(width / 3), x.n(-4)})});
    }
    check(!isNullValue(x.call(line, "dump")));
    previous = line;
  }
  check(covered <= total);
  check(!isNullValue(x.call(block, "dump")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  const uint8_t widthByte = in.byte();
  const double width = widthByte == 0 ? 1000000 : widthByte;
  test::inPlayer(w.world.player(), [&] {
    Player& player = w.world.player();
    CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
    Script x{w.core, w.top};
    guardScript(
        w.core, kTryFrameNative,
        [&] {
          std::vector<ScriptValue> texts;
          Kept keep;
          ScriptValue content = treeOf(x, in, &texts, keep);
          ScriptValue justifier =
              (mode & 3) == 2 ? x.make(kClass_EastAsianJustifier, {x.s("ja")})
                              : x.make(kClass_SpaceJustifier, {x.s("en"), x.s((mode & 3) == 1 ? "allButLast"
                                                                                             : "unjustified")});
          ScriptValue block = x.make(kClass_TextBlock, {content, kNullValue, justifier, x.s(kRotations[mode >> 6]), x.s("roman"),
                                                        intToValue((mode & 8) ? 1 : 0)});
          layOut(x, block, width, (mode & 4) != 0);
          if ((mode & 0x10) != 0) {
            ScriptValue first = x.get(block, "firstLine");
            if (!isNullValue(first))
              x.call(block, "recreateTextLine", {first, kNullValue, x.n(width / 2), x.n(0), booleanToValue(true)});
          }
          if ((mode & 0x20) != 0 && !texts.empty()) {
            x.call(texts.front(), "replaceText", {intToValue(0), intToValue(0), x.s("edit ")});
            layOut(x, block, width, (mode & 4) != 0);
          }
        },
        [](ThrownValue*) {});
  });
  return 0;
}
