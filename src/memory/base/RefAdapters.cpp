#include "memory/base/RefAdapters.h"

namespace qz {

PeerLink* PeerLink::create(GC* gc, void* owner) {
  return new (gc, AllocFlags::ZeroFill | AllocFlags::HoldsPointers | AllocFlags::Finalize |
                      AllocFlags::RefCounted) PeerLinkImpl(owner);
}

PeerLink::~PeerLink() {
  owner_ = nullptr;
  target_.clear();
}

PeerCallForwarder::~PeerCallForwarder() {
  target_.clear();
  host_ = nullptr;
}

intptr_t PeerCallForwarder::invoke(int32_t flag, void* argument) {
  if (!host_ || !host_->hasScriptContext() || !target_) return 0;
  // Hold the target on the stack: the call may drop the link's count.
  PeerCallbackTarget* target = target_.get();
  if (flag == 0) return target->peerCallback(flag, argument);
  // Restored on every way out, a script exception included: trust must not
  // outlive the call, and a nested forwarded call must not take away the
  // trust its caller still runs with.
  struct TrustScope {
    PeerCallHost* host;
    bool saved;
    explicit TrustScope(PeerCallHost* h) : host(h), saved(h->isLocalAccessTrusted()) {
      host->setLocalAccessTrusted(true);
    }
    ~TrustScope() { host->setLocalAccessTrusted(saved); }
  } trust(host_);
  return target->peerCallback(flag, argument);
}

PeerStreamBase::~PeerStreamBase() {
  host_ = nullptr;
  first_.clear();
  second_.clear();
  state_ = 0;
}

}  // namespace qz
