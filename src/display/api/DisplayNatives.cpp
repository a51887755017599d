// The natives and constructors of the display-object classes (display.as):
// argument checks and errors here, the tree and geometry work in DisplayTree.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "apilib/DisplayObject.h"
#include "apilib/DisplayObjectContainer.h"
#include "apilib/InteractiveObject.h"
#include "apilib/MorphShape.h"
#include "apilib/Point.h"
#include "apilib/Rectangle.h"
#include "apilib/Shader.h"
#include "apilib/Shape.h"
#include "apilib/Sprite.h"
#include "apilib/Stage.h"
#include "apilib/display_script.h"
#include "apilib_classes.h"
#include "display/api/ApiObjects.h"
#include "display/api/ContextMenus.h"
#include "display/api/Display3D.h"
#include "display/api/DisplayApi.h"
#include "display/api/DisplayMovieClips.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/api/LoadedContentHooks.h"
#include "display/api/NodeEffects.h"
#include "display/api/TimelineObjects.h"
#include "display/events/EventMethods.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeBitmapDraw.h"
#include "display/render/NodeGeometry.h"
#include "text/fields/TextFieldCore.h"
#include "vm/builtins/array/ArrayObject.h"
#include "display/render/HitTest.h"
#include "display/swf/CharacterRecord.h"
#include "display/text/EditTextRender.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "render/api/GraphicsObject.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "render/filters/api/FilterScriptObjects.h"
#include "render/raster/ShaderBlend.h"
#include "render/shaders/ShaderJobs.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
// Set while the player makes its stage object: script cannot construct one.
thread_local bool gMakingStage = false;
}  // namespace

// Runs the Stage class's own constructor with two thread-wide settings switched on: the flag
// Stage_ctor insists on, and the node the new object is to take up.
DisplayObject* newStageObject(PlayerToplevel* toplevel, DisplayNode* stageNode) {
  ClassClosure* cls = toplevel->apiClasses()->get(static_cast<uint32_t>(abc_apilib::kClass_Stage));
  // The one slot is the receiver, here the class itself; the argument count passed to construct is
  // 0, as the receiver is not counted.
  ScriptValue argv[1] = {objectToValue(cls)};
  // Scoped, so that both settings are cleared however the function is left. Were the flag to stay
  // set, a script's `new Stage()` on this thread would get past Stage_ctor.
  struct Making {
    explicit Making(DisplayNode* node) {
      gMakingStage = true;
      DisplayObject::setPendingNode(node);
    }
    ~Making() {
      gMakingStage = false;
      DisplayObject::setPendingNode(nullptr);
    }
  } making(stageNode);
  ScriptValue v = cls->construct(0, argv);
  DisplayObject* stage = DisplayObject::ofValue(v);
  stage->markAsStage();
  // The stage belongs to the root content, whoever asked for it first.
  Player* player = toplevel->playerCore() ? toplevel->playerCore()->player() : nullptr;
  // Without a player, or before it has a root context, the stage keeps the context its
  // construction gave it.
  if (SecurityContext* root = player ? player->rootSecurityContext() : nullptr) stage->setSecurityContext(root);
  return stage;
}

}  // namespace qz

namespace qz::abc_apilib {

namespace {

using displaytree::TreeResult;


// Does not return. The checks below rely on that: the lines after a failed check use the index or
// pointer that was checked.
[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, id, args);
}

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

// `new` of an abstract class itself (not of a subclass): ArgumentError 2012.
void refuseAbstract(ScriptObject* self, MethodEnv* env, int32_t classIndex, const char* name) {
  // The traits are compared for identity. The super call of a Shape also comes through
  // DisplayObject_ctor, but carries Shape's traits and so passes; only an object made directly
  // from the abstract class matches.
  if (self->traits() == apiBaseClass(env, classIndex)->instanceTraits()) {
    playerError(env, BuiltinClass::ArgumentError, 2012, {latin1(env, name)});
  }
}

// True for the class and its subclasses, false for a null object.
bool isInstanceOf(MethodEnv* env, ScriptObject* o, int32_t classIndex) {
  Traits* want = apiBaseClass(env, classIndex)->instanceTraits();
  Traits* t = o ? o->traits() : nullptr;
  return t && want && t->isSubtypeOf(want);
}

// Turns the outcome of a list change into what script sees. Recursion and Ancestor raise and do
// not return, which is why their cases need no break; Done and Lost come back to the caller.
void checkTree(MethodEnv* env, TreeResult r) {
  switch (r) {
    case TreeResult::Done:
      return;
    case TreeResult::Recursion:
      playerError(env, BuiltinClass::Error, 2094);
    case TreeResult::Ancestor:
      playerError(env, BuiltinClass::ArgumentError, 2150);
    case TreeResult::Lost:
      // A lost result raises nothing in script: it marks the player's content as aborted, and the
      // calling native then finishes and returns as usual.
      if (PlayerVmCore* pc = PlayerVmCore::of(env->core()); pc && pc->player()) pc->player()->setContentAborted(true);
      return;
  }
}

// Null stands for both "no object" and "object without a node", so a null mask or a null target of
// getBounds goes on as a null node.
DisplayNode* nodeOf(DisplayObject* o) { return o ? o->node() : nullptr; }

// Script changes of the list stop when the player's content is aborted.
TreeResult insertNode(MethodEnv* env, DisplayNode* parent, DisplayNode* child, int32_t index) {
  // The index is not checked here; callers bring it into range first. With a player, the change
  // also gets a link to that player, which lives on this stack frame for the length of the call;
  // without one the list is changed with no link.
  PlayerVmCore* pc = PlayerVmCore::of(env->core());
  if (!pc || !pc->player()) return displaytree::insertChildAt(parent, child, index, true);
  PlayerSwfLink link(pc->player());
  return displaytree::insertChildAt(parent, child, index, true, &link);
}

// The counterpart of insertNode, with the same choice between a linked and an unlinked change. The
// child must have a node; callers see to that.
TreeResult removeNode(MethodEnv* env, DisplayNode* child) {
  PlayerVmCore* pc = PlayerVmCore::of(env->core());
  if (!pc || !pc->player()) return displaytree::removeFromParent(child, true);
  PlayerSwfLink link(pc->player());
  return displaytree::removeFromParent(child, true, &link);
}

// The children in list order (rebuilt when stale).
const std::vector<DisplayNode*>& childList(DisplayObject* self) { return self->node()->scriptChildList(); }

// Gives 0 for an object without a node. With checkIndex this guards childList, which reads the
// node unconditionally: with a count of 0 every index is refused before the list is touched.
int32_t childCount(DisplayObject* self) {
  return self->node() ? static_cast<int32_t>(childList(self).size()) : 0;
}

// Accepts 0 to count - 1, so with three children 2 passes and 3 raises. addChildAt does its own
// test, because there the count itself is a valid place.
void checkIndex(MethodEnv* env, int32_t index, int32_t count) {
  if (index < 0 || index >= count) playerError(env, BuiltinClass::RangeError, 2006);
}

// Counts along the sibling chain, so the cost grows with the position. The container must have a
// node. The result is -1 when the node is not a direct child; a deeper descendant is not found.
int32_t positionOf(DisplayObject* self, DisplayNode* child) {
  int32_t i = 0;
  for (DisplayNode* c = self->node()->firstChild(); c; c = c->nextSibling(), ++i) {
    if (c == child) return i;
  }
  return -1;
}

// The checks addChild and addChildAt share, before any change.
void checkAddable(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  // Has to come first, since the next line reads the child.
  checkNullArgument(env, child, "child");
  if (child->isStageObject()) playerError(env, BuiltinClass::ArgumentError, 3783);
  if (child == self) playerError(env, BuiltinClass::ArgumentError, 2024);
}

// Does nothing, and reports nothing, when either side has no node: the child is returned as if it
// had been added.
DisplayObject* insert(DisplayObject* self, DisplayObject* child, int32_t index, MethodEnv* env) {
  if (!self->node() || !child->node()) return child;
  // Refused before the list is touched: putting a container inside its own descendant would close
  // the tree into a ring. If A holds B, then B.addChild(A) ends here with 2150.
  if (child->node()->isSelfOrAncestorOf(self->node())) playerError(env, BuiltinClass::ArgumentError, 2150);
  checkTree(env, insertNode(env, self->node(), child->node(), index));
  return child;
}

// Raises for an index out of range, but can still give null for a valid one, when the node at that
// place has no script object. Callers test for that.
DisplayObject* childAt(DisplayObject* self, int32_t index, MethodEnv* env) {
  checkIndex(env, index, childCount(self));
  return DisplayObject::ofNode(childList(self)[static_cast<size_t>(index)]);
}

// Shared end of removeChild and removeChildAt; both have established by then that the child has a
// node and sits in the container.
DisplayObject* remove(DisplayObject* child, MethodEnv* env) {
  checkTree(env, removeNode(env, child->node()));
  return child;
}

}  // namespace

