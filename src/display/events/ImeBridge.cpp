#include "display/events/ImeBridge.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/EventHost.h"
#include "display/events/StageInput.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/abc/ClassTable.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/TryFrame.h"

namespace qz::ime {

namespace {

ImeOperationsLookup gLookup = nullptr;
InteractiveIme gBridge;

// Re-entry guards: a "textInput" listener that inserts or confirms text
// raises no second "textInput". Only the main player's thread, whose stage
// has the display context, reads or sets them.
bool gInserting = false;
bool gConfirming = false;

struct FlagScope {
  explicit FlagScope(bool& f) : flag(f) { flag = true; }
  ~FlagScope() { flag = false; }
  bool& flag;
};

// The input sink of the display context of the stage `self` is on, which
// keeps the client and the composition's state; null: every operation fails.
events::StageInput* contextOf(DisplayObject* self) {
  return self ? events::EventHost::of(self->core())->compositionInput(self) : nullptr;
}

// Calls into the client, by name, each under its own exception frame.
class ClientCalls {
 public:
  explicit ClientCalls(DisplayObject* self)
      : core_(self->core()), top_(static_cast<PlayerToplevel*>(self->toplevel())) {}

  VmCore* core() const { return core_; }
  PlayerToplevel* toplevel() const { return top_; }

  /// Runs `body`; false when script threw (the error goes no further).
  template <class Body>
  bool guarded(Body&& body) {
    bool ok = true;
    guardScript(core_, kTryFrameNative, std::forward<Body>(body), [&](ThrownValue*) { ok = false; });
    return ok;
  }
  ScriptValue call(ScriptObject* client, const char* name, std::initializer_list<ScriptValue> args) {
    ScriptValue object = objectToValue(client);
    Multiname m(core_->publicNamespaceForCurrentApi(), core_->internLatin1Chars(name));
    ScriptValue argv[8] = {object};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top_->callProperty(object, &m, argc, argv, top_->dispatchTableOf(object));
  }
  ScriptValue get(ScriptObject* client, const char* name) {
    return top_->getPublicProperty(objectToValue(client), core_->internLatin1Chars(name));
  }
  ScriptValue get(ScriptValue object, const char* name) {
    return top_->getPublicProperty(object, core_->internLatin1Chars(name));
  }
  String* string(std::u16string_view text) {
    return String::fromUtf16(core_, text.data(), int32_t(text.size()));
  }

 private:
  VmCore* core_;
  PlayerToplevel* top_;
};

// Obtaining a client (composition steps and the selection): none while a
// native text control composes; none registered, "imeStartComposition"
// asks the listeners for one.
struct Obtained {
  bool nativeInput = false;
  ScriptObject* client = nullptr;
};

Obtained obtainClient(DisplayObject* self, events::StageInput* in) {
  Obtained o;
  if (in->nativeTextInputActive()) {
    o.nativeInput = true;
    return o;
  }
  if (!in->imeClient()) {
    self->dispatchImeStartComposition();
    // The listeners may have taken the object off its stage.
    in = contextOf(self);
    if (!in) return o;
  }
  o.client = in->imeClient();
  return o;
}

// A pixel coordinate of a client's rectangle as an integer, rounded to
// nearest (ties to even) within the range the display list keeps.
int32_t rectCoordinate(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::nearbyint(std::clamp(v, -1073741823.0, 1073741823.0)));
}

}  // namespace

InteractiveIme& imeOperationsOf(DisplayObject* object) {
  if (gLookup && object) {
    if (InteractiveIme* own = gLookup(object)) return *own;
  }
  return gBridge;
}

void setImeOperationsLookup(ImeOperationsLookup lookup) { gLookup = lookup; }

bool InteractiveIme::imeInsertText(DisplayObject* self, std::u16string_view text) {
  if (!contextOf(self) || gInserting) return false;
  ClientCalls c(self);
  String* s = c.string(text);
  FlagScope scope(gInserting);
  bool dispatched = false;
  bool prevented = self->dispatchTextEvent(c.core()->internLatin1Chars("textInput"), true, true, s, &dispatched);
  return dispatched && prevented;
}

void InteractiveIme::imeUpdateComposition(DisplayObject* self, std::u16string_view text, int32_t selectionStart,
                                          int32_t selectionEnd) {
  events::StageInput* in = contextOf(self);
  if (!in) return;
  // 1. The client, asked for when there is none.
  Obtained o = obtainClient(self, in);
  if (o.nativeInput) return;
  in = contextOf(self);
  if (!in) return;
  if (!o.client) {
    in->endComposition(0);
    return;
  }
  ClientCalls c(self);
  // 2.-3. The text, and the clauses as attribute ranges (null without any).
  String* s = c.string(text);
  ScriptValue attributes = kNullObjectValue;
  const std::vector<events::StageInput::CompositionClause>& clauses = in->compositionClauses();
  if (!clauses.empty()) {
    auto* cls = c.toplevel()->apiClasses()->get(uint32_t(abc_apilib::kClass_CompositionAttributeRange));
    c.guarded([&] {
      VectorBaseObject* v = VectorClass::createVector(c.toplevel(), cls, uint32_t(clauses.size()));
      attributes = objectToValue(v);
      for (size_t i = 0; i < clauses.size(); ++i) {
        const events::StageInput::CompositionClause& k = clauses[i];
        // A range that cannot be made stays a null element.
        c.guarded([&] {
          ScriptValue argv[5] = {objectToValue(cls), doubleToValue(c.core(), k.relativeStart),
                                 doubleToValue(c.core(), k.relativeEnd), booleanToValue(k.selected != 0),
                                 booleanToValue(k.converted != 0)};
          v->setByIndex(uint32_t(i), cls->construct(4, argv));
        });
      }
    });
  }
  // 4. The client's step, busy while it runs (also when it throws).
  struct Busy {
    explicit Busy(events::StageInput* in) : in(in) { in->setImeBusy(true); }
    ~Busy() { in->setImeBusy(false); }
    events::StageInput* in;
  } busy(in);
  c.guarded([&] {
    c.call(o.client, "updateComposition", {stringToValue(s), attributes, intToValue(selectionStart), intToValue(selectionEnd)});
  });
}

