// The display side of a text field's images: each image is a child of the
// field's node, made by the field's script object from the movie's class
// the source names, or a Loader of the file; placed, scaled and removed as
// the field's layout asks. Content without a script object (the older
// script layer) gets no image nodes here.

#include "display/text/TextFieldImages.h"

#include <initializer_list>
#include <string>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/list/DisplayNode.h"
#include "display/render/NodeGeometry.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "security/SandboxPolicy.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "apilib/TextField.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "text/fields/TextFieldCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

// An API class by the block's class index (made on first use); null without one.
ClassClosure* apiClassOf(PlayerToplevel* top, int32_t index) {
  ClassTable* table = top ? top->apiClasses() : nullptr;
  // Callers get null for a missing table as well as for an index outside it, so each one tests the
  // class before constructing from it.
  if (!table || index < 0 || uint32_t(index) >= table->count()) return nullptr;
  return table->get(uint32_t(index));
}

// Works through the field's script object. Createimage makes the picture and adopts it as the
// field's child, and the other methods find it again through child(), so they do nothing once the
// node has left the field. Anything that runs script to build objects is wrapped in guardScript,
// so a thrown value ends that step and does not reach the layout code that asked for it.
class ScriptImageHost final : public EmbeddedImageHost {
 public:
  explicit ScriptImageHost(DisplayNode* field) : field_(field) {}

  // Decides whether a source may be shown before anything is made from it. Content that is neither
  // application nor runtime is always allowed; for the rest, the source's resolved host must match
  // an entry of the field's list, and a missing list refuses everything.
  bool allowsImageSource(const std::string& source) override {
    DisplayObject* self = DisplayObject::ofNode(field_);
    SecurityContext* context = self ? self->securityContext() : nullptr;
    const CharacterRecord* c = field_->character();
    const char* url = c && c->movie ? c->movie->url() : nullptr;
    bool application = false;
    // The security context's exact record wins when there is one. The movie's URL is consulted
    // only without it, so a context of another kind is not overruled by an app: address.
    if (const PlayerDomainRecord* record = context ? context->exactRecord() : nullptr)
      application = record->kind() == SandboxKind::Application || record->kind() == SandboxKind::Runtime;
    else  // without a context of its own, the field's movie's place says
      application =
          url && (url[0] | 0x20) == 'a' && (url[1] | 0x20) == 'p' && (url[2] | 0x20) == 'p' && url[3] == ':';
    // From here on the field's own list decides. Without a script object there is no list, so an
    // application field in that state refuses every source.
    if (!application) return true;
    // Application and runtime content take pictures only from the hosts the field names.
    ScriptObject* domains = self ? abc_apilib::as::TextField(self)._allowedDomains() : nullptr;
    if (!domains) return false;
    const UrlRecord base(url ? url : "");
    // Relative sources are resolved against the movie's URL first, so "pic.png" is judged by the
    // host the movie came from, not by an empty one.
    const UrlRecord resolved(source.c_str(), &base, UrlRecord::Resolve::Yes);
    const PryleString& part = resolved.hostPart;
    const std::string host(part.text() ? part.text() : "", size_t(std::max(part.length(), 0)));
    VmCore* core = self->core();
    Toplevel* top = self->toplevel();
    const ScriptValue list = objectToValue(domains);
    const uint32_t count = uint32_t(valueToInt32(top->getPublicProperty(list, core->internLatin1Chars("length"))));
    // Entries are read by index through public properties, which can run script. An entry that is
    // not a string is skipped without ending the search.
    for (uint32_t i = 0; i < count; ++i) {
      ScriptValue entry = top->getPublicProperty(list, core->internUintString(i));
      if (!isStringValue(entry)) continue;
      Utf8StringCopy name(valueString(entry));
      const std::string_view n(name.c_str(), size_t(name.length()));
      if (host.empty() ? n.substr(0, 5) == "app:/" : n == host) return true;
    }
    return false;
  }

