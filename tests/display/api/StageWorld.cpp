/*
 * Builds a player around a real main stage that draws into memory, and gives tests short ways to
 * run it and to work with its script objects. The constructor makes the script core, picks a view,
 * opens the SWF bytes as the root and puts this stage in the player in place of the world's own.
 * Tests then advance it with tick() and read, set, call or make script values through the
 * top-level object. listen() and heard() form a pair that records events in a script array. The
 * constructor and bind() enter the player themselves, while the other script helpers expect the
 * caller to have done so.
 */
#include "StageWorld.h"

#include <gtest/gtest.h>

#include "display/api/DisplayObject.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/TryFrame.h"

namespace qz::test {

// The state is stored before the callback runs, so a callback that asks the view sees the new
// value. The callback is optional, and the change is always accepted.
bool FullScreenBufferView::setFullScreen(bool on, bool interactive) {
  fullScreen_ = on;
  if (onChange) onChange(on, interactive);
  return true;
}

// Notes which object had the focus at the moment of the request, since it may change afterwards.
// The stage is null until StageWorld links it, and the focus is then recorded as null.
bool KeyboardBufferView::showSoftKeyboard(bool show) {
  shows.push_back(show);
  focusAtShow = stage ? stage->focus() : nullptr;
  return answer;
}

namespace {
// A CPU screen whose renderer offers two stage video planes.
class TwoPlaneView final : public BufferStageView {
 public:
  // A copy of the buffer description is kept here because createSurface needs it again for the
  // screen it makes.
  TwoPlaneView(PresentBuffer buffer) : BufferStageView(buffer), buffer_(buffer) {}
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext* context, int32_t type, int32_t, SurfaceSize size,
                                                SurfaceSize) override {
    struct Screen final : SoftwareScreenSurface {
      using SoftwareScreenSurface::SoftwareScreenSurface;
      int32_t stageVideoPlaneCount() override { return 2; }
    };
    // Only surfaces of type 0 are provided. Other types get null, the answer for a surface this
    // view does not have.
    if (type != 0) return nullptr;
    return std::make_unique<Screen>(context, size, buffer_, 2);
  }

 private:
  PresentBuffer buffer_;
};
}  // namespace

StageWorld::StageWorld(const test::SwfBuilder& swf, int32_t width, int32_t height, View kind, const char* rootUrl,
                       bool debugger)
    : kW(width),
      kH(height),
      image(swf.bytes()),
      pixels(size_t(kW) * kH, 0),
      link(&world.player()),
      domain(world.player().collector()) {
  // The core has to exist before the next step, which fetches it from the player to install it as
  // the script hooks.
  test::inPlayer(world.player(), [&] { world.player().ensureVmCore(debugger); });
  // The frame loop's script steps are the core's own.
  test::inPlayer(world.player(), [&] { world.player().setScriptHooks(test::vmCoreOf(world.player())); });
  // The view draws straight into the pixels vector, so the vector must keep its size and outlive
  // the stage.
  const PresentBuffer buffer{pixels.data(), kW, kH, kW};
  std::unique_ptr<StageView> view;
  if (kind == View::FullScreen)
    view = std::make_unique<FullScreenBufferView>(buffer);
  else if (kind == View::Keyboard)
    view = std::make_unique<KeyboardBufferView>(buffer);
  else if (kind == View::TwoVideoPlanes)
    view = std::make_unique<TwoPlaneView>(buffer);
  else
    view = std::make_unique<BufferStageView>(buffer);
  // The stage takes ownership of the view below, so the plain pointer is saved first. The keyboard
  // case needs it to reach the view again, and the cast there is right because the same kind chose
  // the class.
  StageView* made = view.get();
  stage = std::make_unique<MainStage>(world.player().collector(), &link, std::move(view));
  if (kind == View::Keyboard) {
    keyboard = static_cast<KeyboardBufferView*>(made);
    keyboard->stage = stage.get();
  }
  // An ASSERT cannot be used in a constructor, so a root that fails to open is reported and the
  // setup goes on.
  EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), kW, kH, rootUrl));
  stage->rootTimeline()->setDomainRecord(&domain);
  // The world's own movie and services are taken out first, so that the player runs this stage
  // alone and not both.
  world.player().removeMovie(&world.movie);
  world.player().removeStage(&world.services);
  world.player().addMovie(stage.get());
  world.player().addStage(stage.get());
}

StageWorld::~StageWorld() {
  // The player was given plain pointers to the stage, so they are removed before the stage is
  // destroyed.
  world.player().removeStage(stage.get());
  world.player().removeMovie(stage.get());
  stage.reset();
}

PlayerVmCore* StageWorld::core() { return world.player().vmCore(); }

