// The AS1/AS2 TextSnapshot class over the display list's snapshot record:
// the constructor from a clip value and the methods with their exact
// argument counts (end indices exclusive).
#include "display/text/LegacyTextSnapshot.h"

#include <mutex>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/text/TextSnapshot.h"
#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::display {

namespace lg = qz::legacy;

namespace {

// The record, held for the collector while the object lives.
struct Holder {
  explicit Holder(GC* gc, TextSnapshot* r) : record(gc, r) {}
  Rooted<TextSnapshot*> record;
};

// Runs when the object goes; the object owns the holder, so it is freed here and nowhere else.
void finalizeHolder(lg::LegacyObject* object, void* data) {
  auto* holder = static_cast<Holder*>(data);
  if (!holder) return;
  Player* player = object->runtime().player();
  // A closing player's nodes are not touched.
  if (TextSnapshot* r = holder->record.get()) r->release(player && player->isClosing());
  // Deleting the holder drops the root on the record, so it must come after the release, which
  // still uses the record.
  delete holder;
}

// Needs a node that is not null; a node without a parent is its own top.
DisplayNode* topOf(DisplayNode* n) {
  while (n->parent()) n = n->parent();
  return n;
}

lg::LegacyValue utf16Value(lg::LegacyRuntime& rt, const std::u16string& s) { return rt.string(lg::legacyUtf8Of(s)); }

lg::LegacyObject* runObject(lg::LegacyRuntime& rt, const StaticRunInfo& info) {
  lg::LegacyObject* o = rt.newObject();
  o->setMemberByCString("indexInRun", rt.integer(info.index));
  o->setMemberByCString("selected", lg::legacyBooleanWord(info.selected));
  o->setMemberByCString("font", rt.string(info.font));
  // A colour with its top byte set, such as 0xFF0000FF (4278190335), exceeds a signed 32-bit
  // integer, while a double holds it exactly.
  o->setMemberByCString("color", rt.number(double(info.color)));
  o->setMemberByCString("height", rt.number(info.height));
  // The names follow the order of the matrix array, since both are read with the same index.
  static const char* const kMatrix[6] = {"matrix_a", "matrix_b", "matrix_c", "matrix_d", "matrix_tx", "matrix_ty"};
  for (int i = 0; i < 6; ++i) o->setMemberByCString(kMatrix[i], rt.number(info.matrix[i]));
  // Without corners the eight members are absent, not zero.
  if (info.hasCorners) {
    static const char* const kCorners[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                            "corner2x", "corner2y", "corner3x", "corner3y"};
    for (int i = 0; i < 8; ++i) o->setMemberByCString(kCorners[i], rt.number(info.corners[i]));
  }
  return o;
}

void construct(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Only a construct call with exactly one argument, made from a movie's code, goes on. Any early
  // return here leaves the object without a record, and its methods then answer nothing.
  if (!call->construct || call->argc != 1 || !call->callingMovie) return;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (!self || !self->isBareObject()) return;
  SwfContent* clip = rt.clipOfValue(call->args[0]);
  DisplayNode* node = clip ? LegacyClipDisplay::nodeOf(clip) : nullptr;
  if (!node) return;
  // The snapshot covers the given clip, but the search starts from the top of that clip's parent
  // chain.
  makeLegacyTextSnapshot(self, node, topOf(node));
}

}  // namespace

bool makeLegacyTextSnapshot(lg::LegacyObject* object, DisplayNode* timeline, DisplayNode* root) {
  GC* gc = GC::current();
  // Everything that can fail comes before the first change to the object, so a false return leaves
  // it as it was.
  if (!object || !timeline || !gc) return false;
  TextSnapshot* record = TextSnapshot::create(gc, timeline, false, root);
  if (!record) return false;
  // Native data, finalizer and kind belong together: legacyTextSnapshotOf checks the last two
  // before it trusts the first to be a Holder.
  object->setNativeData(new Holder(gc, record));
  object->setNativeDataFinalizer(&finalizeHolder);
  object->setKind(kLegacyTextSnapshotKind);
  return true;
}

