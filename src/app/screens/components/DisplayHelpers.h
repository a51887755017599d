#pragma once
// Small helpers of the screens' compiled bodies for the API library's display objects, which reach the bodies as
// plain pointers: a value for late-bound access, new pictures of asset classes, new sprites.

#include "display/api/DisplayObject.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app::display {

/// A display object of the API library as a value; null stays null.
inline ScriptValue shown(DisplayObject* o) { return o ? objectToValue(static_cast<ScriptObject*>(o)) : kNullObjectValue; }

inline DisplayObject* asDisplay(ScriptValue v) {
  return isObjectValue(v) ? static_cast<DisplayObject*>(valueObject(v)) : nullptr;
}

/// A new object of an asset class (a picture that already carries its pixels); may run script code.
template <class Cx>
DisplayObject* newPicture(Cx& cx, ClassClosure* cls) {
  return asDisplay(cx.construct(objectToValue(cls)));
}

/// The same, smoothed.
template <class Cx>
DisplayObject* smoothPicture(Cx& cx, ClassClosure* cls) {
  DisplayObject* picture = newPicture(cx, cls);
  cx.set(shown(picture), "smoothing"_name, true);
  return picture;
}

}  // namespace qz::abc_app::display