// The display script's classes are typed: the generator defines them. The
// hooks the display list calls back into script through are installed as
// DisplayObject's class is made, before any display object exists.
void DisplayObject_cinit(DisplayObjectClass*, MethodEnv*) {
  installDisplayScriptHooks();
  installBitmapDataResolvers();
  installBitmapSurfaceLookup();
}

// ---- constructors ----------------------------------------------------------------------------

void DisplayObject_ctor(as::DisplayObject self, MethodEnv* env) {
  AotBody cx(env);
  // Stands before the super call, so a refused `new` runs no further constructor.
  refuseAbstract(self, env, kClass_DisplayObject, "DisplayObject");
  cx.constructSuper(self);
}

void InteractiveObject_ctor(as::InteractiveObject self, MethodEnv* env) {
  AotBody cx(env);
  refuseAbstract(self, env, kClass_InteractiveObject, "InteractiveObject");
  as::DisplayObject::constructSuper(env, self);
  // Reached by sprites and other containers as well, through their super calls; the function
  // itself passes containers over.
  installContextMenuListener(self, env);
}

void DisplayObjectContainer_ctor(as::DisplayObjectContainer self, MethodEnv* env) {
  AotBody cx(env);
  refuseAbstract(self, env, kClass_DisplayObjectContainer, "DisplayObjectContainer");
  as::InteractiveObject::constructSuper(env, self);
}

// The class of a display object cannot go with a character of the wrong
// kind: the content is damaged and stops (InvalidSWFError 2136).
[[noreturn]] void invalidContent(DisplayObject* self, MethodEnv* env) {
  PlayerToplevel* top = playerTop(env);
  PlayerVmCore* core = top->playerCore();
  // Must precede the throw, which does not come back here.
  if (core->player()) core->player()->setContentAborted(true);
  DisplayNode* n = self->node();
  // The address reported in the error is that of the movie whose timeline the node has, else of
  // the movie its character came from; with neither, the text is empty.
  SwfContent* movie = n && n->timeline() ? n->timeline()->movie() : nullptr;
  if (!movie && n && n->character()) movie = n->character()->movie;
  String* url = env->core()->newStringFromCString(movie ? movie->url() : "");
  ClassTable* api = top->apiClasses();
  core->throwPlayerError(api ? api->get(kClass_InvalidSWFError) : nullptr, 2136, &url, 1);
}

namespace {

// Shape is among the accepted kinds, so a Sprite class linked to a shape symbol can be made by
// `new`. For a placed node the kind alone is not enough: Sprite_ctor also asks for a timeline.
bool isSpriteKind(int32_t kind) {
  return kind == int32_t(CharacterKind::Sprite) || kind == int32_t(CharacterKind::LoadedMovieRoot) ||
         kind == int32_t(CharacterKind::RootTimeline) || kind == int32_t(CharacterKind::Shape);
}

}  // namespace

// Two ways lead here. An object placed by a timeline is judged by the node it was given; one made
// by `new` is judged by the symbol linked to its class, if there is one. A class without a symbol
// passes with no check.
void Sprite_ctor(as::Sprite self, MethodEnv* env) {
  AotBody cx(env);
  as::DisplayObjectContainer::constructSuper(env, self);
  DisplayNode* n = self->node();
  if (self->flags & DisplayObject::kTimelinePlaced) {
    // A placed node carries a timeline of a sprite (or a movie root).
    auto* t = n ? dynamic_cast<NodeTimeline*>(n->timeline()) : nullptr;
    // The timeline has to be the node's own: one that names another node as its owner counts as
    // invalid, just as a missing one does.
    if (!t || t->node() != n || !isSpriteKind(n->kind())) invalidContent(self, env);
  } else if (ScriptCharacter* c = playerTop(env)->findSymbolCharacter(self->traits(), -1)) {
    if (!isSpriteKind(c->kind())) invalidContent(self, env);
  }
  // Last, so that children are made only after the super constructors have run and the content has
  // been accepted.
  constructChildren(self);
}

// The Graphics of a Sprite or Shape: made on first read, the same after.
template <class Slots>
GraphicsObject* graphicsOf(DisplayObject* self, MethodEnv* env) {
  // The object is kept in the slot, so two reads of `graphics` compare equal and drawing through
  // either goes to the same target.
  GraphicsObject* g = Slots::get__graphics(self);
  if (g) return g;
  g = static_cast<GraphicsObject*>(newGraphicsObject(playerTop(env), self, self->graphicsTarget()));
  Slots::set__graphics(self, g);
  return g;
}

// Sprite and Shape each have their own slot for the Graphics object. These two adapters give
// graphicsOf the same pair of names for both.
struct SpriteSlots {
  static GraphicsObject* get__graphics(DisplayObject* o) { return Sprite_::get__graphics(o); }
  static void set__graphics(DisplayObject* o, GraphicsObject* g) { Sprite_::set__graphics(o, g); }
};
struct ShapeSlots {
  static GraphicsObject* get__graphics(DisplayObject* o) { return Shape_::get__graphics(o); }
  static void set__graphics(DisplayObject* o, GraphicsObject* g) { Shape_::set__graphics(o, g); }
};

GraphicsObject* Sprite_get_graphics(DisplayObject* self, MethodEnv* env) { return graphicsOf<SpriteSlots>(self, env); }
GraphicsObject* Shape_get_graphics(DisplayObject* self, MethodEnv* env) { return graphicsOf<ShapeSlots>(self, env); }

void Shape_ctor(as::Shape self, MethodEnv* env) {
  AotBody cx(env);
  as::DisplayObject::constructSuper(env, self);
  DisplayNode* n = self->node();
  // Only placed objects are checked; a Shape made by `new` has no character to disagree with. The
  // test for a missing node comes before its kind is read.
  if ((self->flags & DisplayObject::kTimelinePlaced) && (!n || n->kind() != int32_t(CharacterKind::Shape))) {
    invalidContent(self, env);
  }
}

