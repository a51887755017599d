#pragma once
// A player whose movie and stage are a main stage over a test SWF, with the
// script calls the display class tests make on its objects. The bodies are
// compiled once in the test player library: the headers they need
// stay out of every test file that includes this one.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "display/swf/PlayerSwfLink.h"
#include "player/PlayerToplevel.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "vm/core/ScriptValue.h"

namespace qz {
class DisplayNode;
class MainStage;
class PlayerVmCore;
class String;
}  // namespace qz

namespace qz::test {

class SwfBuilder;
struct Thrown;

// A view over a buffer that goes full screen when asked (and stays the
// buffer's size). `onChange`, when set, runs before the view returns, as a
// host's notice of the change does.
class FullScreenBufferView : public BufferStageView {
 public:
  using BufferStageView::BufferStageView;
  bool isFullScreen() override { return fullScreen_; }
  bool setFullScreen(bool on, bool interactive) override;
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
  bool showSoftKeyboard(bool show) override;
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
  /// TwoVideoPlanes: a CPU screen whose renderer offers two stage video planes.
  enum class View { Plain, FullScreen, Keyboard, TwoVideoPlanes };
  explicit StageWorld(const test::SwfBuilder& swf, int32_t width = 120, int32_t height = 90, View kind = View::Plain,
                      const char* rootUrl = "app:/main.swf", bool debugger = true);
  ~StageWorld();
  KeyboardBufferView* keyboard = nullptr;  ///< The view, with View::Keyboard.
  PlayerVmCore* core();
  // Binds `className` to character `id` (0: the root) before the first tick.
  void bind(uint16_t id, const char* className);
  void tick();
  PlayerToplevel* top() { return static_cast<PlayerToplevel*>(domain.toplevel()); }
  ScriptValue object(DisplayNode* n);
  DisplayNode* child(DisplayNode* parent, int32_t depth);
  String* str(const char* t);
  ScriptValue get(ScriptValue o, const char* name);
  void set(ScriptValue o, const char* name, ScriptValue v);
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {});
  ScriptValue make(int32_t classIndex);
  // An instance of the API class constructed with up to seven arguments.
  ScriptValue make(int32_t classIndex, std::initializer_list<ScriptValue> args);
  // What `body` threw, if anything.
  Thrown thrown(const std::function<void()>& body);
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * kW + x]; }
  std::string className(ScriptValue o);
  // An Array whose push hears every event of `types` at `o`.
  ScriptValue listen(ScriptValue o, std::initializer_list<const char*> types);
  // The log's push method, bound to it.
  ScriptValue pushOf(ScriptValue log);
  // The type of each event heard (with ":" and the related object's name
  // for focus events), then forgotten.
  std::string heard(ScriptValue log);

  const int32_t kW, kH;  ///< The view, pixels.
  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  ScriptDomainRecord domain;
  std::unique_ptr<MainStage> stage;
};

}  // namespace qz::test
