/*
 * Converts script values into message items on the sending side and back into values on the
 * receiving side. Simple values are stored directly, byte arrays and shared cores have their own
 * items, and the rest goes through AMF3 bytes. Shared cores are handled by hook pairs that other
 * layers register, and a fixed pair of dispatchers tries those in order of registration.
 */
#include "vm/isolate/MessageItem.h"

#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/isolate/SharedByteArray.h"
#include "vm/core/ValueConversions.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {
// Each layer that defines script classes of shared cores adds its pair
// (the builtin Mutex and Condition, the player's Worker and MessageChannel).
// Filled at start-up, before any isolate runs; read-only afterwards.
constexpr int kMaxHookSets = 4;
// The array and its counter are constant-initialised, so registrations made from other files'
// static initialisers work in whatever order those run.
MessageItemHooks gHookSets[kMaxHookSets];
int gHookSetCount = 0;

// A null value means the layer does not serve this kind, so the search goes on; the first real
// object ends it.
ScriptValue objectForCoreHooked(Toplevel* toplevel, MessageItem::Kind kind, AtomicRefCounted* core) {
  for (int i = 0; i < gHookSetCount; ++i) {
    if (!gHookSets[i].objectForCore) continue;
    ScriptValue v = gHookSets[i].objectForCore(toplevel, kind, core);
    if (!isNullValue(v)) return v;
  }
  return kNullObjectValue;
}

AtomicRefCounted* coreOfObjectHooked(Toplevel* toplevel, ScriptValue value, MessageItem::Kind* kind) {
  for (int i = 0; i < gHookSetCount; ++i) {
    if (!gHookSets[i].coreOfObject) continue;
    AtomicRefCounted* core = gHookSets[i].coreOfObject(toplevel, value, kind);
    // A changed kind ends the search even without a core: the layer recognised the object, and
    // makeBaseMessageItem then sends it as null. The caller must therefore pass the kind in as
    // Serialized.
    if (core || *kind != MessageItem::Kind::Serialized) return core;
  }
  return nullptr;
}

MessageItemHooks& hooks() {
  static MessageItemHooks h{&objectForCoreHooked, &coreOfObjectHooked};
  return h;
}
}  // namespace

// A pair is recognised by both function pointers, so registering it again takes no second slot.
void setMessageItemHooks(const MessageItemHooks& h) {
  for (int i = 0; i < gHookSetCount; ++i) {
    if (gHookSets[i].objectForCore == h.objectForCore && gHookSets[i].coreOfObject == h.coreOfObject) return;
  }
  if (gHookSetCount < kMaxHookSets) gHookSets[gHookSetCount++] = h;
}

const MessageItemHooks& messageItemHooks() { return hooks(); }

// An integer too wide for the int representation comes back as a double.
ScriptValue IntegerItem::toValue(Toplevel* toplevel) {
  if (fitsIntValue(value_)) return int53ToValue(value_);
  return doubleToValue(toplevel->core(), static_cast<double>(value_));
}

ScriptValue DoubleItem::toValue(Toplevel* toplevel) { return doubleToValue(toplevel->core(), value_); }

ScriptValue BooleanItem::toValue(Toplevel*) { return booleanToValue(value_); }

ScriptValue SerializedItem::toValue(Toplevel* toplevel) {
  ByteArrayCore bytes(toplevel);
  if (!bytes_.empty()) bytes.write(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  // Puts the reader at the first byte rather than behind the data just written.
  bytes.setPosition(0);
  return amf3ReadObjectWithEncoding(toplevel, 3, bytes);
}

// A null core arrives as null without asking the hooks.
ScriptValue CoreItem::toValue(Toplevel* toplevel) {
  if (!core_ || !hooks().objectForCore) return kNullObjectValue;
  return hooks().objectForCore(toplevel, kind(), core_.get());
}

std::unique_ptr<MessageItem> makeBaseMessageItem(Toplevel* toplevel, ScriptValue value) {
  switch (valueTag(value)) {
    case TAG_SPECIAL:
      return nullptr;  // undefined and floats make no item
    case TAG_INT:
      return std::make_unique<IntegerItem>(valueIntPayload(value));
    case TAG_DOUBLE:
      return std::make_unique<DoubleItem>(valueDouble(value));
    case TAG_BOOLEAN:
      return std::make_unique<BooleanItem>(valueBooleanPayload(value));
    default:
      break;
  }
  // Byte arrays and shared cores must be tried before the AMF3 path, which would otherwise
  // serialise them as ordinary values.
  if (ByteArrayObject* array = ByteArrayObject::ofValue(value)) return makeByteArrayItem(array);
  if (isObjectValue(value) && hooks().coreOfObject) {
    // Serialized serves as the mark for not recognised; if it is still there and no core came
    // back, the value is serialised below.
    MessageItem::Kind kind = MessageItem::Kind::Serialized;
    AtomicRefCounted* core = hooks().coreOfObject(toplevel, value, &kind);
    // A kind without a core (a Worker that stands for no isolate) travels as null.
    if (core || kind != MessageItem::Kind::Serialized) return std::make_unique<CoreItem>(kind, core);
  }
  ByteArrayCore bytes(toplevel);
  amf3WriteObjectWithEncoding(toplevel, 3, bytes, value);
  const uint8_t* data = bytes.bytes();
  // The bytes are copied because the local buffer dies on return, while the item goes on to
  // another isolate.
  return std::make_unique<SerializedItem>(std::vector<uint8_t>(data, data + bytes.length()));
}

}  // namespace qz