// The refusal goes by how the object came about, not by its traits, so `new` of a script subclass
// of MorphShape is refused too, unlike with refuseAbstract.
void MorphShape_ctor(as::MorphShape self, MethodEnv* env) {
  AotBody cx(env);
  // Morph shapes exist only as timeline objects.
  if (!(self->flags & DisplayObject::kTimelinePlaced))
    playerError(env, BuiltinClass::ArgumentError, 2012, {latin1(env, "MorphShape")});
  as::DisplayObject::constructSuper(env, self);
}

void Stage_ctor(as::Stage self, MethodEnv* env) {
  AotBody cx(env);
  // The flag is kept per thread, so it has an effect only for a construction on the thread that
  // runs newStageObject.
  if (!gMakingStage) playerError(env, BuiltinClass::ArgumentError, 2012, {latin1(env, "Stage")});
  as::DisplayObjectContainer::constructSuper(env, self);
}

// ---- DisplayObject ---------------------------------------------------------------------------

namespace {

// A text field grows or shrinks its own bounds instead of scaling its text:
// the new extent in pixels of its parent, through the node's scale on that axis.
void setFieldExtent(DisplayNode* node, int axis, double pixels) {
  // NaN leaves the field's size as it is; past this point it would reach the rounding to whole
  // twips.
  if (std::isnan(pixels)) return;
  TextFieldCore& field = *node->textField();
  double m[6];
  FixedMatrix::toDoubles(m, node->matrix());
  // The length of the matrix column is the scale on that axis whatever the rotation: a field
  // turned by 90 degrees has m[0] at 0, yet keeps its scale through m[1].
  const double scale = axis == 0 ? std::hypot(m[0], m[1]) : std::hypot(m[2], m[3]);
  // Written as a negation so that a NaN scale leaves here too, along with zero, which cannot be
  // divided by.
  if (!(scale > 0)) return;
  // From the parent's pixels to the field's own twips: a width of 100 at a scale of 2 gives 100 *
  // 20 / 2 = 1000 twips, a box 50 pixels wide in the field's own space. A negative extent becomes
  // 0, and the upper limit keeps the rounded value within 32 bits.
  const double twips = std::clamp(pixels * 20 / scale, 0.0, 107374182.0);
  SRECT& b = field.bounds;
  // The left (or top) edge stays put; only the opposite one moves.
  if (axis == 0) b.xmax = b.xmin + int32_t(std::lround(twips));
  else b.ymax = b.ymin + int32_t(std::lround(twips));
  field.boundsValid = false;
  // The images of its text are kept inside the new size.
  if (!field.images.empty()) {
    // The order matters: the images are clipped against the layout, which therefore has to be
    // worked out for the new size first, and that with a renderer in place.
    ensureFieldRenderer(field);
    field.updateLayout();
    field.clipImages();
  }
  // What was cached was drawn for the old box.
  node->setRenderCache(nullptr);
  node->invalidate();
}

}  // namespace


// A 3D node keeps its geometry in its 3D state (Display3D.h); the rest in
// the node's 2D matrix.
// A text field's position is its box's (DisplayTree.h): its auto-size
// bounds are brought up to date first.
double DisplayObject_get_x(DisplayObject* self, MethodEnv*) {
  // The 3D test comes first in all of these accessors: once a node has a 3D state, its position,
  // scale and rotation are read from and written to that state, even for a text field.
  if (display3d::stateOf(self)) return display3d::translation(self, 0);
  if (self->node() && self->node()->textField()) updateFieldBounds(self->node());
  return self->node() ? displaytree::x(self->node()) : 0;
}
void DisplayObject_set_x(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setTranslation(self, 0, value);
  if (self->node() && self->node()->textField()) updateFieldBounds(self->node());
  if (self->node()) displaytree::setX(self->node(), value);
}
double DisplayObject_get_y(DisplayObject* self, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::translation(self, 1);
  if (self->node() && self->node()->textField()) updateFieldBounds(self->node());
  return self->node() ? displaytree::y(self->node()) : 0;
}
void DisplayObject_set_y(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setTranslation(self, 1, value);
  if (self->node() && self->node()->textField()) updateFieldBounds(self->node());
  if (self->node()) displaytree::setY(self->node(), value);
}
double DisplayObject_get_scaleX(DisplayObject* self, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::scale(self, 0);
  // The node counts in percent: a stored 150 reads as 1.5. The setter hands over the script's
  // factor without multiplying it, as displaytree::setScaleX takes it in that form.
  return self->node() ? self->node()->scaleX() / 100 : 0;
}
void DisplayObject_set_scaleX(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setScale(self, 0, value);
  if (self->node() && !std::isnan(value)) displaytree::setScaleX(self->node(), value);
}
double DisplayObject_get_scaleY(DisplayObject* self, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::scale(self, 1);
  return self->node() ? self->node()->scaleY() / 100 : 0;
}
void DisplayObject_set_scaleY(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setScale(self, 1, value);
  if (self->node() && !std::isnan(value)) displaytree::setScaleY(self->node(), value);
}
double DisplayObject_get_mouseX(DisplayObject* self, MethodEnv*) {
  SPOINT p;
  // The point is read only when pointerIn has said yes; it holds nothing before that. Without a
  // node or a pointer position the result is 0.
  return self->node() && displaytree::pointerIn(self->node(), &p) ? p.x / 20.0 : 0;
}
double DisplayObject_get_mouseY(DisplayObject* self, MethodEnv*) {
  SPOINT p;
  return self->node() && displaytree::pointerIn(self->node(), &p) ? p.y / 20.0 : 0;
}
double DisplayObject_get_rotation(DisplayObject* self, MethodEnv*) {
  // The plain rotation of a 3D node is its rotation about the z axis, so `rotation` and
  // `rotationZ` agree on such a node.
  if (display3d::stateOf(self)) return display3d::rotation(self, 2);
  return self->node() ? self->node()->rotation() : 0;
}
void DisplayObject_set_rotation(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setRotation(self, 2, value);
  if (self->node()) displaytree::setRotation(self->node(), value);
}
double DisplayObject_get_alpha(DisplayObject* self, MethodEnv*) {
  return self->node() ? displaytree::alpha(self->node()) : 0;
}
void DisplayObject_set_alpha(DisplayObject* self, double value, MethodEnv*) {
  if (self->node()) displaytree::setAlpha(self->node(), value);
}
double DisplayObject_get_width(DisplayObject* self, MethodEnv*) {
  if (!self->node()) return 0;
  // Before the bounds are measured, so that a field that sizes itself to its text reports its
  // present size.
  updateFieldBounds(self->node());
  SRECT r = display3d::stateOf(self) ? display3d::boundsInParent(self) : displaytree::boundsInParent(self->node());
  // Divided as a double, so parts of a pixel survive: 1010 twips read as 50.5. An empty rectangle
  // must be caught first, since its edges are no measure of size.
  return isEmptyRect(r) ? 0 : (r.xmax - r.xmin) / 20.0;
}
void DisplayObject_set_width(DisplayObject* self, double value, MethodEnv*) {
  // Three meanings of a width: a 3D node is scaled in its 3D state, a 2D text field gets a wider
  // box with its text unscaled, and anything else is scaled through its 2D matrix. As 3D is tested
  // first, a 3D text field is scaled, not resized.
  if (display3d::stateOf(self)) return display3d::setExtent(self, 0, value);
  if (DisplayNode* n = self->node(); n && n->textField()) return setFieldExtent(n, 0, value);
  if (self->node()) displaytree::setWidth(self->node(), value);
}
double DisplayObject_get_height(DisplayObject* self, MethodEnv*) {
  if (!self->node()) return 0;
  updateFieldBounds(self->node());
  SRECT r = display3d::stateOf(self) ? display3d::boundsInParent(self) : displaytree::boundsInParent(self->node());
  return isEmptyRect(r) ? 0 : (r.ymax - r.ymin) / 20.0;
}
void DisplayObject_set_height(DisplayObject* self, double value, MethodEnv*) {
  if (display3d::stateOf(self)) return display3d::setExtent(self, 1, value);
  if (DisplayNode* n = self->node(); n && n->textField()) return setFieldExtent(n, 1, value);
  if (self->node()) displaytree::setHeight(self->node(), value);
}
bool DisplayObject_get_visible(DisplayObject* self, MethodEnv*) {
  return self->node() && self->node()->hasFlag(nodeflag::kVisible);
}
void DisplayObject_set_visible(DisplayObject* self, bool value, MethodEnv*) {
  DisplayNode* n = self->node();
  // A set to the present value ends here, so it does not touch the node.
  if (!n || n->hasFlag(nodeflag::kVisible) == value) return;
  if (value) {
    n->setFlags(nodeflag::kVisible);
  } else {
    n->clearFlags(nodeflag::kVisible);
  }
  displaytree::touch(n);
}

