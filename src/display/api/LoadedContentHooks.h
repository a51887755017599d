#pragma once
// What the display classes ask of the loader: the LoaderInfo of a movie's
// root object, and the roots of loaded movies as their objects are made.
// The loader classes install their hooks; without them no root has a
// LoaderInfo and a loaded root is an ordinary movie root.

namespace qz {

class DisplayNode;
class DisplayObject;
class MethodEnv;
class ScriptObject;

class LoadedContentHooks {
 public:
  /// The LoaderInfo of `root` (a movie's root object or the stage), made on
  /// first need for the root content; null when there is none.
  virtual ScriptObject* loaderInfoOfRoot(DisplayObject* root, MethodEnv* env) = 0;
  /// The object of `node` was just made. True when the node is the root of
  /// a movie a Loader loads, now placed, whose completion is then due
  /// (rootCompleted, once the frame's scripts ran). May run script code.
  virtual bool rootConstructed(DisplayNode* node) = 0;
  virtual void rootCompleted(DisplayNode* node) = 0;
  /// The stream of the root content `root` ended before its file did: its
  /// LoaderInfo hears "ioError" `errorId`. May run script code.
  virtual void rootLoadFailed(DisplayObject* root, int32_t errorId) {
    (void)root;
    (void)errorId;
  }

  static LoadedContentHooks* current();
  static void install(LoadedContentHooks* hooks);

 protected:
  ~LoadedContentHooks() = default;
};

}  // namespace qz
