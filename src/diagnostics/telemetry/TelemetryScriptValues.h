#pragma once
// Script values on the telemetry stream: a value is first converted into a
// tree of plain nodes (script may run there: getters, a Date's valueOf), with
// shared references and cycles kept, and only then written under the
// session's lock. Command parameters come back as script values.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfWriter.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz::tlm {

struct TelemetryValue;

/// The traits of script objects on one stream: the class's alias (or ""),
/// its serialisable members and whether it is dynamic. One per distinct
/// shape, kept as long as the stream, since the stream's traits table
/// refers to them by address.
class TelemetryAliasTraits final : public TelemetryTraits {
 public:
  TelemetryAliasTraits(std::string name, std::vector<std::string> members, bool dynamic)
      : name_(std::move(name)), members_(std::move(members)), dynamic_(dynamic) {}
  const char* className() const override { return name_.c_str(); }
  uint32_t memberCount() const override { return uint32_t(members_.size()); }
  const char* memberName(uint32_t i) const override { return i < members_.size() ? members_[i].c_str() : nullptr; }
  bool isDynamic() const override { return dynamic_; }

 private:
  std::string name_;
  std::vector<std::string> members_;
  bool dynamic_;
};

class TelemetryAliasTraitsCache {
 public:
  const TelemetryAliasTraits* get(const std::string& name, const std::vector<std::string>& members, bool dynamic);

 private:
  std::map<std::string, std::unique_ptr<TelemetryAliasTraits>> traits_;
};

/// One converted value.
struct TelemetryScriptNode {
  uint8_t type = 1;  ///< the AMF3 marker
  int32_t i = 0;
  double d = 0;
  std::string s;  ///< strings, XML, byte arrays, an object vector's type name
  bool fixed = false;
  bool weakKeys = false;
  std::vector<uint32_t> u32;
  std::vector<double> f64;
  std::vector<TelemetryScriptNode*> dense;  ///< arrays, object vectors; an object's sealed members
  std::vector<std::pair<std::string, TelemetryScriptNode*>> keyed;  ///< associative and dynamic members
  std::vector<std::pair<TelemetryScriptNode*, TelemetryScriptNode*>> pairs;  ///< dictionaries
  const TelemetryAliasTraits* traits = nullptr;  ///< objects
};

/// A converted value and the nodes it is made of.
class TelemetryScriptValue {
 public:
  /// Converts `value`; may run script (and so throw). `swfVersion` above 9
  /// sends dictionaries as dictionaries.
  TelemetryScriptValue(Toplevel* toplevel, ScriptValue value, TelemetryAliasTraitsCache& traits, int32_t swfVersion);
  ~TelemetryScriptValue();
  TelemetryScriptValue(const TelemetryScriptValue&) = delete;
  TelemetryScriptValue& operator=(const TelemetryScriptValue&) = delete;

  const TelemetryScriptNode& root() const { return *root_; }
  /// Writes the value (inside a record's members or as a top-level value).
  void write(TelemetryAmfWriter& writer) const;
  /// As a writer callback for the session.
  TelemetryValueWriter writer() const {
    return [this](TelemetryAmfWriter& w) { write(w); };
  }

  class Converter;
  class ObjectRecord;

 private:
  void writeNode(TelemetryAmfWriter& writer, const TelemetryScriptNode& node) const;

  std::deque<TelemetryScriptNode> nodes_;
  mutable std::deque<std::unique_ptr<ObjectRecord>> records_;
  mutable std::map<const TelemetryScriptNode*, ObjectRecord*> recordOf_;
  TelemetryScriptNode* root_ = nullptr;
};

/// A command parameter as a script value (undefined for kinds it cannot make).
ScriptValue fromTelemetryValue(Toplevel* toplevel, const TelemetryValue& value);

}  // namespace qz::tlm