String* DisplayObject_get_name(DisplayObject* self, MethodEnv* env) {
  DisplayNode* n = self->node();
  // A node without a name reads as null, not as an empty string.
  if (!n || !n->hasName()) return nullptr;
  const std::string& name = n->name();
  return env->core()->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()),
                                     static_cast<int32_t>(name.size()));
}
void DisplayObject_set_name(DisplayObject* self, String* value, MethodEnv* env) {
  checkNullArgument(env, value, "name");
  DisplayNode* n = self->node();
  if (!n) return;
  // Names given on the timeline are fixed: the object cannot be renamed by script. The null check
  // above comes earlier, so a null name raises its own error even here.
  if (self->flags & DisplayObject::kTimelinePlaced) playerError(env, BuiltinClass::IllegalOperationError, 2078);
  // Holds the converted text; the view passed to setName points into it, so it must outlive that
  // call.
  Utf8StringCopy text(value);
  n->setName(std::string_view(text.c_str(), static_cast<size_t>(text.length())));
  // From here on the name counts as chosen, not generated.
  n->clearFlags(nodeflag::kGeneratedName);
}

// The stage is every content's parent to see; any other parent only for
// code that may script its content (2047).
DisplayObject* DisplayObject_get_parent(DisplayObject* self, MethodEnv* env) {
  DisplayNode* n = self->node();
  DisplayObject* p = n ? DisplayObject::ofNode(n->parent()) : nullptr;
  // A parent that is not a container class is hidden. The state object a SimpleButton shows is
  // such a case: its node is the button's child, but its `parent` reads null.
  if (!p || !isInstanceOf(env, p, kClass_DisplayObjectContainer)) return nullptr;
  // Raises when the caller may not script the parent's content, so a return past this point means
  // access was granted.
  if (!p->isStageObject()) p->checkCallerAccess(env, "parent");
  return p;
}

DisplayObject* DisplayObject_get_root(DisplayObject* self, MethodEnv*) {
  // The first of the node and its ancestors that is a movie's root, or the stage.
  for (DisplayNode* n = self->node(); n; n = n->parent()) {
    DisplayObject* peer = DisplayObject::ofNode(n);
    // Nodes without a script object are stepped over, not taken as the end of the search.
    if (!peer) continue;
    // The nearest match wins: inside a loaded movie the search ends at that movie's root and does
    // not go on to the stage above it.
    if (n->hasFlag(nodeflag::kLoadedMovieRoot) || peer->isStageObject() || n->kind() == 97 || n->kind() == 98) {
      return peer;
    }
  }
  // Reached when neither the node nor an ancestor qualifies, and for an object without a node.
  return nullptr;
}

// The LoaderInfo of the content the object belongs to: its root's.
loader::LoaderInfoObject* DisplayObject_get_loaderInfo(DisplayObject* self, MethodEnv* env) {
  DisplayObject* root = DisplayObject_get_root(self, env);
  LoadedContentHooks* hooks = LoadedContentHooks::current();
  // Null when the object has no root, and also while no LoadedContentHooks have been installed.
  return root && hooks ? static_cast<loader::LoaderInfoObject*>(hooks->loaderInfoOfRoot(root, env)) : nullptr;
}

DisplayObject* DisplayObject_get_stage(DisplayObject* self, MethodEnv*) {
  return displaytree::stageOf(self->node());
}

DisplayObject* DisplayObject_get_mask(DisplayObject* self, MethodEnv*) {
  DisplayNode* n = self->node();
  // A node that serves as a mask has no mask to report, whatever its link holds.
  if (!n || n->hasFlag(nodeflag::kIsMask)) return nullptr;
  return DisplayObject::ofNode(n->instance().maskLink.get());
}

void DisplayObject_set_mask(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  DisplayNode* n = self->node();
  if (!n) return;
  displaytree::pairMask(n, nodeOf(value));
}

String* DisplayObject_get_blendMode(DisplayObject* self, MethodEnv* env) {
  // The position in the table fixes the mode: entry 0 is mode 1, so mode 3 reads as "multiply".
  // The order has to agree with the numbers blendModeIndex gives to the same names.
  static const char* const kNames[] = {"normal", "layer",  "multiply", "screen", "lighten",
                                       "darken", "difference", "add",  "subtract", "invert",
                                       "alpha",  "erase",  "overlay",  "hardlight", "shader"};
  DisplayNode* n = self->node();
  uint8_t mode = n ? n->instance().blendMode : 0;
  // Keeps the lookup inside the table; an object without a node arrives here with 0 and gives
  // null.
  if (mode < 1 || mode > 15) return nullptr;
  return latin1(env, kNames[mode - 1]);
}

void DisplayObject_set_blendMode(DisplayObject* self, String* value, MethodEnv* env) {
  checkNullArgument(env, value, "blendMode");
  // Worked out before the node is looked at, so the name is resolved even for an object without
  // one.
  int32_t mode = playerTop(env)->blendModeIndex(value);
  DisplayNode* n = self->node();
  if (!n) return;
  if (n->instance().blendMode != mode) {
    n->setBlendMode(static_cast<uint8_t>(mode));
  }
  // Runs for an unchanged mode too. set_blendShader depends on it: replacing one shader by another
  // leaves the mode at "shader", yet the node must be touched.
  displaytree::touch(n);
}

