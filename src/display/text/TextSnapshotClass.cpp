// TextSnapshot (text_snapshot.as) over a snapshot record, and the
// container's textSnapshot getter that makes one. Script indices: the end
// of getSelected and setSelected is exclusive, that of getText and
// getTextRunInfo inclusive; the record clamps both to the text.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cstdint>
#include <string>
#include <vector>

#include "apilib/DisplayObjectContainer.h"
#include "apilib/Stage.h"
#include "apilib/TextSnapshot.h"
#include "apilib/text_snapshot_script.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/text/StaticText.h"
#include "display/text/TextSnapshot.h"
#include "display/text/TextSnapshotObject.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/support/PlayerGcListener.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

ScriptObject* TextSnapshotObject::createInstance(ClassClosure* cls) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(TextSnapshotObject) ? size - sizeof(TextSnapshotObject) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) TextSnapshotObject(table, cls->prototype());
}

bool TextSnapshotObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(record_.get());
  return more;
}

void TextSnapshotObject::bind(TextSnapshot* record) { record_.set(gc(), this, record); }

ClassClosure* TextSnapshotClass::create(DispatchTable* classTable) { return allocate<TextSnapshotClass>(classTable); }

TextSnapshotClass::TextSnapshotClass(DispatchTable* classTable)
    : ClassClosure(classTable, &TextSnapshotObject::createInstance) {
  createPrototypeObject();
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

String* stringOf(MethodEnv* env, const std::u16string& text) {
  return String::fromUtf16(env->core(), text.data(), int32_t(text.size()));
}

std::u16string unitsOf(String* s) {
  std::u16string out;
  for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

ScriptObject* newPlainObject(MethodEnv* env) {
  ClassClosure* object = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Object));
  ScriptValue argv[1] = {objectToValue(object)};
  return valueObject(object->construct(0, argv));
}

ArrayObject* newArray(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

// One run-information object, its properties in the order script reads them back.
ScriptObject* runObject(MethodEnv* env, const StaticRunInfo& info) {
  VmCore* core = env->core();
  ScriptObject* o = newPlainObject(env);
  auto put = [&](const char* name, ScriptValue v) {
    objectRuntimeServices()->setPublicProperty(o, core->internLatin1Chars(name), v);
  };
  put("font", stringToValue(core->internUtf8Text(reinterpret_cast<const uint8_t*>(info.font.data()),
                                                  int32_t(info.font.size()))));
  put("color", uintToValue(info.color));
  put("indexInRun", intToValue(info.index));
  put("height", doubleToValue(core, info.height));
  static const char* const kMatrix[6] = {"matrix_a", "matrix_b", "matrix_c", "matrix_d", "matrix_tx", "matrix_ty"};
  for (int i = 0; i < 6; ++i) put(kMatrix[i], doubleToValue(core, info.matrix[i]));
  put("selected", info.selected ? kTrueValue : kFalseValue);
  if (info.hasCorners) {
    static const char* const kCorners[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                            "corner2x", "corner2y", "corner3x", "corner3y"};
    for (int i = 0; i < 8; ++i) put(kCorners[i], doubleToValue(core, info.corners[i]));
  }
  return o;
}

// Run before the sweep that frees a snapshot (or its root): when the
// snapshot goes while its timeline may live on, the selections it made go
// with it. Nodes below a live root are live, so resolving is safe here.
void releaseSelections(void* owner, void* target, void*) {
  if (target && GC::isMarked(target) && owner) static_cast<TextSnapshot*>(owner)->release(false);
}

// The node the snapshot's path starts from: the top of the container's
// tree (the stage when it is on one), so that taking the timeline off its
// parent leaves the snapshot dead.
DisplayNode* topOf(DisplayNode* n) {
  while (n->parent()) n = n->parent();
  return n;
}

}  // namespace

// TextSnapshot is typed: the generator defines its script.
void TextSnapshot_ctor(as::TextSnapshot, MethodEnv*) {}

int32_t TextSnapshot_get_charCount(TextSnapshotObject* self, MethodEnv*) {
  TextSnapshot* r = self->record();
  return r ? r->charCount() : 0;
}

int32_t TextSnapshot_findText(TextSnapshotObject* self, int32_t beginIndex, String* textToFind, bool caseSensitive,
                              MethodEnv* env) {
  checkNullArgument(env, textToFind, "textToFind");
  TextSnapshot* r = self->record();
  return r ? r->findText(beginIndex, unitsOf(textToFind), caseSensitive) : -1;
}

bool TextSnapshot_getSelected(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex, MethodEnv*) {
  TextSnapshot* r = self->record();
  return r && r->getSelected(beginIndex, endIndex - 1);
}

String* TextSnapshot_getSelectedText(TextSnapshotObject* self, bool includeLineEndings, MethodEnv* env) {
  AotFrame frame(env);
  TextSnapshot* r = self->record();
  return stringOf(env, r ? r->getSelectedText(includeLineEndings) : std::u16string());
}

String* TextSnapshot_getText(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex, bool includeLineEndings,
                             MethodEnv* env) {
  AotFrame frame(env);
  TextSnapshot* r = self->record();
  return stringOf(env, r ? r->getText(beginIndex, endIndex, includeLineEndings) : std::u16string());
}

ArrayObject* TextSnapshot_getTextRunInfo(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex,
                                         MethodEnv* env) {
  AotFrame frame(env);
  TextSnapshot* r = self->record();
  std::vector<StaticRunInfo> infos;
  if (r && !r->getTextRunInfo(beginIndex, endIndex, &infos)) return nullptr;
  ArrayObject* out = newArray(env);
  uint32_t at = 0;
  for (const StaticRunInfo& info : infos) out->setByIndex(at++, objectToValue(runObject(env, info)));
  return out;
}

double TextSnapshot_hitTestTextNearPos(TextSnapshotObject* self, double x, double y, double maxDistance, MethodEnv*) {
  TextSnapshot* r = self->record();
  return r ? r->hitTestTextNearPos(x, y, maxDistance) : -1;
}

void TextSnapshot_setSelectColor(TextSnapshotObject* self, uint32_t hexColor, MethodEnv*) {
  if (TextSnapshot* r = self->record()) r->setSelectColor(0xFF000000u | (hexColor & 0xFFFFFFu));
}

void TextSnapshot_setSelected(TextSnapshotObject* self, int32_t beginIndex, int32_t endIndex, bool select,
                              MethodEnv*) {
  if (TextSnapshot* r = self->record()) r->setSelected(beginIndex, endIndex - 1, select);
}

// The container's timeline gathered into a new snapshot; null for a
// container without a timeline (a sprite made by script) or one more than
// 32 levels deep.
TextSnapshotObject* DisplayObjectContainer_get_textSnapshot(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  DisplayNode* n = self->node();
  if (!n) return nullptr;
  DisplayNode* root = topOf(n);
  TextSnapshot* record = TextSnapshot::create(self->gc(), n, false, root);
  if (!record) return nullptr;
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  if (Player* player = core ? core->player() : nullptr) player->weakCallbacks().add(record, root, &releaseSelections, nullptr);
  ClassClosure* cls = apiBaseClass(env, kClass_TextSnapshot);
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* made = static_cast<TextSnapshotObject*>(valueObject(cls->construct(0, argv)));
  made->bind(record);
  return made;
}

TextSnapshotObject* Stage_get_textSnapshot(DisplayObject*, MethodEnv* env) {
  static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::IllegalOperationError, 2071);
}

}  // namespace qz::abc_apilib

#endif
