// Compiled bodies of MyStats, the frame-rate and memory overlay.
#include "app/AppSettings.h"
#include "app/MyStats.h"
#include "app/StatsOverlay_script.h"

namespace qz::abc_app {
using namespace as;

void MyStats_ctor(MyStats self, MethodEnv* env) {
  AotBody cx(env);
  // 1. The Sprite; `mem` starts as NaN (its declared value).
  cx.constructSuper(self);
  // 2, 3. One line in the application's text format, red, size 15.
  ScriptValue text = cx.construct(cx.lex("pryle.text::TextField"_name));
  cx.set(text, "autoSize"_name, "left"_str);
  ScriptValue format = cx.get(AppSettingsClass::of(cx), "mTextFormat"_name);
  cx.set(format, "size"_name, 15);
  cx.set(format, "color"_name, uint32_t(0xCC0000));
  cx.set(text, "defaultTextFormat"_name, format);
  cx.set(self, "statsText"_name, text);
  // 4. The rest once on the stage.
  cx.call(self, "addEventListener"_name, "addedToStage"_str, cx.get(self, "init"_name), false, 0, true);
}

void MyStats_updateCoordinates(MyStats self, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "x"_name, x_);
  cx.set(self, "y"_name, y_);
}

void MyStats_init(MyStats self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "addChild"_name, cx.get(self, "statsText"_name));
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "update"_name), false, 0, false);
}

// Once a second (signed arithmetic: nothing before the runtime has run a second): the frames counted since the
// last refresh, and the private memory in megabytes with one decimal.
void MyStats_update(MyStats self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  self.timer(uint32_t(cx.toInt(cx.callValue(cx.lex("pryle.utils::getTimer"_name)))));
  if (int32_t(self.timer()) - 1000 > int32_t(self.timerPrev())) {
    self.timerPrev(self.timer());
    double bytes = cx.toNumber(cx.get(cx.lex("pryle.system::System"_name), "privateMemory"_name));
    self.mem(cx.toNumber(cx.call(cx.box(bytes * 9.54e-7), "toFixed"_name, 1)));
    if (self.mem() > self.memMax()) self.memMax(self.mem());
    cx.set(cx.get(self, "statsText"_name), "text"_name,
           cx.concat({double(self.fps()), " "_str, self.mem(), "/"_str, self.memMax()}));
    self.fps(0);
  }
  self.fps(self.fps() + 1);
}

}  // namespace qz::abc_app