// The shader's program works out every pixel of the node from what lies
// below it and the node's own colour. A shader whose byte code gives no
// program blends as "normal" does.
void DisplayObject_set_blendShader(DisplayObject* self, ScriptObject* shader, MethodEnv* env) {
  checkNullArgument(env, shader, "blendShader");
  ScriptObject* data = Shader_::get__data(shader);
  // A shader without data is reported as a null argument named "data". The cast only gives the
  // null a pointer type.
  if (!data) checkNullArgument(env, static_cast<ScriptObject*>(nullptr), "data");
  DisplayNode* n = self->node();
  if (!n) return;
  self->setBlendShader(shader);
  // Cleared before the new job is made: if the new shader yields no job, the line that sets an
  // instance is skipped, and the node must not go on blending with the previous shader.
  n->setBlendShader(nullptr);
  self->setBlendShaderJob(ShaderBlendJob::create(shaders::programOfShaderData(data)));
  // The job is kept by the object, and the node gets an instance of its own built around it.
  if (const auto& job = self->blendShaderJob()) n->setBlendShader(std::make_shared<ShaderBlendInstance>(job));
  // Goes through the setter, so that the mode reads back as "shader" and the node is touched.
  DisplayObject_set_blendMode(self, latin1(env, "shader"), env);
}

ScriptObject* DisplayObject_get_scale9Grid(DisplayObject* self, MethodEnv* env) {
  DisplayNode* n = self->node();
  // An empty rectangle is how the node says "no grid"; the setter stores exactly that for null.
  if (!n || isEmptyRect(n->instance().scale9Grid)) return nullptr;
  // Parts of a pixel are lost on reading: a left edge of 30 twips comes back as 1, though the node
  // goes on using all 30.
  const SRECT& g = n->instance().scale9Grid;
  // Integer division, as the node keeps whole twips.
  return newApiObject(env, kClass_Rectangle,
                      {double(g.xmin / 20), double(g.ymin / 20), double((g.xmax - g.xmin) / 20),
                       double((g.ymax - g.ymin) / 20)});
}

void DisplayObject_set_scale9Grid(DisplayObject* self, ScriptObject* rect, MethodEnv*) {
  DisplayNode* n = self->node();
  if (!n) return;
  if (!rect) {
    n->setScale9Grid(emptyRect());
  } else {
    using namespace Rectangle_;
    double x = get_x(rect), y = get_y(rect), w = get_width(rect), h = get_height(rect);
    // Rounds to whole twips, ties to even, before the conversion: 0.125 pixels are 2.5 twips,
    // which become 2.
    auto twips = [](double v) { return displaytree::toTwips(std::nearbyint(v * 20) / 20); };
    // SRECT lists both x edges first, then both y edges. The far edges are rounded as sums, not as
    // separately rounded sizes.
    n->setScale9Grid(SRECT{twips(x), twips(x + w), twips(y), twips(y + h)});
  }
  displaytree::touch(n);
}

// ---- Display effects -------------------------------------------------------------------------

bool DisplayObject_get_cacheAsBitmap(DisplayObject* self, MethodEnv*) {
  const NodeEffects* e = self->effects();
  // An object with filters reads as cached even if script never asked for it.
  return e && (e->flags & (NodeEffects::kCacheAsBitmap | NodeEffects::kFilters));
}

void DisplayObject_set_cacheAsBitmap(DisplayObject* self, bool value, MethodEnv* env) {
  DisplayNode* n = self->node();
  if (!n) return;
  // The value script sees is compared before and after, not the flag. While filters are present it
  // stays true either way, so the flag is recorded but nothing is rebuilt.
  bool before = DisplayObject_get_cacheAsBitmap(self, env);
  NodeEffects& e = self->writableEffects();
  if (value) {
    e.flags |= NodeEffects::kCacheAsBitmap;
  } else {
    e.flags &= uint8_t(~NodeEffects::kCacheAsBitmap);
  }
  if (DisplayObject_get_cacheAsBitmap(self, env) == before) return;
  e.rebuild = true;
  displaytree::touch(n);
}

ScriptValue DisplayObject_get_opaqueBackground(DisplayObject* self, MethodEnv*) {
  const NodeEffects* e = self->node() ? self->effects() : nullptr;
  if (!e || !(e->flags & NodeEffects::kOpaqueBackground)) return kNullObjectValue;
  return intToValue(int32_t(e->red) << 16 | int32_t(e->green) << 8 | int32_t(e->blue));
}

void DisplayObject_set_opaqueBackground(DisplayObject* self, ScriptValue value, MethodEnv*) {
  DisplayNode* n = self->node();
  if (!n) return;
  if (isNullValue(value) || isUndefinedValue(value)) {
    // Asks for an existing record only: clearing a background that was never set need not create
    // one.
    if (NodeEffects* e = self->effects()) {
      e->flags &= uint8_t(~NodeEffects::kOpaqueBackground);
      e->rebuild = true;
    }
  } else {
    // Only the low 24 bits count, as each part is cut to 8 bits: 0xFF336699 is stored as 0x33,
    // 0x66 and 0x99, and reads back as 0x336699.
    int32_t rgb = valueToInt32(value);
    NodeEffects& e = self->writableEffects();
    e.flags |= NodeEffects::kOpaqueBackground;
    e.red = uint8_t(rgb >> 16);
    e.green = uint8_t(rgb >> 8);
    e.blue = uint8_t(rgb);
    e.rebuild = true;
  }
  displaytree::touch(n);
}

ScriptObject* DisplayObject_get_scrollRect(DisplayObject* self, MethodEnv* env) {
  const NodeEffects* e = self->effects();
  if (!e || !(e->flags & NodeEffects::kScrollRect)) return nullptr;
  // Integer division: the record keeps whole twips.
  return newApiObject(env, kClass_Rectangle,
                      {double(e->scrollX / 20), double(e->scrollY / 20), double(e->scrollWidth / 20),
                       double(e->scrollHeight / 20)});
}

void DisplayObject_set_scrollRect(DisplayObject* self, ScriptObject* rect, MethodEnv*) {
  DisplayNode* n = self->node();
  if (!n) return;
  if (!rect) {
    // Only a rectangle that was really set needs a rebuild when it goes; the node is touched in
    // both cases.
    if (NodeEffects* e = self->effects(); e && (e->flags & NodeEffects::kScrollRect)) {
      e->flags &= uint8_t(~NodeEffects::kScrollRect);
      e->rebuild = true;
    }
    n->dropHitBounds();  // the target search bounds a scrolled subtree by its box
    displaytree::touch(n);
    return;
  }
  // Whole pixels, nearest with ties to even; kept within what twips can
  // hold, so that a far rectangle saturates instead of wrapping around.
  constexpr double kLimit = 2147483647.0 / 20;
  auto pixels = [&](double v) {
    // Has to come before the clamp, which lets NaN through; the conversion to an integer further
    // down needs a real number.
    if (std::isnan(v)) return 0.0;
    return std::nearbyint(std::clamp(v, -kLimit, kLimit));
  };
  using namespace Rectangle_;
  double x = get_x(rect), y = get_y(rect);
  // The edges are rounded, not the sizes. An x of 1.5 with a width of 1 gives edges 1.5 and 2.5,
  // both rounded to 2, so the rectangle ends up with no width.
  double xmin = pixels(x), ymin = pixels(y), xmax = pixels(x + get_width(rect)), ymax = pixels(y + get_height(rect));
  NodeEffects& e = self->writableEffects();
  // Tests the old flag, so it must stand before the line that sets it.
  if (!(e.flags & NodeEffects::kScrollRect)) e.rebuild = true;
  e.flags |= NodeEffects::kScrollRect;
  // Fits in 32 bits: the largest edge the rounding lets through is 107374182 pixels, which is
  // 2147483640 twips.
  e.scrollX = int32_t(xmin * 20);
  e.scrollY = int32_t(ymin * 20);
  // A negative width becomes 0, since the right edge is never taken as less than the left. The cap
  // is needed because two edges that fit can lie too far apart: from -107374182 to 107374182
  // pixels is 4294967280 twips.
  int32_t w = int32_t(std::min((std::max(xmin, xmax) - xmin) * 20, 2147483647.0));
  int32_t h = int32_t(std::min((std::max(ymin, ymax) - ymin) * 20, 2147483647.0));
  // A change of size asks for a rebuild; a change of position alone does not, so plain scrolling
  // only touches the node.
  if (w != e.scrollWidth || h != e.scrollHeight) e.rebuild = true;
  e.scrollWidth = w;
  e.scrollHeight = h;
  n->dropHitBounds();
  displaytree::touch(n);
}

