#pragma once
// A player whose movie and stage are a main stage over a test SWF, with the
// script calls the display class tests make on its objects.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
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

// A view over a buffer that goes full screen when asked (and stays the
// buffer's size). `onChange`, when set, runs before the view returns, as a
// host's notice of the change does.
class FullScreenBufferView : public BufferStageView {
 public:
  using BufferStageView::BufferStageView;
  bool isFullScreen() override { return fullScreen_; }
  bool setFullScreen(bool on, bool interactive) override {
    fullScreen_ = on;
    if (onChange) onChange(on, interactive);
    return true;
  }
  std::function<void(bool on, bool interactive)> onChange;

 private:
  bool fullScreen_ = false;
};

// A view over a buffer with an on-screen keyboard that content may show:
// it records each request, with the stage focus the request found.
class KeyboardBufferView : public BufferStageView {
 public:
  using BufferStageView::BufferStageView;
  bool softKeyboardAvailable() override { return available; }
  bool showSoftKeyboard(bool show) override {
    shows.push_back(show);
    focusAtShow = stage ? stage->focus() : nullptr;
    return answer;
  }
  void setSoftKeyboardType(int32_t type) override { types.push_back(type); }
  bool available = true, answer = true;
  std::vector<bool> shows;
  std::vector<int32_t> types;
  const DisplayNode* focusAtShow = nullptr;
  const MainStage* stage = nullptr;  ///< Whose focus a request finds.
};

// A player whose movie and stage are a main stage over `swf`, its root in
// a script domain of its own; classes can be bound before the first tick.
// Its script core is a debugger's unless `debugger` is false.
struct StageWorld {
  enum class View { Plain, FullScreen, Keyboard };
  explicit StageWorld(const test::SwfBuilder& swf, int32_t width = 120, int32_t height = 90, View kind = View::Plain,
                      const char* rootUrl = "app:/main.swf", bool debugger = true)
      : kW(width),
        kH(height),
        image(swf.bytes()),
        pixels(size_t(kW) * kH, 0),
        link(&world.player()),
        domain(world.player().collector()) {
    test::inPlayer(world.player(), [&] { world.player().ensureVmCore(debugger); });
    // The frame loop's script steps are the core's own.
    test::inPlayer(world.player(), [&] { world.player().setScriptHooks(test::vmCoreOf(world.player())); });
    const PresentBuffer buffer{pixels.data(), kW, kH, kW};
    std::unique_ptr<StageView> view;
    if (kind == View::FullScreen)
      view = std::make_unique<FullScreenBufferView>(buffer);
    else if (kind == View::Keyboard)
      view = std::make_unique<KeyboardBufferView>(buffer);
    else
      view = std::make_unique<BufferStageView>(buffer);
    StageView* made = view.get();
    stage = std::make_unique<MainStage>(world.player().collector(), &link, std::move(view));
    if (kind == View::Keyboard) {
      keyboard = static_cast<KeyboardBufferView*>(made);
      keyboard->stage = stage.get();
    }
    EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), kW, kH, rootUrl));
    stage->rootTimeline()->setDomainRecord(&domain);
    world.player().removeMovie(&world.movie);
    world.player().removeStage(&world.services);
    world.player().addMovie(stage.get());
    world.player().addStage(stage.get());
  }
  ~StageWorld() {
    world.player().removeStage(stage.get());
    world.player().removeMovie(stage.get());
    stage.reset();
  }
  KeyboardBufferView* keyboard = nullptr;  ///< The view, with View::Keyboard.
  PlayerVmCore* core() { return world.player().vmCore(); }
  // Binds `className` to character `id` (0: the root) before the first tick.
  void bind(uint16_t id, const char* className) {
    test::inPlayer(world.player(), [&] {
      SwfContent* movie = stage->rootTimeline();
      ScriptCharacter* c = id ? static_cast<ScriptCharacter*>(movie->findCharacter(id)) : nullptr;
      EXPECT_TRUE(core()->bindSymbolClass(movie, c, className)) << className;
    });
  }
  void tick() {
    world.start();
    world.run(1, 100);
  }
  PlayerToplevel* top() { return static_cast<PlayerToplevel*>(domain.toplevel()); }
  ScriptValue object(DisplayNode* n) {
    auto* o = n ? static_cast<ScriptObject*>(n->scriptObject()) : nullptr;
    return o ? objectToValue(o) : kNullObjectValue;
  }
  DisplayNode* child(DisplayNode* parent, int32_t depth) {
    for (DisplayNode* c = parent->firstChild(); c; c = c->nextSibling())
      if (c->depth() == depth) return c;
    return nullptr;
  }
  String* str(const char* t) { return core()->internLatin1Chars(t); }
  ScriptValue get(ScriptValue o, const char* name) { return top()->getPublicProperty(o, str(name)); }
  void set(ScriptValue o, const char* name, ScriptValue v) { top()->setPublicProperty(o, str(name), v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core()->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top()->callProperty(o, &m, argc, argv, top()->dispatchTableOf(o));
  }
  ScriptValue make(int32_t classIndex) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(classIndex));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }
  // An instance of the API class constructed with up to seven arguments.
  ScriptValue make(int32_t classIndex, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(classIndex));
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  // What `body` threw, if anything.
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    guardScript(core(), kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = describeThrown(core(), record->value()); });
    return t;
  }
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * kW + x]; }
  std::string className(ScriptValue o) {
    if (!isObjectValue(o) || isNullValue(o)) return "null";
    return test::textOf(valueObject(o)->traits()->name());
  }
  // An Array whose push hears every event of `types` at `o`.
  ScriptValue listen(ScriptValue o, std::initializer_list<const char*> types) {
    ClassClosure* c = top()->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue log = c->construct(0, argv);
    ScriptValue push = pushOf(log);
    for (const char* t : types) call(o, "addEventListener", {stringToValue(str(t)), push});
    return log;
  }
  // The log's push method, bound to it.
  ScriptValue pushOf(ScriptValue log) {
    Namespace* as3 = core()->uniqueNamespace(core()->makeNamespace(str("urn:ombrix:AS3"), 0, 0));
    Multiname m(as3, str("push"));
    return top()->getProperty(log, &m, top()->dispatchTableOf(log));
  }
  // The type of each event heard (with ":" and the related object's name
  // for focus events), then forgotten.
  std::string heard(ScriptValue log) {
    std::string out;
    int32_t n = valueToInt32(get(log, "length"));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue e = top()->getPublicProperty(log, core()->internUintString(uint32_t(i)));
      std::string type = test::textOf(valueToString(core(), get(e, "type")));
      out += (i ? " " : "") + type;
      if (type.rfind("focus", 0) != 0) continue;
      ScriptValue related = get(e, "relatedObject");
      out += ":" + (isNullValue(related) ? std::string("null") : test::textOf(valueToString(core(), get(related, "name"))));
    }
    set(log, "length", intToValue(0));
    return out;
  }

  const int32_t kW, kH;  ///< The view, pixels.
  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  ScriptDomainRecord domain;
  std::unique_ptr<MainStage> stage;
};


}  // namespace qz::test
