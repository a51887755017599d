#pragma once
// The native part of a script Clipboard: an event dispatcher owning its
// platform clipboard (a private store, or the general one's).

#include <memory>

#include "services/clipboard/PlatformClipboard.h"
#include "services/clipboard/ClipboardClass.h"
#include "display/events/EventDispatcherObject.h"

namespace qz {

class ClipboardObject : public events::EventDispatcherObject {
 public:
  ClipboardObject(DispatchTable* table, ScriptObject* delegate);
  ~ClipboardObject() override;

  /// Never null while the object lives.
  clipboard::PlatformClipboard& platform() { return *platform_; }
  /// The root player's general clipboard takes the general store in place of its private one.
  void becomeGeneral() { platform_ = std::make_unique<clipboard::PlatformClipboard>(false); }

  /// Set while a deferred data handler of this clipboard stores its data: it lifts the write check.
  bool handlerStoringData = false;

 private:
  std::unique_ptr<clipboard::PlatformClipboard> platform_;
};

}  // namespace qz
