#pragma once
// The native object of pryle.text:StageText: an event dispatcher that owns
// the platform object every property goes to and the hidden StageTextImpl
// sprite that stands for the control on the stage, and that turns the
// control's reports into the script's events.

#include <memory>

#include "api/stagetext/StageTextLink.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz::stagetext {

class StageTextObject final : public events::EventDispatcherObject, public StageTextCallbacks {
 public:
  StageTextObject(DispatchTable* table, ScriptObject* delegate);
  ~StageTextObject() override;
  bool trace(GC* gc, size_t cursor) override;

  static StageTextObject* ofObject(ScriptObject* object) { return dynamic_cast<StageTextObject*>(object); }

  /// Null after dispose.
  PlatformStageText* platform() const { return platform_.get(); }
  void setPlatform(std::unique_ptr<PlatformStageText> platform) { platform_ = std::move(platform); }
  /// Destroys the platform object (its control leaves with it).
  void destroyPlatform();

  ScriptObject* proxy() const { return proxy_.get(); }
  void setProxy(ScriptObject* proxy);

  /// The proxy's stage (a Stage display object), or null.
  ScriptObject* proxyStage() const;

  // StageTextCallbacks: each dispatches on this object.
  void onFocusChanged(bool gained) override;
  void onTextChanged() override;
  bool onSoftKeyboardActivating() override;
  void onSoftKeyboardActivate(const SRECT& keyboard) override;
  void onSoftKeyboardDeactivate(std::string_view trigger) override;
  bool onKeyEvent(const events::KeyEventRecord& record, bool down) override;
  void onViewPortApplied() override;
  ScriptObject* proxyObject() override { return proxy_.get(); }
  ScriptObject* scriptObject() override { return this; }

 private:
  std::unique_ptr<PlatformStageText> platform_;
  CountedBarrierPointer<ScriptObject> proxy_;
};

using StageTextClass = events::NativeClass<StageTextObject>;

/// The stage's keyboard rectangle (device pixels; empty clears it).
void setStageSoftKeyboardRect(ScriptObject* stage, const SRECT& rect);

}  // namespace qz::stagetext
