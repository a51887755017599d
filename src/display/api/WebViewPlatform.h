#pragma once
// The platform side of a web view, as far as it is the same on every host:
// the view port it shows in and the two completions that turn a drawing of
// the view into a "webViewDrawComplete" event for scripts. The host's
// subclass places the native view and draws it into a bitmap. Also the
// one-shot timer entry that runs a plain function at the player's next
// timer service (a web view is disposed that way, outside the script call
// that asked for it).
//
// Main (player) thread only.

#include <cstdint>

#include "memory/base/ScreenRecord.h"
#include "player/PlayerTimers.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class BitmapDataObject;
class DisplayContext;
class Player;
class SecurityContext;

namespace events {
class EventDispatcherObject;
}

namespace gl {

/// What a web view needs of the script object that owns it.
class WebViewOwner {
 public:
  /// The script object the view's events are dispatched on.
  virtual events::EventDispatcherObject* eventDispatcher() = 0;
  /// The display context of the stage the view shows on; null: none.
  virtual DisplayContext* displayContext() = 0;

 protected:
  ~WebViewOwner() = default;
};

/// The platform web view's base. Owned by its owner, which outlives it.
class WebViewPlatform {
 public:
  /// Owner and host null: a view that dispatches nothing.
  WebViewPlatform() = default;
  /// `host`: what the host gave, for its subclass; `owner`: borrowed.
  WebViewPlatform(void* host, WebViewOwner* owner) : owner_(owner), host_(host) {}
  virtual ~WebViewPlatform() = default;
  WebViewPlatform(const WebViewPlatform&) = delete;
  WebViewPlatform& operator=(const WebViewPlatform&) = delete;

  /// The owner's display context; null without an owner.
  DisplayContext* ownerDisplayContext() const;
  /// Stores `port` (stage pixels) first, so that the host reads the new
  /// rectangle, then lets the host place the view there.
  void setViewPort(const SRECT& port);

  /// The view drawn into `bitmap`: when that succeeds, an event carrying
  /// the bitmap goes to the owner. Runs listeners; nothing thrown leaves.
  void completeDrawToBitmap(BitmapDataObject* bitmap);
  /// The view drawn into a new opaque bitmap of the view port's size and
  /// encoded over all of it: PNG options give the event's pngImage, JPEG
  /// options its jpegImage; any other options, neither (the event still
  /// goes). A failed drawing, or a bitmap or encoding that fails, sends no
  /// event; an error is reported as one no script caught. Runs listeners;
  /// nothing thrown leaves.
  void completeDrawEncoded(ScriptValue options);

  /// The owner; a subclass that holds its owner another way answers here.
  virtual WebViewOwner* owner() const { return owner_; }
  void* host() const { return host_; }
  const SRECT& viewPort() const { return viewPort_; }

 protected:
  /// Places the native view at `port` (already stored).
  virtual void applyViewPort(const SRECT& port) = 0;
  /// Renders the view into `bitmap`; true on success.
  virtual bool drawInto(BitmapDataObject* bitmap) = 0;

  uint64_t hostState_ = 0;  ///< The host subclass's; cleared at construction.

 private:
  /// Builds the event, lets `fill` set its pictures and dispatches it.
  template <class Fill>
  void dispatchDrawn(Fill&& fill);

  WebViewOwner* owner_ = nullptr;
  void* host_ = nullptr;
  SRECT viewPort_{0, 0, 0, 0};
};

/// A one-shot entry of the player's timer list, due at once: it calls
/// `callback(userData)` at the next timer service, nothing without a
/// callback. The list owns it once added.
class DeferredCallback final : public PlayerTimer {
 public:
  using Callback = void (*)(void* userData);
  DeferredCallback(Player* player, SecurityContext* context, Callback callback, void* userData)
      : PlayerTimer(false, player, nullptr, context, 0), callback_(callback), userData_(userData) {}

  void fire() override;
  Callback callback() const { return callback_; }
  void* userData() const { return userData_; }

 private:
  Callback callback_;
  void* userData_;  ///< Borrowed; the callback's.
};

}  // namespace gl
}  // namespace qz
