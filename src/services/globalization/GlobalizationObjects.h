#pragma once
// The native parts of the pryle.globalization service classes: each object owns its engine (or, for LocaleID,
// its identifier record) and the status of its last operation, which lastOperationStatus reads. The engines hold
// no script values, so the objects trace nothing of their own.

#include <cstdint>
#include <memory>

#include "display/events/NativeClass.h"
#include "services/globalization/LocaleId.h"
#include "vm/object/ScriptObject.h"

namespace qz::services {
class CollatorEngine;
class CaseMapper;
class NumberFormatEngine;
class DateTimeFormatEngine;
}  // namespace qz::services

namespace qz::globalization {

class GlobalizationObject : public ScriptObject {
 public:
  GlobalizationObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  int32_t status = services::kNoError;  ///< the last operation's code
};

/// A LocaleID's record; null only when it could not be made (its text getters then answer "").
class LocaleIdObject : public GlobalizationObject {
 public:
  LocaleIdObject(DispatchTable* table, ScriptObject* delegate);
  ~LocaleIdObject() override;
  std::unique_ptr<services::LocaleIdRecord> record;  ///< owned
};

/// Set by the native constructor; the members run only after it succeeded.
class CollatorObject : public GlobalizationObject {
 public:
  CollatorObject(DispatchTable* table, ScriptObject* delegate);
  ~CollatorObject() override;
  std::unique_ptr<services::CollatorEngine> engine;  ///< owned
};

class StringToolsObject : public GlobalizationObject {
 public:
  StringToolsObject(DispatchTable* table, ScriptObject* delegate);
  ~StringToolsObject() override;
  std::unique_ptr<services::CaseMapper> engine;  ///< owned
};

/// Behind both NumberFormatter (a number engine) and CurrencyFormatter (a currency engine).
class NumberFormatterObject : public GlobalizationObject {
 public:
  NumberFormatterObject(DispatchTable* table, ScriptObject* delegate);
  ~NumberFormatterObject() override;
  std::unique_ptr<services::NumberFormatEngine> engine;  ///< owned
};

class DateTimeFormatterObject : public GlobalizationObject {
 public:
  DateTimeFormatterObject(DispatchTable* table, ScriptObject* delegate);
  ~DateTimeFormatterObject() override;
  std::unique_ptr<services::DateTimeFormatEngine> engine;  ///< owned
};

using LocaleIDClass = events::NativeClass<LocaleIdObject>;
using CollatorClass = events::NativeClass<CollatorObject>;
using StringToolsClass = events::NativeClass<StringToolsObject>;
using NumberFormatterClass = events::NativeClass<NumberFormatterObject>;
using CurrencyFormatterClass = events::NativeClass<NumberFormatterObject>;
using DateTimeFormatterClass = events::NativeClass<DateTimeFormatterObject>;

}  // namespace qz::globalization