  // Tries the movie's class first unless the source is already marked as a file, then falls back
  // to a Loader in the same call. A field without a script object, core or movie leaves the image
  // without a node.
  void createImage(EmbeddedImage& image) override {
    DisplayObject* self = DisplayObject::ofNode(field_);
    const CharacterRecord* c = field_->character();
    SwfContent* movie = c ? c->movie : nullptr;
    PlayerVmCore* core = self ? PlayerVmCore::of(self->core()) : nullptr;
    if (!self || !core || !movie) return;
    auto* top = static_cast<PlayerToplevel*>(self->toplevel());
    DisplayObject* made = nullptr;
    // A library image: the movie's class of the source's name, made without arguments.
    if (!image.isFile) {
      bool failed = false;
      guardScript(
          core, kTryFrameNative,
          [&] {
            // The name is looked up in the environment of the field's movie, so a class of the
            // same name is chosen as that movie sees it.
            MovieScriptContext* context = core->movieScriptContext(movie);
            if (!context) return;
            ScriptValue definition = core->definitionByName(top, context->domainEnvironment(), image.source);
            // The definition found under the name may be something other than a class; the cast
            // filters that out and leads to the Loader path.
            auto* cls = isObjectValue(definition) && !isNullValue(definition)
                            ? dynamic_cast<ClassClosure*>(valueObject(definition))
                            : nullptr;
            if (!cls) return;
            // Slot 0 of the argument array is the receiver, which for a construction is the class
            // itself. The count passed with it leaves that slot out, hence 0 here and 1 for the
            // one-argument constructions below.
            ScriptValue argv[1] = {definition};
            made = DisplayObject::ofValue(cls->construct(0, argv));
          },
          [&](ThrownValue*) { failed = true; });
      // Covers a throw, an unknown name and a class whose instance is not a display object.
      // Setting isFile makes the next block run now, and any later creation of this image goes
      // straight to the Loader.
      if (failed || !made) {
        made = nullptr;
        image.isFile = true;
      }
    }
    // A file: a Loader of it, loading now; failures stay inside the load.
    if (image.isFile) {
      guardScript(
          core, kTryFrameNative,
          [&] {
            ClassClosure* loaderClass = apiClassOf(top, abc_apilib::kClass_Loader);
            ClassClosure* requestClass = apiClassOf(top, abc_apilib::kClass_URLRequest);
            ClassClosure* contextClass = apiClassOf(top, abc_apilib::kClass_LoaderContext);
            if (!loaderClass || !requestClass || !contextClass) return;
            ScriptValue noArgs[1] = {objectToValue(loaderClass)};
            made = DisplayObject::ofValue(loaderClass->construct(0, noArgs));
            if (!made) return;
            ScriptValue requestArgs[2] = {objectToValue(requestClass), stringToValue(utf8(core, image.source))};
            ScriptValue request = requestClass->construct(1, requestArgs);
            const ScriptValue check = image.checkPolicyFile ? kTrueValue : kFalseValue;
            ScriptValue contextArgs[2] = {objectToValue(contextClass), check};
            ScriptValue loaderContext = contextClass->construct(1, contextArgs);
            // The Loader joins the field before load is called, because textFieldImageLoaded
            // recognises it by its parent and by image.node; content arriving earlier than that
            // would be ignored.
            adopt(image, made);
            Multiname load(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("load"));
            ScriptValue argv[3] = {objectToValue(made), request, loaderContext};
            top->callProperty(objectToValue(made), &load, 2, argv, top->dispatchTableOf(objectToValue(made)));
          },
          [](ThrownValue*) {});
      // No sizing here: the Loader has no content yet, and its size is taken when the content
      // arrives.
      return;
    }
    // After adoption the node is looked up again, since adopt records nothing if the insertion did
    // not leave the object under the field.
    adopt(image, made);
    if (DisplayNode* node = child(image)) sizeImageNode(image, node);
  }

  // Both nodes are looked up before the pointers are cleared, and the pointers are cleared before
  // either removal, so code reached from a removal already sees an image without nodes.
  void removeImage(EmbeddedImage& image) override {
    DisplayNode* node = child(image);
    DisplayNode* holder = childNode(image.holder);
    image.node = image.holder = nullptr;
    if (node) displaytree::removeFromParent(node, true);
    if (holder) displaytree::removeFromParent(holder, true);
  }

