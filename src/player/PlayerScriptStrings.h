#pragma once
// The script strings every player makes once and keeps for its life:
// names the legacy layer looks up on every call.

#include <cstdint>

namespace qz {

// X(id, text), in the order the player makes them.
#define QZ_PLAYER_SCRIPT_STRINGS(X)                                                                        \
  X(Version, "$version") X(Prototype, "prototype") X(Proto, "__proto__") X(Null, "null")                  \
  X(Undefined, "undefined") X(Boolean, "boolean") X(String, "string") X(Object, "object")                 \
  X(MovieClip, "movieclip") X(Function, "function") X(Number, "number") X(False, "false") X(True, "true") \
  X(Callee, "callee") X(Caller, "caller") X(This, "this") X(Super, "super") X(ObjectClass, "Object")      \
  X(Constructor, "constructor") X(Arguments, "arguments") X(LegacyConstructor, "__constructor__")         \
  X(FunctionClass, "Function") X(Resolve, "__resolve") X(Length, "length") X(Scroll, "scroll")            \
  X(MaxScroll, "maxscroll") X(Global, "_global") X(Parent, "_parent") X(HitArea, "hitArea")               \
  X(Root, "_root") X(Listeners, "_listeners") X(DeleteStream, "deleteStream")                             \
  X(CloseStream, "closeStream") X(OnLoad, "onLoad") X(OnEnterFrame, "onEnterFrame")                       \
  X(OnUnload, "onUnload") X(OnMouseMove, "onMouseMove") X(OnMouseDown, "onMouseDown")                     \
  X(OnMouseUp, "onMouseUp") X(OnKeyDown, "onKeyDown") X(OnKeyUp, "onKeyUp") X(OnData, "onData")           \
  X(OnInitialize, "onInitialize") X(OnPress, "onPress") X(OnRelease, "onRelease")                         \
  X(OnReleaseOutside, "onReleaseOutside") X(OnRollOver, "onRollOver") X(OnRollOut, "onRollOut")           \
  X(OnDragOver, "onDragOver") X(OnDragOut, "onDragOut") X(OnConstruct, "onConstruct")                     \
  X(OnChanged, "onChanged") X(OnScroller, "onScroller") X(OnLoadStart, "onLoadStart")                     \
  X(OnLoadComplete, "onLoadComplete") X(OnLoadError, "onLoadError") X(OnLoadProgress, "onLoadProgress")   \
  X(OnLoadInit, "onLoadInit")

enum class ScriptStringId : uint8_t {
#define QZ_SCRIPT_STRING_ID(id, text) id,
  QZ_PLAYER_SCRIPT_STRINGS(QZ_SCRIPT_STRING_ID)
#undef QZ_SCRIPT_STRING_ID
      Count
};

inline constexpr int kScriptStringCount = static_cast<int>(ScriptStringId::Count);

/// The text of a pre-made script string.
const char* scriptStringText(ScriptStringId id);

}  // namespace qz