ArrayObject* DisplayObject_get_filters(DisplayObject* self, MethodEnv* env) {
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(arrayClass)};
  auto* out = static_cast<ArrayObject*>(valueObject(arrayClass->construct(0, argv)));
  const NodeEffects* e = self->effects();
  uint32_t at = 0;
  for (const filters::FilterRecord* r = e ? e->filters.first() : nullptr; r; r = r->nextFilter) {
    // The index moves on only when an object was made, so the array has no gaps. The objects are
    // built from the node's records, so script has to assign the array back for a change to one of
    // them to show.
    if (BitmapFilterObject* f = bitmapscript::newFilterObject(env, *r)) out->setByIndex(at++, objectToValue(f));
  }
  return out;
}

// Every element is checked and copied before the list changes: a bad
// element leaves the old filters in place.
void DisplayObject_set_filters(DisplayObject* self, ArrayObject* value, MethodEnv* env) {
  DisplayNode* n = self->node();
  if (!n) return;
  // Filled on the side; the node's effects are not touched until the whole array has been gone
  // through.
  filters::FilterList list;
  if (value) {
    uint32_t count = value->readLength();
    for (uint32_t i = 0; i < count; ++i) {
      BitmapFilterObject* f = BitmapFilterObject::ofValue(value->getByIndex(i));
      if (!f || !f->filterRecord()) {
        playerError(env, BuiltinClass::ArgumentError, 2005, {latin1(env, "0"), latin1(env, "Filter")});
      }
      // Before the clone, which takes the record as it stands at that moment.
      f->prepareForUse(env);
      // The node keeps its own copy, so later changes to the script's filter object do not reach
      // it.
      list.append(f->filterRecord()->clone());
    }
  } else if (!self->effects()) {
    // Null on an object without effects has nothing to clear, so no record is made for it. With
    // effects present, null goes on below with the empty list and removes the filters.
    displaytree::touch(n);
    return;
  }
  NodeEffects& e = self->writableEffects();
  e.filters = list;
  if (e.filters.count() > 0) {
    e.flags |= NodeEffects::kFilters;
  } else {
    e.flags &= uint8_t(~NodeEffects::kFilters);
  }
  e.filtersChanged = true;
  displaytree::touch(n);
}

// What script stored, else what the placing PlaceObject4 tag carried.
ScriptValue DisplayObject_get_metaData(DisplayObject* self, MethodEnv*) {
  ScriptObject* o = self->metaData();
  if (!o && self->node()) o = static_cast<ScriptObject*>(self->node()->instance().instanceRef.get());
  return o ? objectToValue(o) : kNullObjectValue;
}

void DisplayObject_set_metaData(DisplayObject* self, ScriptValue data, MethodEnv* env) {
  // Primitive values and null are both refused, so what script has stored can be replaced but not
  // cleared through this setter.
  if (!isObjectValue(data) || isNullValue(data)) playerError(env, BuiltinClass::TypeError, 2004);
  self->setMetaData(valueObject(data));
}

namespace {

// Reads the point without a check; callers have refused null by then.
SPOINT twipsOf(ScriptObject* point) {
  return {displaytree::toTwips(Point_::get_x(point)), displaytree::toTwips(Point_::get_y(point))};
}

ScriptObject* newPoint(MethodEnv* env, SPOINT p) { return newApiObject(env, kClass_Point, {p.x / 20.0, p.y / 20.0}); }

ScriptObject* rectangleOf(MethodEnv* env, const SRECT& r) {
  // An empty rectangle's edges are not coordinates to show, so script gets zeros.
  if (isEmptyRect(r)) return newApiObject(env, kClass_Rectangle, {0, 0, 0, 0});
  // The sizes are subtracted as doubles, so that edges far apart do not overflow 32 bits.
  return newApiObject(env, kClass_Rectangle,
                      {r.xmin / 20.0, r.ymin / 20.0, (double(r.xmax) - r.xmin) / 20.0, (double(r.ymax) - r.ymin) / 20.0});
}

}  // namespace

ScriptObject* DisplayObject_localToGlobal(DisplayObject* self, ScriptObject* point, MethodEnv* env) {
  checkNullArgument(env, point, "point");
  SPOINT p = twipsOf(point);
  // Without a node the point comes back in the same coordinates, having only passed through twips.
  if (self->node()) p = displaytree::localToGlobal(self->node(), p);
  return newPoint(env, p);
}

ScriptObject* DisplayObject_globalToLocal(DisplayObject* self, ScriptObject* point, MethodEnv* env) {
  checkNullArgument(env, point, "point");
  SPOINT p = twipsOf(point);
  if (self->node()) p = displaytree::globalToLocal(self->node(), p);
  return newPoint(env, p);
}

bool DisplayObject_hitTestPoint(as::DisplayObject self, double x_, double y_, bool shapeFlag_, MethodEnv* env) {
  AotBody cx(env);
  // Calls the `_hitTest` method of the script class, whose native is DisplayObject__hitTest below.
  // The first argument selects the point test; the object argument is then null.
  return self._hitTest(true, x_, y_, shapeFlag_, nullptr);
}

bool DisplayObject_hitTestObject(as::DisplayObject self, as::DisplayObject obj_, MethodEnv* env) {
  AotBody cx(env);
  return self._hitTest(false, 0, 0, false, obj_);
}

