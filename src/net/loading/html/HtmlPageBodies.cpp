// Compiled bodies of the HTML page's document class (html_page.decl). The API classes it uses sit above this floor,
// so they are reached late-bound.
#include "htmlpage/Main.h"
#include "htmlpage/content_html_2f69ae077af29fc16fa48c29b9baa924_1489884989.h"

namespace qz::abc_htmlpage {
using namespace as;

using PageBytes = content_html_2f69ae077af29fc16fa48c29b9baa924_1489884989;

// super();
void content_html_2f69ae077af29fc16fa48c29b9baa924_1489884989_ctor(PageBytes self, MethodEnv* env) {
  AotBody(env).constructSuper(self);
}

// stage.scaleMode = "noScale"; stage.align = "TL"; view = new StageWebView(); view.stage = stage; onResize(null);
// stage.addEventListener("resize", onResize); var page:ByteArray = new content_html$...();
// view.loadString(page.readUTFBytes(page.length));
void Main_ctor(Main self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  ScriptValue stage = cx.get(typedFieldValue(self), "stage"_name);
  cx.set(stage, "scaleMode"_name, "noScale"_str);
  cx.set(stage, "align"_name, "TL"_str);
  ScriptValue view = cx.construct(cx.lex("pryle.media::StageWebView"_name));
  self.view(view);
  cx.set(view, "stage"_name, stage);
  self.onResize(kNullValue);
  cx.call(stage, "addEventListener"_name, "resize"_str, cx.get(typedFieldValue(self), "onResize"_name));
  ScriptValue page = typedFieldValue(PageBytes::make(cx));
  ScriptValue length = cx.get(page, "length"_name);
  cx.call(view, "loadString"_name, cx.call(page, "readUTFBytes"_name, length));
}

// view.viewPort = new Rectangle(0, 0, stage.stageWidth, stage.stageHeight);
void Main_onResize(Main self, ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = cx.get(typedFieldValue(self), "stage"_name);
  ScriptValue width = cx.get(stage, "stageWidth"_name);
  ScriptValue height = cx.get(stage, "stageHeight"_name);
  cx.set(self.view(), "viewPort"_name, cx.construct(cx.lex("pryle.geom::Rectangle"_name), 0, 0, width, height));
}

}  // namespace qz::abc_htmlpage