void InteractiveIme::imeConfirmComposition(DisplayObject* self, std::u16string_view text, bool preserveSelection) {
  events::StageInput* in = contextOf(self);
  if (!in || gConfirming) return;
  if (ScriptObject* client = in->imeClient()) {
    ClientCalls c(self);
    String* s = c.string(text);
    bool confirmed = c.guarded([&] { c.call(client, "confirmComposition", {stringToValue(s), booleanToValue(preserveSelection)}); });
    if (confirmed) {
      FlagScope scope(gConfirming);
      bool dispatched = false;
      self->dispatchTextEvent(c.core()->internLatin1Chars("textInput"), true, true, s, &dispatched);
    }
    in = contextOf(self);
  }
  if (in) in->setImeClient(nullptr);
}

bool InteractiveIme::imeTextBounds(DisplayObject* self, int32_t start, int32_t end, SRECT* out) {
  events::StageInput* in = contextOf(self);
  ScriptObject* client = in ? in->imeClient() : nullptr;
  if (!client) return false;
  ClientCalls c(self);
  bool found = false;
  c.guarded([&] {
    ScriptValue r = c.call(client, "getTextBounds", {intToValue(start), intToValue(end)});
    if (!isObjectValue(r)) return;
    double x = valueToNumber(c.get(r, "x")), y = valueToNumber(c.get(r, "y"));
    double w = valueToNumber(c.get(r, "width")), h = valueToNumber(c.get(r, "height"));
    *out = SRECT{rectCoordinate(x), rectCoordinate(x + w), rectCoordinate(y), rectCoordinate(y + h)};
    found = true;
  });
  return found;
}

bool InteractiveIme::imeCompositionRange(DisplayObject* self, int32_t* start, int32_t* end) {
  *start = *end = -1;
  events::StageInput* in = contextOf(self);
  ScriptObject* client = in ? in->imeClient() : nullptr;
  if (!client) return false;
  ClientCalls c(self);
  int32_t s = -1, e = -1;
  if (!c.guarded([&] {
        s = valueToInt32(c.get(client, "compositionStartIndex"));
        e = valueToInt32(c.get(client, "compositionEndIndex"));
      })) {
    return false;
  }
  *start = s;
  *end = e;
  return s >= 0 && s < e;
}

bool InteractiveIme::imeVerticalLayout(DisplayObject* self) {
  events::StageInput* in = contextOf(self);
  ScriptObject* client = in ? in->imeClient() : nullptr;
  if (!client) return false;
  ClientCalls c(self);
  bool vertical = false;
  c.guarded([&] { vertical = c.get(client, "verticalTextLayout") != kFalseValue; });
  return vertical;
}

bool InteractiveIme::imeSelection(DisplayObject* self, int32_t* first, int32_t* last, bool* clientPresent) {
  *first = *last = -1;
  *clientPresent = false;
  events::StageInput* in = contextOf(self);
  if (!in) return false;
  Obtained o = obtainClient(self, in);
  if (!o.client) return false;
  *clientPresent = true;
  ClientCalls c(self);
  int32_t anchor = -1, active = -1;
  if (!c.guarded([&] {
        anchor = valueToInt32(c.get(o.client, "selectionAnchorIndex"));
        active = valueToInt32(c.get(o.client, "selectionActiveIndex"));
      })) {
    return false;
  }
  *first = std::min(anchor, active);
  *last = std::max(anchor, active);
  return *first >= 0 && *last >= *first;
}

void InteractiveIme::imeSelectRange(DisplayObject* self, int32_t anchor, int32_t active) {
  events::StageInput* in = contextOf(self);
  ScriptObject* client = in ? in->imeClient() : nullptr;
  if (!client) return;
  ClientCalls c(self);
  c.guarded([&] { c.call(client, "selectRange", {intToValue(anchor), intToValue(active)}); });
}

bool InteractiveIme::imeTextInRange(DisplayObject* self, int32_t start, int32_t end, std::u16string* out) {
  events::StageInput* in = contextOf(self);
  ScriptObject* client = in ? in->imeClient() : nullptr;
  if (!client) return false;
  out->clear();
  ClientCalls c(self);
  c.guarded([&] {
    ScriptValue r = c.call(client, "getTextInRange", {intToValue(start), intToValue(end)});
    if (!isStringValue(r)) return;
    Utf16StringCopy units(valueString(r));
    out->assign(units.units(), size_t(units.length()));
  });
  if (!out->empty()) return true;
  // Nothing to read: the client is let go, and the next step asks again.
  if ((in = contextOf(self))) in->setImeClient(nullptr);
  return false;
}

bool InteractiveIme::wantsImeComposition(DisplayObject* self) {
  return contextOf(self) && self->willTrigger(self->core()->internLatin1Chars("imeStartComposition"));
}

}  // namespace qz::ime