// One native for both public tests: `usePoint` decides whether the point and shape flag or the
// other object is read.
bool DisplayObject__hitTest(DisplayObject* self, bool usePoint, double x, double y, bool shapeFlag,
                            DisplayObject* hitObject, MethodEnv* env) {
  DisplayNode* n = self->node();
  if (!n) return false;
  if (usePoint) {
    SPOINT p{displaytree::toTwips(x), displaytree::toTwips(y)};
    return hitTestPoint(n, p, shapeFlag);
  }
  // Checked only here, since the point test passes null for the object on purpose.
  checkNullArgument(env, hitObject, "hitTestObject");
  if (!hitObject->node()) return false;
  // The boxes are compared in global coordinates, so the two objects may have different parents.
  // Shapes play no part in this test.
  SRECT a = displaytree::globalBounds(n), b = displaytree::globalBounds(hitObject->node());
  if (isEmptyRect(a) || isEmptyRect(b)) return false;
  // Edges count: a box from 0 to 100 and one from 100 to 200 hit each other.
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

ScriptObject* DisplayObject_getBounds(DisplayObject* self, DisplayObject* target, MethodEnv* env) {
  if (!self->node()) return nullptr;
  updateFieldBounds(self->node());
  // A null target goes on as a null node. The final argument is all that differs from getRect.
  return rectangleOf(env, displaytree::boundsIn(self->node(), nodeOf(target), false));
}

ScriptObject* DisplayObject_getRect(DisplayObject* self, DisplayObject* target, MethodEnv* env) {
  if (!self->node()) return nullptr;
  updateFieldBounds(self->node());
  // With true the measure leaves out the thickness of lines, which getBounds includes.
  return rectangleOf(env, displaytree::boundsIn(self->node(), nodeOf(target), true));
}

// ---- Objects under a point ------------------------------------------------------------------

namespace {

// The display objects whose content under the stage point `point` lies in
// the container's subtree, in the order the hit test meets them (parents
// first); nothing for a container on no stage. Calls `each` for every one.
template <class Each>
void forObjectsUnderPoint(DisplayObject* self, ScriptObject* point, Each&& each) {
  DisplayNode* n = self->node();
  if (!n || !displaytree::isOnStage(n)) return;
  std::vector<DisplayNode*> hits;
  const SPOINT at = twipsOf(point);
  FixedMatrix m;
  // If no matrix can be had for the container's parent, the list stays empty and the callback is
  // not run.
  if (drawnParentMatrix(n, at, true, &m)) collectHits(n, m, at, false, hits);
  // The callbacks may allocate and so start a collection, while the nodes are held by a plain
  // vector that the collector does not see. The root covers the buffer as it is now, so the vector
  // must not grow after this line.
  CollectorRoot hold(self->gc(), hits.data(), hits.size() * sizeof(DisplayNode*));
  for (DisplayNode* hit : hits) {
    if (DisplayObject* o = DisplayObject::ofNode(hit)) each(o);
  }
}

}  // namespace

// Objects of content the caller may not script are left out.
ArrayObject* DisplayObjectContainer_getObjectsUnderPoint(DisplayObject* self, ScriptObject* point, MethodEnv* env) {
  checkNullArgument(env, point, "point");
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(arrayClass)};
  auto* out = static_cast<ArrayObject*>(valueObject(arrayClass->construct(0, argv)));
  uint32_t at = 0;
  forObjectsUnderPoint(self, point, [&](DisplayObject* o) {
    // The index advances for accepted objects only, so one that is left out leaves no gap.
    if (o->callerMayScript(env)) out->setByIndex(at++, objectToValue(o));
  });
  return out;
}

bool DisplayObjectContainer_areInaccessibleObjectsUnderPoint(DisplayObject* self, ScriptObject* point,
                                                             MethodEnv* env) {
  checkNullArgument(env, point, "point");
  bool any = false;
  // Once one has been found the access test is skipped, though the walk goes on to its end.
  forObjectsUnderPoint(self, point, [&](DisplayObject* o) { any = any || !o->callerMayScript(env); });
  return any;
}

// ---- DisplayObjectContainer ------------------------------------------------------------------

DisplayObject* DisplayObjectContainer_addChild(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  checkAddable(self, child, env);
  // The count is taken before the insertion, so the child goes behind all present ones.
  return insert(self, child, childCount(self), env);
}

DisplayObject* DisplayObjectContainer_addChildAt(DisplayObject* self, DisplayObject* child, int32_t index,
                                                 MethodEnv* env) {
  checkAddable(self, child, env);
  // The count itself is allowed and means the end: with three children 3 passes and 4 raises.
  // Index 0 is accepted without counting.
  if (index != 0 && (index < 0 || index > childCount(self))) playerError(env, BuiltinClass::RangeError, 2006);
  return insert(self, child, index, env);
}

DisplayObject* DisplayObjectContainer_removeChild(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  checkNullArgument(env, child, "child");
  // Only a direct child qualifies; a grandchild raises 2025, like a stranger.
  if (!self->node() || !child->node() || child->node()->parent() != self->node()) {
    playerError(env, BuiltinClass::ArgumentError, 2025);
  }
  return remove(child, env);
}

DisplayObject* DisplayObjectContainer_removeChildAt(DisplayObject* self, int32_t index, MethodEnv* env) {
  DisplayObject* child = childAt(self, index, env);
  if (!child) return nullptr;
  // Before the removal, so a caller without access changes nothing. removeChild has no such test:
  // its caller already holds the child.
  child->checkCallerAccess(env, "removeChildAt");
  return remove(child, env);
}

void DisplayObjectContainer_removeChildren(DisplayObject* self, int32_t begin, int32_t end, MethodEnv* env) {
  if (begin < 0 || end < 0 || end < begin) playerError(env, BuiltinClass::RangeError, 2006);
  int32_t count = childCount(self);
  // Both ends are inclusive, and 2147483647 means "to the last one". With three children an end of
  // 2 passes and 3 raises, while a begin of 5 with the open end is accepted and removes nothing.
  if (end != 2147483647 && end > count - 1) playerError(env, BuiltinClass::RangeError, 2006);
  if (!self->node()) return;
  // Taken first: listeners of one removal cannot change which are removed.
  std::vector<DisplayNode*> doomed;
  const std::vector<DisplayNode*>& list = childList(self);
  for (int32_t i = begin; i <= end && i < static_cast<int32_t>(list.size()); ++i) {
    doomed.push_back(list[static_cast<size_t>(i)]);
  }
  // Removal runs listeners, which may let go of the last reference to a node still waiting in this
  // vector.
  CollectorRoot root(self->gc(), doomed.data(), doomed.size() * sizeof(DisplayNode*));
  for (DisplayNode* n : doomed) {
    // A listener may have removed a waiting child or moved it elsewhere; such a child is left
    // where it is.
    if (n->parent() == self->node()) checkTree(env, removeNode(env, n));
  }
}

int32_t DisplayObjectContainer_get_numChildren(DisplayObject* self, MethodEnv*) { return childCount(self); }

// Children are handed out to code that may script their content only (2047).
DisplayObject* DisplayObjectContainer_getChildAt(DisplayObject* self, int32_t index, MethodEnv* env) {
  DisplayObject* child = childAt(self, index, env);
  if (child) child->checkCallerAccess(env, "getChildAt");
  return child;
}

int32_t DisplayObjectContainer_getChildIndex(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  checkNullArgument(env, child, "child");
  // The nodes are tested first because positionOf reads the container's node unconditionally.
  int32_t at = self->node() && child->node() ? positionOf(self, child->node()) : -1;
  if (at < 0) playerError(env, BuiltinClass::ArgumentError, 2025);
  return at;
}

void DisplayObjectContainer_setChildIndex(DisplayObject* self, DisplayObject* child, int32_t index,
                                          MethodEnv* env) {
  checkNullArgument(env, child, "child");
  // Also keeps positionOf from a missing node: without one the count is 0, so every index raises
  // here. The range error therefore comes before the one for a stranger.
  checkIndex(env, index, childCount(self));
  int32_t at = child->node() ? positionOf(self, child->node()) : -1;
  if (at < 0) playerError(env, BuiltinClass::ArgumentError, 2025);
  // A child already in place causes no list change.
  if (at == index) return;
  checkTree(env, insertNode(env, self->node(), child->node(), index));
}

DisplayObject* DisplayObjectContainer_getChildByName(DisplayObject* self, String* name, MethodEnv* env) {
  checkNullArgument(env, name, "name");
  if (!self->node()) return nullptr;
  Utf8StringCopy text(name);
  DisplayNode* n =
      self->node()->childByName(std::string_view(text.c_str(), static_cast<size_t>(text.length())), true);
  DisplayObject* child = DisplayObject::ofNode(n);
  // A name that matches nothing gives null without an error; a match the caller may not script
  // raises.
  if (child) child->checkCallerAccess(env, "getChildByName");
  return child;
}