  // Masks the picture with a rectangle drawn into a new Sprite, which becomes the field's last
  // child and is kept in image.holder. Each call discards the previous mask and builds another, so
  // it has to be repeated after the field's size changes.
  void clipImage(EmbeddedImage& image) override {
    DisplayObject* self = DisplayObject::ofNode(field_);
    DisplayObject* picture = DisplayObject::ofNode(child(image));
    const TextFieldCore* field = field_->textField();
    PlayerVmCore* core = self ? PlayerVmCore::of(self->core()) : nullptr;
    if (!picture || !field || !core) return;
    // The mask of the field's size, 3 pixels shorter (the bottom edge's inset).
    const double w = (field->bounds.xmax - field->bounds.xmin) / 20.0;
    // Bounds are in twips, 20 to the pixel. A field 2000 by 1000 twips gets a mask 100 pixels wide
    // and (1000 - 60) / 20 = 47 high; at 60 twips or less in height no mask is made.
    const double h = (field->bounds.ymax - field->bounds.ymin - 60) / 20.0;
    if (DisplayNode* old = childNode(image.holder)) displaytree::removeFromParent(old, true);
    image.holder = nullptr;
    if (!(w > 0 && h > 0)) return;
    auto* top = static_cast<PlayerToplevel*>(self->toplevel());
    guardScript(
        core, kTryFrameNative,
        [&] {
          ClassClosure* spriteClass = apiClassOf(top, abc_apilib::kClass_Sprite);
          if (!spriteClass) return;
          ScriptValue noArgs[1] = {objectToValue(spriteClass)};
          ScriptValue sprite = spriteClass->construct(0, noArgs);
          DisplayObject* mask = DisplayObject::ofValue(sprite);
          if (!mask || !mask->node()) return;
          ScriptValue graphics = top->getPublicProperty(sprite, core->internLatin1Chars("graphics"));
          call(top, core, graphics, "beginFill", {intToValue(0xFFFFFF), doubleToValue(core, 1)});
          call(top, core, graphics, "drawRect",
               {intToValue(0), intToValue(0), doubleToValue(core, w), doubleToValue(core, h)});
          call(top, core, graphics, "endFill", {});
          int32_t count = 0;
          for (DisplayNode* c = field_->firstChild(); c; c = c->nextSibling()) ++count;
          displaytree::insertChildAt(field_, mask->node(), count, true);
          // The mask is assigned only if it really ended up in the field, so image.holder never
          // records a node that childNode could not find.
          if (mask->node()->parent() != field_) return;
          top->setPublicProperty(objectToValue(picture), core->internLatin1Chars("mask"), sprite);
          image.holder = mask->node();
        },
        [](ThrownValue*) {});
  }

  void moveImage(EmbeddedImage& image, double x, double y) override {
    DisplayNode* node = child(image);
    if (!node) return;
    displaytree::setX(node, x);
    displaytree::setY(node, y);
  }

  // Measures the first child of the image's node, which for a Loader is the loaded content. Until
  // that exists or while it has an empty extent, the result is false and the outputs are
  // untouched. Sizes are whole pixels, rounded down: 1010 twips give 50.
  bool contentSize(EmbeddedImage& image, int32_t* width, int32_t* height) override {
    DisplayNode* node = child(image);
    DisplayNode* content = node ? node->firstChild() : nullptr;
    if (!content) return false;
    const SRECT b = nodeBounds(content, false, true);
    if (!(b.xmin < b.xmax && b.ymin < b.ymax)) return false;
    *width = (b.xmax - b.xmin) / 20;
    *height = (b.ymax - b.ymin) / 20;
    return true;
  }

  void scaleImage(EmbeddedImage& image, double sx, double sy) override {
    if (DisplayNode* node = child(image)) {
      displaytree::setScaleX(node, sx);
      displaytree::setScaleY(node, sy);
    }
  }

 private:
  static String* utf8(VmCore* core, const std::string& s) {
    return String::fromUtf8(core, reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
  }

  // The made object becomes the field's last child, named by the tag's id or naming it.
  void adopt(EmbeddedImage& image, DisplayObject* made) {
    DisplayNode* node = made ? made->node() : nullptr;
    if (!node) return;
    int32_t count = 0;
    for (DisplayNode* c = field_->firstChild(); c; c = c->nextSibling()) ++count;
    // The number of children is also the index just past the last one: with two children the new
    // node goes in at index 2.
    displaytree::insertChildAt(field_, node, count, true);
    if (node->parent() != field_) return;
    // Either way the id and the node's name agree afterwards, which is what lets imageReference
    // find the picture by id.
    if (image.hasId) node->setName(image.id);
    else image.id = node->name();
    image.node = node;
  }

  // The image's node (or another node of it) while it is still the field's child.
  DisplayNode* child(const EmbeddedImage& image) const { return childNode(image.node); }
  // The stored pointer is only compared with the field's current children and never followed, so a
  // node that has been taken out or destroyed since gives null.
  DisplayNode* childNode(const DisplayNode* node) const {
    if (!node) return nullptr;
    for (DisplayNode* c = field_->firstChild(); c; c = c->nextSibling())
      if (c == node) return c;
    return nullptr;
  }

  // object.name(args); may run script.
  static void call(PlayerToplevel* top, VmCore* core, ScriptValue object, const char* name,
                   std::initializer_list<ScriptValue> args) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    // Slot 0 holds the receiver, so there is room for seven arguments; the longest call here,
    // drawRect, passes four. The loop increments before storing, which leaves argc equal to the
    // number of arguments.
    ScriptValue argv[8] = {object};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    top->callProperty(object, &m, argc, argv, top->dispatchTableOf(object));
  }

