// StaticText (static_text.as): the display object of a static text the
// timeline placed, whose text script can read. Script cannot make one.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cstdint>
#include <optional>
#include <string>

#include "apilib/DisplayObject.h"
#include "apilib/StaticText.h"
#include "apilib/static_text_script.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticText.h"
#include "display/text/StaticTextObject.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

ClassClosure* StaticTextClass::create(DispatchTable* classTable) { return allocate<StaticTextClass>(classTable); }

StaticTextClass::StaticTextClass(DispatchTable* classTable) : ClassClosure(classTable, &DisplayObject::create) {
  createPrototypeObject();
}

}  // namespace qz

namespace qz::abc_apilib {

// StaticText is typed: the generator defines its script.

// Only an object made for a node the timeline placed gets past here.
void StaticText_ctor(as::StaticText self, MethodEnv* env) {
  AotBody cx(env);
  if (!(self->flags & DisplayObject::kTimelinePlaced)) {
    static_cast<PlayerToplevel*>(env->toplevel())
        ->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::CannotInstantiateClass, {cx.str("StaticText"_str)});
  }
  cx.constructSuper(self);
}

// All the characters of the text; from SWF 10 on, a line feed before each
// record that starts a lower line. Null when the fonts give no characters.
String* StaticText_get_text(DisplayObject* self, MethodEnv* env) {
  AotFrame frame(env);
  DisplayNode* n = self->node();
  const CharacterRecord* c = n ? n->character() : nullptr;
  if (!c || c->kind != CharacterKind::StaticText) return nullptr;
  const SwfContent* movie = n->timeline() ? n->timeline()->movie() : c->movie;
  const std::u16string lineFeed = u"\n";
  const bool separated = movie && movie->swfVersion() >= 10;
  std::optional<std::u16string> text = staticTextString(c, 0, INT32_MAX, separated ? &lineFeed : nullptr, nullptr);
  if (!text) return nullptr;
  return String::fromUtf16(env->core(), text->data(), int32_t(text->size()));
}

}  // namespace qz::abc_apilib

#endif