// An id of 0 passes no character, which in SWF symbol tables stands for the main timeline. The
// binding runs with the player entered, so tests can call this from outside.
void StageWorld::bind(uint16_t id, const char* className) {
  test::inPlayer(world.player(), [&] {
    SwfContent* movie = stage->rootTimeline();
    ScriptCharacter* c = id ? static_cast<ScriptCharacter*>(movie->findCharacter(id)) : nullptr;
    EXPECT_TRUE(core()->bindSymbolClass(movie, c, className)) << className;
  });
}

void StageWorld::tick() {
  world.start();
  world.run(1, 100);
}

// A null node and a node without a script object both give script null, so callers need no check
// of their own.
ScriptValue StageWorld::object(DisplayNode* n) {
  auto* o = n ? static_cast<ScriptObject*>(n->scriptObject()) : nullptr;
  return o ? objectToValue(o) : kNullObjectValue;
}

// Looks at direct children only and answers null when none has that depth.
DisplayNode* StageWorld::child(DisplayNode* parent, int32_t depth) {
  for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling())
    if (c->depth() == depth) return c;
  return nullptr;
}

String* StageWorld::str(const char* t) { return core()->internLatin1Chars(t); }

ScriptValue StageWorld::get(ScriptValue o, const char* name) { return top()->getPublicProperty(o, str(name)); }

void StageWorld::set(ScriptValue o, const char* name, ScriptValue v) { top()->setPublicProperty(o, str(name), v); }

// Slot 0 is the receiver and argc leaves it out, so the eight slots hold at most seven arguments.
// The same layout is used by make() below.
ScriptValue StageWorld::call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args) {
  Multiname m(core()->publicNamespaceForCurrentApi(), str(name));
  ScriptValue argv[8] = {o};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return top()->callProperty(o, &m, argc, argv, top()->dispatchTableOf(o));
}

ScriptValue StageWorld::make(int32_t classIndex) {
  ClassClosure* c = top()->apiClasses()->get(uint32_t(classIndex));
  ScriptValue argv[1] = {objectToValue(c)};
  return c->construct(0, argv);
}

ScriptValue StageWorld::make(int32_t classIndex, std::initializer_list<ScriptValue> args) {
  ClassClosure* c = top()->apiClasses()->get(uint32_t(classIndex));
  ScriptValue argv[8] = {objectToValue(c)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return c->construct(argc, argv);
}

// Runs the body under a script guard and describes what it threw. Statements after the throw are
// not run, and when nothing is thrown the result keeps its default values.
Thrown StageWorld::thrown(const std::function<void()>& body) {
  Thrown t;
  guardScript(core(), kTryFrameNative, [&] { body(); },
              [&](ThrownValue* record) { t = describeThrown(core(), record->value()); });
  return t;
}

// Numbers, booleans and other values that are not objects also give "null", not just null itself.
std::string StageWorld::className(ScriptValue o) {
  if (!isObjectValue(o) || isNullValue(o)) return "null";
  return test::textOf(valueObject(o)->traits()->name());
}

// The array's own push method is the listener, so each event object is appended to the log in the
// order of arrival, with no native callback involved.
ScriptValue StageWorld::listen(ScriptValue o, std::initializer_list<const char*> types) {
  ClassClosure* c = top()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(c)};
  ScriptValue log = c->construct(0, argv);
  ScriptValue push = pushOf(log);
  for (const char* t : types) call(o, "addEventListener", {stringToValue(str(t)), push});
  return log;
}

// push is looked up in the AS3 namespace, which get() cannot do because it reads public names.
// Read from an instance, the method comes bound to it, so it appends to this log.
ScriptValue StageWorld::pushOf(ScriptValue log) {
  Namespace* as3 = core()->uniqueNamespace(core()->makeNamespace(str("urn:ombrix:AS3"), 0, 0));
  Multiname m(as3, str("push"));
  return top()->getProperty(log, &m, top()->dispatchTableOf(log));
}

// Gives the types joined by spaces and then empties the log, so the next call tells only what came
// later. Focus events also name the related object: a focusIn with none reads "focusIn:null",
// while other types stand alone.
std::string StageWorld::heard(ScriptValue log) {
  std::string out;
  int32_t n = valueToInt32(get(log, "length"));
  for (int32_t i = 0; i < n; ++i) {
    ScriptValue e = top()->getPublicProperty(log, core()->internUintString(uint32_t(i)));
    std::string type = test::textOf(valueToString(core(), get(e, "type")));
    out += (i ? " " : "") + type;
    // The search is fixed at position 0, which makes it a prefix test. Other events skip the rest
    // because relatedObject is read for focus events only.
    if (type.rfind("focus", 0) != 0) continue;
    ScriptValue related = get(e, "relatedObject");
    out += ":" + (isNullValue(related) ? std::string("null") : test::textOf(valueToString(core(), get(related, "name"))));
  }
  set(log, "length", intToValue(0));
  return out;
}

}  // namespace qz::test
