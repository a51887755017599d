#pragma once
// Message items: small native records that carry one value from a sending
// isolate to a receiving one (channel messages and shared properties).
// Made in the sender, turned back into a value in the receiver. Undefined
// makes no item (a null item stands for it).

#include <cstdint>
#include <memory>
#include <vector>

#include "vm/core/ScriptValue.h"
#include "vm/isolate/AtomicRefCounted.h"

namespace qz {

class Toplevel;

class MessageItem {
 public:
  enum class Kind : uint8_t { Integer, Double, Boolean, Channel, Worker, Mutex, Condition, ByteArray, Serialized };

  explicit MessageItem(Kind kind) : kind_(kind) {}
  virtual ~MessageItem() = default;
  MessageItem(const MessageItem&) = delete;
  MessageItem& operator=(const MessageItem&) = delete;

  Kind kind() const noexcept { return kind_; }
  /// The value in the receiving isolate's `toplevel`. May run script and
  /// raise (a serialised object's readExternal).
  virtual ScriptValue toValue(Toplevel* toplevel) = 0;

 private:
  Kind kind_;
};

class IntegerItem final : public MessageItem {
 public:
  explicit IntegerItem(int64_t v) : MessageItem(Kind::Integer), value_(v) {}
  ScriptValue toValue(Toplevel* toplevel) override;
  int64_t value() const noexcept { return value_; }

 private:
  int64_t value_;
};

class DoubleItem final : public MessageItem {
 public:
  explicit DoubleItem(double v) : MessageItem(Kind::Double), value_(v) {}
  /// Integral values come back as integers.
  ScriptValue toValue(Toplevel* toplevel) override;
  double value() const noexcept { return value_; }

 private:
  double value_;
};

class BooleanItem final : public MessageItem {
 public:
  explicit BooleanItem(bool v) : MessageItem(Kind::Boolean), value_(v) {}
  ScriptValue toValue(Toplevel* toplevel) override;

 private:
  bool value_;
};

/// Any other value: its AMF3 bytes (class aliases apply as for every write).
class SerializedItem final : public MessageItem {
 public:
  explicit SerializedItem(std::vector<uint8_t> bytes) : MessageItem(Kind::Serialized), bytes_(std::move(bytes)) {}
  /// Reads one AMF3 value back; malformed bytes raise the reader's error.
  ScriptValue toValue(Toplevel* toplevel) override;
  const std::vector<uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

/// A native core shared between isolates (channel, worker isolate, mutex,
/// condition): the receiver gets its own script object for the same core.
class CoreItem final : public MessageItem {
 public:
  CoreItem(Kind kind, AtomicRefCounted* core) : MessageItem(kind), core_(core) {}
  ScriptValue toValue(Toplevel* toplevel) override;
  AtomicRefCounted* core() const noexcept { return core_.get(); }

 private:
  Counted<AtomicRefCounted> core_;
};

/// The layers that define the script classes of shared cores fill these.
struct MessageItemHooks {
  /// The script object of `toplevel` for `core` (found or made); null when
  /// the kind is not served.
  ScriptValue (*objectForCore)(Toplevel* toplevel, MessageItem::Kind kind, AtomicRefCounted* core) = nullptr;
  /// The shared core behind a script object, with its kind; null when the
  /// object is not one of them (a kind set with a null core: the object is
  /// one of them but stands for no core, and arrives as null).
  AtomicRefCounted* (*coreOfObject)(Toplevel* toplevel, ScriptValue object, MessageItem::Kind* kind) = nullptr;
};
/// Each layer adds its pair once at start-up; a core is offered to each in
/// turn, the first answer (non-null) wins.
void setMessageItemHooks(const MessageItemHooks& hooks);
const MessageItemHooks& messageItemHooks();

/// The conversion every isolate shares: null for undefined (and floats),
/// numbers, booleans, shared cores by their hooks, everything else
/// serialised. The writer's errors propagate to the caller.
std::unique_ptr<MessageItem> makeBaseMessageItem(Toplevel* toplevel, ScriptValue value);

}  // namespace qz