TextSnapshot* legacyTextSnapshotOf(lg::LegacyObject* object) {
  if (!object || object->kind() != kLegacyTextSnapshotKind || !object->hasOwnExtension()) return nullptr;
  // The kind is only a number; the finalizer's address is what shows that the native data is a
  // Holder and makes the cast below valid.
  if (object->extension().finalizer != &finalizeHolder) return nullptr;
  auto* holder = static_cast<Holder*>(object->nativeData());
  return holder ? holder->record.get() : nullptr;
}

void legacyTextSnapshotDispatcher(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->index == 0) {
    construct(call);
    return;
  }
  // A method called on any other object returns here with the result untouched.
  TextSnapshot* r = legacyTextSnapshotOf(rt.objectOfValue(call->thisValue));
  if (!r) return;
  // The helpers below index the arguments without a check, so each case must test argc before
  // using them.
  const int32_t argc = call->argc;
  // Ends are exclusive: an empty range covers nothing.
  auto empty = [&] { return rt.toInt(call->args[1]) <= rt.toInt(call->args[0]); };
  auto num = [&](int32_t i) { return rt.toNumber(call->args[i]); };
  auto integer = [&](int32_t i) { return rt.toInt(call->args[i]); };
  auto flag = [&](int32_t i) { return rt.toBoolean(call->args[i]); };
  switch (call->index) {
    case 1:
      if (argc == 0) call->result = rt.integer(r->charCount());
      return;
    case 2:
      // Script's (2, 5) means characters 2 to 4, so the record, whose end is inclusive, gets 2 and
      // 4. An empty range such as (3, 3) is stopped first, as it would become 3 to 2.
      if (argc == 3 && !empty()) r->setSelected(integer(0), integer(1) - 1, flag(2));
      return;
    case 3:
      // An empty range answers false, while a wrong argument count sets no result.
      if (argc == 2) call->result = lg::legacyBooleanWord(!empty() && r->getSelected(integer(0), integer(1) - 1));
      return;
    case 4:
      // The record's end is inclusive.
      if (argc == 2 || argc == 3) {
        // An empty range gives the empty string without asking the record.
        call->result = empty() ? rt.string(std::string())
                               : utf16Value(rt, r->getText(integer(0), integer(1) - 1, argc == 3 && flag(2)));
      }
      return;
    case 5:
      if (argc <= 1) call->result = utf16Value(rt, r->getSelectedText(argc == 1 && flag(0)));
      return;
    case 6:
      // The third argument is optional and counts as 0 when left out.
      if (argc == 2 || argc == 3) call->result = rt.integer(r->hitTestTextNearPos(num(0), num(1), argc == 3 ? num(2) : 0));
      return;
    case 7:
      if (argc == 3) {
        call->result = rt.integer(
            r->findText(integer(0), lg::legacyUtf16Of(rt.toText(call->args[1])), flag(2)));
      }
      return;
    case 8:
      // Only the low 24 bits are taken and the top byte is forced to 0xFF: 0x80123456 becomes
      // 0xFF123456.
      if (argc == 1) r->setSelectColor(0xFF000000u | (uint32_t(integer(0)) & 0xFFFFFFu));
      return;
    case 9: {
      if (argc != 2) return;
      std::vector<StaticRunInfo> infos;
      // An empty range, a refusal by the record and a range without runs all answer null, so
      // script never gets an empty array.
      if (empty() || !r->getTextRunInfo(integer(0), integer(1) - 1, &infos) || infos.empty()) {
        call->result = lg::kLegacyNull;
        return;
      }
      lg::LegacyRuntime::EntryScope entry(rt);
      lg::LegacyObject* out = rt.newArray(uint32_t(infos.size()));
      // Holds the array while the loop allocates an object for each run, since the call's result
      // does not name it until the end.
      lg::LegacyObjectRef keep(out);
      for (const StaticRunInfo& info : infos) out->appendElement(rt.fromObject(runObject(rt, info)));
      call->result = rt.fromObject(out);
      return;
    }
    default:
      return;
  }
}

void ensureLegacyTextSnapshotNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(kLegacyTextSnapshotClassId, &legacyTextSnapshotDispatcher); });
}

}  // namespace qz::display