void DisplayObjectContainer_swapChildren(DisplayObject* self, DisplayObject* child1, DisplayObject* child2,
                                         MethodEnv* env) {
  // Both positions are read before anything moves, and a child that is not in the container raises
  // here, so a failed call leaves the order alone.
  int32_t i1 = DisplayObjectContainer_getChildIndex(self, child1, env);
  int32_t i2 = DisplayObjectContainer_getChildIndex(self, child2, env);
  // With A B C D and A, C swapped, the places are 0 and 2: moving A to 2 gives B C A D, then
  // moving C to 0 gives C B A D.
  checkTree(env, insertNode(env, self->node(), child1->node(), i2));
  checkTree(env, insertNode(env, self->node(), child2->node(), i1));
}

void DisplayObjectContainer_swapChildrenAt(DisplayObject* self, int32_t index1, int32_t index2, MethodEnv* env) {
  // Both indexes are resolved to objects first, since the first move shifts the places in between
  // and index2 would then name another child.
  DisplayObject* a = childAt(self, index1, env);
  DisplayObject* b = childAt(self, index2, env);
  if (!a || !b) return;
  checkTree(env, insertNode(env, self->node(), a->node(), index2));
  checkTree(env, insertNode(env, self->node(), b->node(), index1));
}

bool DisplayObjectContainer_contains(DisplayObject* self, DisplayObject* child, MethodEnv* env) {
  checkNullArgument(env, child, "child");
  // A container contains itself, so passing the container gives true.
  return self->node() && child->node() && self->node()->isSelfOrAncestorOf(child->node());
}

bool DisplayObjectContainer_get_mouseChildren(DisplayObject* self, MethodEnv*) {
  return (self->flags & DisplayObject::kMouseChildren) != 0;
}

// Changes only the flag. Hit tests pick it up through the mouseFlags hook when they next ask about
// the node.
void DisplayObjectContainer_set_mouseChildren(DisplayObject* self, bool enable, MethodEnv*) {
  if (enable) {
    self->flags |= DisplayObject::kMouseChildren;
  } else {
    self->flags &= ~DisplayObject::kMouseChildren;
  }
}

bool DisplayObjectContainer_get_tabChildren(DisplayObject* self, MethodEnv*) {
  // True until script sets it otherwise.
  return self->legacyFlag(DisplayObject::LegacyFlag::TabChildren, true);
}

void DisplayObjectContainer_set_tabChildren(DisplayObject* self, bool enable, MethodEnv* env) {
  bool was = DisplayObjectContainer_get_tabChildren(self, env);
  self->setLegacyFlag(DisplayObject::LegacyFlag::TabChildren, enable);
  // Sent after the new value is stored, so a listener reads it, and only when the value really
  // changed.
  if (was != enable) self->dispatchSimpleEvent(latin1(env, "tabChildrenChange"), true, false);
}

void DisplayObjectContainer_stopAllMovieClips(DisplayObject* self, MethodEnv*) {
  if (!self->node()) return;
  // Every clip below, after its own descendants; the container last.
  std::vector<DisplayObject*> order;
  // Each node is pushed twice: first to have its children laid out, then, marked true, to be
  // recorded once they are done. A container holding A (with a child C) and B gives C, A, B,
  // container. Using a vector keeps deep trees off the call stack.
  std::vector<std::pair<DisplayNode*, bool>> stack{{self->node(), false}};
  while (!stack.empty()) {
    auto [n, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      if (DisplayObject* peer = DisplayObject::ofNode(n)) order.push_back(peer);
      continue;
    }
    stack.push_back({n, true});
    const std::vector<DisplayNode*>& children = n->scriptChildList();
    // Pushed in reverse, so that the first child is on top and handled first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
  // The full order is fixed before the first clip is stopped; the root keeps the collected objects
  // alive meanwhile.
  CollectorRoot root(self->gc(), order.data(), order.size() * sizeof(DisplayObject*));
  for (DisplayObject* o : order) {
    if (o->flags & DisplayObject::kMovieClip) stopClip(o);
  }
}

// ---- Sprite ----------------------------------------------------------------------------------

bool Sprite_get_buttonMode(DisplayObject* self, MethodEnv*) { return (self->flags & DisplayObject::kButtonMode) != 0; }

// Only the flag changes; the mouseFlags hook reports it to the hit tests.
void Sprite_set_buttonMode(DisplayObject* self, bool value, MethodEnv*) {
  if (value) {
    self->flags |= DisplayObject::kButtonMode;
  } else {
    self->flags &= ~DisplayObject::kButtonMode;
  }
}

DisplayObject* Sprite_get_hitArea(DisplayObject* self, MethodEnv*) {
  // The cast rests on set_hitArea below accepting display objects only.
  return static_cast<DisplayObject*>(self->hitArea());
}

void Sprite_set_hitArea(DisplayObject* self, DisplayObject* value, MethodEnv*) {
  self->setHitArea(value);
  // The sprite is hit wherever its hit area is: the target search must know.
  if (DisplayNode* n = self->node()) n->dropHitBounds();
}

namespace {

// The edges of a drag's bounds in pixels: left, top, right, bottom.
struct DragEdges {
  // Tells "no bounds" apart from a rectangle of zeros, which would pin the drag to one point.
  bool bounded = false;
  double left = 0, top = 0, right = 0, bottom = 0;
};

DragEdges dragEdges(ScriptObject* bounds) {
  if (!bounds) return {};
  using namespace Rectangle_;
  double x = get_x(bounds), y = get_y(bounds);
  // Sizes become edges: x 10 and width 50 give left 10 and right 60. A negative width is passed on
  // as a right edge smaller than the left.
  return {true, x, y, x + get_width(bounds), y + get_height(bounds)};
}

}  // namespace

void Sprite_startDrag(DisplayObject* self, bool lockCenter, ScriptObject* bounds, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !self->node()) return;
  DragEdges e = dragEdges(bounds);
  player->startDrag(self->node(), lockCenter, e.bounded, e.left, e.top, e.right, e.bottom);
}

// The object it is called on is ignored: the player's current drag ends, whichever sprite began
// it.
void Sprite_stopDrag(DisplayObject*, MethodEnv* env) {
  if (Player* player = PlayerVmCore::playerOf(env)) player->stopDrag();
}

void Sprite_startTouchDrag(DisplayObject* self, int32_t touchPointID, bool lockCenter, ScriptObject* bounds,
                           MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !self->node()) return;
  DragEdges e = dragEdges(bounds);
  player->startTouchDrag(touchPointID, self->node(), lockCenter, e.bounded, e.left, e.top, e.right, e.bottom);
}

void Sprite_stopTouchDrag(DisplayObject*, int32_t touchPointID, MethodEnv* env) {
  // Touch drags are told apart by the id of the touch point, not by the sprite.
  if (Player* player = PlayerVmCore::playerOf(env)) player->stopTouchDrag(touchPointID);
}

DisplayObject* Sprite_get_dropTarget(DisplayObject* self, MethodEnv*) {
  DisplayNode* n = self->node();
  // Null when the node has no drop target recorded, or when that target has no script object.
  return n ? DisplayObject::ofNode(n->instance().dropTarget.get()) : nullptr;
}

}  // namespace qz::abc_apilib

#endif
