#pragma once
// A player whose main stage plays an older movie: a root holding the
// sprites "pad" (at 0, 0) and "other" (at 30, 20), both empty, over a pale
// background. The display classes' dispatchers are called as the player
// calls them, with a clip's target value as `this`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyStageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"

namespace qz::legacytest {

using legacy::LegacyObject;
using legacy::LegacyValue;

constexpr int32_t kRigW = 120, kRigH = 90;

/// What a test adds to the movie's first frame (a library, say).
using RigTags = std::function<void(test::SwfBuilder&)>;

inline test::SwfBuilder rigMovie(uint8_t version, const RigTags& extra = {}) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kRigW * 20, 0, kRigH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({240, 240, 224});
  if (extra) extra(swf);
  swf::TagStream empty;
  empty.showFrame();
  swf.tags.defineSprite(2, 1, empty);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .name = "pad"});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = swf::Matrix::translate(600, 400), .name = "other"});
  swf.tags.showFrame();
  return swf;
}

// Stand-ins of content's geometry classes (content defines them in its
// own script, which this system does not run): each constructor keeps its
// arguments under their member names.
template <int kClass>
void rigGeometryConstructor(legacy::LegacyNativeCall* call) {
  static const std::vector<std::vector<const char*>> kMembers = {
      {"x", "y", "width", "height"}, {"x", "y"}, {"a", "b", "c", "d", "tx", "ty"}};
  legacy::LegacyObject* self = legacy::legacyObjectOf(call->thisValue);
  if (!self) return;
  const auto& names = kMembers[size_t(kClass)];
  for (size_t i = 0; i < names.size() && int32_t(i) < call->argc; ++i)
    self->setMemberByCString(names[i], call->args[i]);
}

struct LegacyDisplayRig : LegacyStageWorld {
  explicit LegacyDisplayRig(uint8_t version = 8, const RigTags& extra = {}, const char* url = "file:///rig.swf")
      : LegacyStageWorld(rigMovie(version, extra).bytes(), kRigW, kRigH, url) {
    rt->setRootVersion(version);
  }
  SwfContent* root() const { return stage->rootTimeline(); }
  LegacyObject* rootObject() const { return rt->movieObject(root()); }
  LegacyObject* clip(const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    if (!rt->getMemberByCString(rootObject(), name, &v)) return nullptr;
    return rt->objectOfValue(v);
  }
  DisplayNode* node(const char* name) {
    LegacyObject* o = clip(name);
    return o ? LegacyClipDisplay::nodeOf(o->movie()) : nullptr;
  }
  // One dispatcher call as the player makes it: from the root movie.
  LegacyValue call(int32_t classId, uint32_t index, LegacyValue self, std::vector<LegacyValue> args = {},
                   bool construct = false, LegacyValue* thisOut = nullptr) {
    legacy::LegacyNativeCall c;
    c.runtime = rt;
    c.callingMovie = root();
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = construct;
    c.thisValue = self;
    c.index = index;
    legacy::legacyNativeDispatcher(classId)(&c);
    if (thisOut) *thisOut = c.thisValue;
    return c.result;
  }
  // A new object made by a class's constructor: undefined when it refused.
  LegacyValue make(int32_t classId, std::vector<LegacyValue> args, uint32_t index = 0) {
    LegacyObject* o = rt->newObject();
    keep.emplace_back(o);
    LegacyValue self = rt->fromObject(o);
    call(classId, index, self, std::move(args), true, &self);
    return self;
  }
  LegacyValue num(double d) { return rt->number(d); }
  LegacyValue str(const char* s) { return rt->string(s); }
  LegacyValue array(std::vector<LegacyValue> values) {
    LegacyObject* a = rt->newArray();
    keep.emplace_back(a);
    for (LegacyValue v : values) a->appendElement(v);
    return rt->fromObject(a);
  }
  LegacyValue numbers(std::vector<double> values) {
    std::vector<LegacyValue> v;
    for (double d : values) v.push_back(num(d));
    return array(v);
  }
  LegacyValue object(std::vector<std::pair<const char*, LegacyValue>> members) {
    LegacyObject* o = rt->newObject();
    keep.emplace_back(o);
    for (const auto& [name, value] : members) o->setMemberByCString(name, value);
    return rt->fromObject(o);
  }
  // Content's "pryle.geom" classes: Rectangle, Point and Matrix as
  // stand-ins, ColorTransform as the native class content builds it from.
  void installGeometryClasses() {
    LegacyObject* pryle = rt->newObject();
    LegacyObject* geom = rt->newObject();
    auto add = [&](const char* name, legacy::LegacyNativeDispatcher ctor) {
      LegacyObject* cls = rt->newObject();
      cls->setNativeFunction(ctor);
      LegacyObject* proto = rt->newObject();
      cls->setMemberByCString("prototype", rt->fromObject(proto));
      geom->setMemberByCString(name, rt->fromObject(cls));
    };
    add("Rectangle", &rigGeometryConstructor<0>);
    add("Point", &rigGeometryConstructor<1>);
    add("Matrix", &rigGeometryConstructor<2>);
    LegacyValue ct = legacy::kLegacyUndefined;
    legacy::makeLegacyNativeFunction(*rt, LegacyDisplayClass::kColorTransform, 0, true, &ct);
    geom->setMemberByCString("ColorTransform", ct);
    pryle->setMemberByCString("geom", rt->fromObject(geom));
    rt->global()->setMemberByCString("pryle", rt->fromObject(pryle));
  }
  // Renders one frame into `pixels`.
  void frame() {
    if (!started) world.start();
    started = true;
    world.run(1, 100);
  }
  double number(LegacyValue v) { return rt->toNumber(v); }
  std::string text(LegacyValue v) { return rt->toText(v); }

  std::vector<legacy::LegacyObjectRef> keep;
  bool started = false;
};

}  // namespace qz::legacytest
