#pragma once
// Reference adapters: small counted objects through which platform-side
// components (the font engine's callbacks, compressed font-data streams)
// hold a counted reference to a native object and a plain pointer to the
// component that owns them, and call back into the native object. Like
// every collected object they belong to the player's thread.

#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

/// A native object that a PeerCallForwarder calls back into.
class PeerCallbackTarget : public RefCountedObject {
 public:
  /// May run script code. Answers what the forwarded call answers.
  virtual intptr_t peerCallback(int32_t flag, void* argument) = 0;
};

/// What a forwarder needs of its player. The player implements it.
class PeerCallHost {
 public:
  /// Whether the player's script context link is set.
  virtual bool hasScriptContext() const = 0;
  /// The switch Player::isLocalAccessTrusted reads.
  virtual bool isLocalAccessTrusted() const = 0;
  virtual void setLocalAccessTrusted(bool trusted) = 0;

 protected:
  ~PeerCallHost() = default;
};

/// Counted link to a native object plus the owning component. Abstract:
/// create() makes the concrete PeerLinkImpl.
class PeerLink : public RefCountedObject {
 public:
  /// A PeerLinkImpl in `gc` (entered by the caller), at count zero in the
  /// zero-count table, with no target. `owner` is not owned.
  static PeerLink* create(GC* gc, void* owner);

  RefCountedObject* target() const { return target_.get(); }
  /// Counted store: the old target loses a count, the new one gains one.
  void setTarget(RefCountedObject* object) { target_.setAt(object); }
  void* owner() const { return owner_; }

  bool trace(GC*, size_t) override { return false; }
  /// The component-specific operations; PeerLinkImpl answers neutrally.
  virtual intptr_t linkOperation(int32_t op, void* argument) = 0;
  virtual PeerLink* linkObject() = 0;

 protected:
  explicit PeerLink(void* owner) : owner_(owner) {}
  /// Forgets the owner and releases the target's count.
  ~PeerLink() override;

 private:
  CountedBarrierPointer<RefCountedObject> target_;
  void* owner_;  ///< Not owned.
};

/// The concrete link: no component behaviour of its own.
class PeerLinkImpl final : public PeerLink {
 public:
  explicit PeerLinkImpl(void* owner) : PeerLink(owner) {}
  intptr_t linkOperation(int32_t, void*) override { return 0; }
  PeerLink* linkObject() override { return this; }
};

/// Forwards calls from a platform component to a native object while the
/// player can run script code.
class PeerCallForwarder : public RefCountedObject {
 public:
  /// Allocate with `new (gc) PeerCallForwarder(host)`. `host` is not owned.
  explicit PeerCallForwarder(PeerCallHost* host) : host_(host) {}
  /// Releases the target's count and forgets the host.
  ~PeerCallForwarder() override;

  bool trace(GC*, size_t) override { return false; }

  /// With the player's script context and a target set, calls the target
  /// and answers its result; otherwise 0. A call with a non-zero flag runs
  /// with the player's local-trust switch set, restored afterwards. May run
  /// script code.
  intptr_t invoke(int32_t flag, void* argument);

  PeerCallbackTarget* target() const { return target_.get(); }
  void setTarget(PeerCallbackTarget* object) { target_.setAt(object); }
  PeerCallHost* host() const { return host_; }

 private:
  PeerCallHost* host_;  ///< Not owned.
  CountedBarrierPointer<PeerCallbackTarget> target_;
};

/// Base of the compressed-data stream adapters: a host pointer, two
/// counted references and a state word, all released by the destructor.
class PeerStreamBase : public RefCountedObject {
 public:
  bool trace(GC*, size_t) override { return false; }

 protected:
  explicit PeerStreamBase(void* host) : host_(host) {}
  ~PeerStreamBase() override;

  void* host_;  ///< Not owned.
  CountedBarrierPointer<RefCountedObject> first_;
  CountedBarrierPointer<RefCountedObject> second_;
  int32_t state_ = 0;
};

}  // namespace qz
