#include "display/api/WebViewPlatform.h"

// Only with the API block's event class; alone in its unit, since the rest of the renderer needs neither the
// display nor the player library.
#if __has_include("apilib/WebViewDrawEvent.h")

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "apilib/BitmapData.h"
#include "apilib/WebViewDrawEvent.h"
#include "apilib_classes.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "player/PlayerToplevel.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace qz::gl {

namespace {

ClassClosure* apiClass(PlayerToplevel* top, int32_t index) {
  ClassTable* classes = top ? top->apiClasses() : nullptr;
  return classes ? classes->get(static_cast<uint32_t>(index)) : nullptr;
}

ScriptValue construct(ClassClosure* cls, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[8] = {objectToValue(cls)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return cls->construct(argc, argv);
}

bool isInstance(PlayerToplevel* top, int32_t index, ScriptValue v) {
  ClassClosure* cls = apiClass(top, index);
  return cls && cls->isType(v);
}

}  // namespace

DisplayContext* WebViewPlatform::ownerDisplayContext() const {
  WebViewOwner* o = owner();
  return o ? o->displayContext() : nullptr;
}

void WebViewPlatform::setViewPort(const SRECT& port) {
  viewPort_ = port;
  applyViewPort(viewPort_);
}

template <class Fill>
void WebViewPlatform::dispatchDrawn(Fill&& fill) {
  WebViewOwner* o = owner();
  events::EventDispatcherObject* target = o ? o->eventDispatcher() : nullptr;
  if (!target) return;
  String* type = target->core()->internLatin1Chars("webViewDrawComplete");
  target->dispatchClassEventFinished(
      events::EventClassId::WebViewDrawEvent, type, false, false, {},
      [](events::EventObject* event, void* context) { (*static_cast<Fill*>(context))(event); }, &fill);
}

void WebViewPlatform::completeDrawToBitmap(BitmapDataObject* bitmap) {
  if (!drawInto(bitmap)) return;
  dispatchDrawn([&](events::EventObject* event) { abc_apilib::WebViewDrawEvent_::set_bitmapData(event, bitmap); });
}

void WebViewPlatform::completeDrawEncoded(ScriptValue options) {
  WebViewOwner* o = owner();
  events::EventDispatcherObject* target = o ? o->eventDispatcher() : nullptr;
  if (!target) return;
  auto* top = dynamic_cast<PlayerToplevel*>(target->toplevel());
  ClassClosure* bitmapClass = apiClass(top, abc_apilib::kClass_BitmapData);
  ClassClosure* rectangleClass = apiClass(top, abc_apilib::kClass_Rectangle);
  if (!bitmapClass || !rectangleClass) return;
  VmCore* vm = target->core();
  // A side beyond 32 bits stays beyond any bitmap's (the difference of two edges may not fit).
  auto side = [](int32_t from, int32_t to) {
    return int32_t(std::clamp<int64_t>(int64_t(to) - from, INT32_MIN, INT32_MAX));
  };
  const int32_t w = side(viewPort_.xmin, viewPort_.xmax), h = side(viewPort_.ymin, viewPort_.ymax);
  // Which field the bytes go to; other options are not encoded at all, since
  // nothing would carry their bytes.
  const bool png = isInstance(top, abc_apilib::kClass_PNGEncoderOptions, options);
  const bool jpeg = !png && isInstance(top, abc_apilib::kClass_JPEGEncoderOptions, options);
  bool drawn = false;
  ByteArrayObject* bytes = nullptr;
  // 1. A bitmap of the view port's size, drawn. An empty or oversized view
  //    port makes no bitmap: an error of the host's call, not of a script.
  // 2. Encoded over the rectangle the bitmap covers, so the picture always
  //    has the view port's size.
  guardScript(
      vm, kTryFrameNative,
      [&] {
        ScriptValue made = construct(bitmapClass, {intToValue(w), intToValue(h), kFalseValue});
        auto* bitmap = static_cast<BitmapDataObject*>(valueObject(made));
        if (!drawInto(bitmap)) return;
        if (png || jpeg) {
          ScriptValue rect = construct(rectangleClass, {intToValue(0), intToValue(0), intToValue(w), intToValue(h)});
          bytes = abc_apilib::as::BitmapData(bitmap).encode(valueObject(rect), options, nullptr);
        }
        drawn = true;
      },
      [&](ThrownValue* thrown) { events::EventHost::of(vm)->listenerThrew(target, thrown); });
  if (!drawn) return;
  dispatchDrawn([&](events::EventObject* event) {
    if (png) abc_apilib::WebViewDrawEvent_::set_pngImage(event, bytes);
    if (jpeg) abc_apilib::WebViewDrawEvent_::set_jpegImage(event, bytes);
  });
}

void DeferredCallback::fire() {
  if (callback_) callback_(userData_);
}

}  // namespace qz::gl

#endif  // the API block