  DisplayNode* field_;  ///< Owns the field that owns this host.
};

}  // namespace

namespace {

// A field without a script object in a movie of the older script layer
// places its movie's symbols; any other goes through its script object.
class FieldImageHost final : public EmbeddedImageHost {
 public:
  // Both hosts are built at once and share the node; which of them acts is decided on each call.
  explicit FieldImageHost(DisplayNode* field)
      : field_(field), script_(std::make_unique<ScriptImageHost>(field)), legacy_(makeLegacyImageHost(field)) {}
  bool allowsImageSource(const std::string& source) override { return host().allowsImageSource(source); }
  void createImage(EmbeddedImage& image) override { host().createImage(image); }
  void removeImage(EmbeddedImage& image) override { host().removeImage(image); }
  void moveImage(EmbeddedImage& image, double x, double y) override { host().moveImage(image, x, y); }
  bool contentSize(EmbeddedImage& image, int32_t* w, int32_t* h) override { return host().contentSize(image, w, h); }
  void scaleImage(EmbeddedImage& image, double sx, double sy) override { host().scaleImage(image, sx, sy); }
  void clipImage(EmbeddedImage& image) override { host().clipImage(image); }

 private:
  // The choice is not cached, so it follows the field: once a script object exists, later calls go
  // to the script host. A newer movie's field without one also goes there, where createImage
  // returns without making anything.
  EmbeddedImageHost& host() {
    const CharacterRecord* c = field_->character();
    const bool older = c && c->movie && !c->movie->usesActionScript3() && !DisplayObject::ofNode(field_);
    return older ? *legacy_ : *script_;
  }
  DisplayNode* field_;
  std::unique_ptr<EmbeddedImageHost> script_, legacy_;
};

}  // namespace

// The tag's size applies only when both dimensions are positive. With a width of 100 and no
// height, both are replaced by the node's own size, so a node of 2400 by 1600 twips gives 120 by
// 80. An empty node leaves the image's numbers unchanged.
void sizeImageNode(EmbeddedImage& image, DisplayNode* node) {
  if (image.width > 0 && image.height > 0) {
    displaytree::setWidth(node, image.width);
    displaytree::setHeight(node, image.height);
    return;
  }
  const SRECT b = nodeBounds(node, false, true);
  if (b.xmin < b.xmax && b.ymin < b.ymax) {
    image.width = (b.xmax - b.xmin) / 20;
    image.height = (b.ymax - b.ymin) / 20;
  }
}

void installImageHost(TextFieldCore& field) {
  // A field without a node gets no host yet; a later call, once it has a node, can still install
  // one.
  if (!field.imageHost && field.node) field.imageHost = std::make_unique<FieldImageHost>(field.node);
}

void textFieldImageLoaded(DisplayNode* loader) {
  DisplayNode* node = loader ? loader->parent() : nullptr;
  TextFieldCore* field = node ? node->textField() : nullptr;
  if (!field || !field->imageHost) return;
  bool ours = false;
  // Being a child of a text field is not enough: the Loader must be the recorded node of one of
  // its images, so Loaders that script added to the field are passed over.
  for (const auto& image : field->images) ours = ours || image->node == loader;
  if (!ours) return;
  ensureFieldRenderer(*field);
  // The result is kept until the end, because the event must wait until size, masks, places and
  // redraw are finished.
  const bool moved = field->refreshImages();
  // Auto-size follows the text; the masks and places follow the size.
  field->updateLayout();
  field->refreshImageMasks();
  field->positionImages();
  // The cached rendering shows the text as it was before the image had a size, so it is dropped
  // before the redraw is requested.
  node->setRenderCache(nullptr);
  node->invalidate();
  // Dispatching comes last since listeners are script and may change the field; nothing of it is
  // used afterwards.
  if (!moved) return;
  if (DisplayObject* self = DisplayObject::ofNode(node))
    self->dispatchSimpleEvent(self->core()->internLatin1Chars("change"), true, false);
}

// Every child is compared, not only the recorded images, and with duplicate names the lowest child
// wins.
DisplayObject* imageReference(DisplayNode* field, std::string_view id) {
  if (!field) return nullptr;
  for (DisplayNode* c = field->firstChild(); c; c = c->nextSibling())
    if (c->name() == id) return DisplayObject::ofNode(c);
  return nullptr;
}

}  // namespace qz
