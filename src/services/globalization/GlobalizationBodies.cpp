// The compiled bodies and natives of the pryle.globalization classes (globalization.as,
// globalization_constants.as) over the engines beside them. Every member stores the status of its engine call in
// the object; only null arguments, unknown style and mode names and engines that cannot be made throw.
#include "services/globalization/GlobalizationObjects.h"

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "apilib/Collator.h"
#include "apilib/CollatorMode.h"
#include "apilib/CurrencyFormatter.h"
#include "apilib/CurrencyParseResult.h"
#include "apilib/DateTimeFormatter.h"
#include "apilib/DateTimeNameContext.h"
#include "apilib/DateTimeNameStyle.h"
#include "apilib/DateTimeStyle.h"
#include "apilib/LastOperationStatus.h"
#include "apilib/LocaleID.h"
#include "apilib/NationalDigitsType.h"
#include "apilib/NumberFormatter.h"
#include "apilib/NumberParseResult.h"
#include "apilib/StringTools.h"
#include "apilib_block.h"
#include "services/globalization/Collation.h"
#include "services/globalization/DateTimeFormat.h"
#include "services/globalization/LocaleResolution.h"
#include "services/globalization/NumberFormat.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::globalization {

// The destructors are defaulted in this file, where the record and engine headers are included,
// because an owning pointer needs the complete class to delete what it holds.
LocaleIdObject::LocaleIdObject(DispatchTable* table, ScriptObject* delegate) : GlobalizationObject(table, delegate) {}
LocaleIdObject::~LocaleIdObject() = default;
CollatorObject::CollatorObject(DispatchTable* table, ScriptObject* delegate) : GlobalizationObject(table, delegate) {}
CollatorObject::~CollatorObject() = default;
StringToolsObject::StringToolsObject(DispatchTable* table, ScriptObject* delegate) : GlobalizationObject(table, delegate) {}
StringToolsObject::~StringToolsObject() = default;
NumberFormatterObject::NumberFormatterObject(DispatchTable* table, ScriptObject* delegate) : GlobalizationObject(table, delegate) {}
NumberFormatterObject::~NumberFormatterObject() = default;
DateTimeFormatterObject::DateTimeFormatterObject(DispatchTable* table, ScriptObject* delegate) : GlobalizationObject(table, delegate) {}
DateTimeFormatterObject::~DateTimeFormatterObject() = default;

}  // namespace qz::globalization

namespace qz::abc_apilib {

using namespace as;
using globalization::CollatorObject;
using globalization::DateTimeFormatterObject;
using globalization::LocaleIdObject;
using globalization::NumberFormatterObject;
using globalization::StringToolsObject;
using services::CaseMapper;
using services::CollatorEngine;
using services::DateTimeFormatEngine;
using services::LocaleIdRecord;
using services::LocaleResolution;
using services::NumberFormatEngine;

namespace {

// Copies by length and not up to a terminator, so NUL units inside the script string survive. The
// result owns its units and stays valid after the temporary copy is gone.
std::u16string unitsOf(String* s) {
  Utf16StringCopy copy(s);
  return std::u16string(copy.units(), size_t(copy.length()));
}

// The byte length is passed along, so the text needs no terminator. A char buffer given as the
// argument is first turned into a std::string, which ends at its first NUL.
String* fromUtf8(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// The UTF-16 counterpart of fromUtf8, used for engine results. An empty text, which several engine
// calls return on failure, becomes an empty String and not null.
String* fromUnits(MethodEnv* env, const std::u16string& text) {
  return env->core()->makeStringFromUtf16(text.data(), int32_t(text.size()));
}

// Turns the stored code into the text scripts read. Nothing is written back, so reading
// lastOperationStatus repeatedly gives the same answer until another call changes the status.
String* statusText(MethodEnv* env, int32_t code) { return env->core()->internLatin1Chars(services::statusName(code)); }

// Callers go on to use the argument with no further test, so they rely on throwError not
// returning. The name is the parameter name put into the script error.
void requireNonNull(MethodEnv* env, const void* argument, const char* name) {
  if (!argument) throwError(env, ErrorId::NullParameter, name);
}

// The identifier's UTF-8 up to its first NUL, as the engines take it.
std::string identifierOf(String* name) {
  // Without a NUL, find answers npos and substr keeps the whole text. The result is passed on
  // through c_str(), which would stop at the NUL anyway.
  std::string id = utf8String(name);
  return id.substr(0, id.find('\0'));
}

// The canonical text of a resolution's record; null without one.
String* localeName(MethodEnv* env, const LocaleIdRecord* record) {
  return record ? fromUtf8(env, record->text()) : nullptr;
}

// A Vector.<String> of the texts. NOTE: each String is made only once the Vector exists and stored at once: a
// String held only by a C++ container is not seen by the collector while the next allocation collects.
template <class Text>
ScriptObject* stringVector(MethodEnv* env, const std::vector<Text>& texts) {
  ClassClosure* stringClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::String));
  VectorBaseObject* out = VectorClass::createVector(env->toplevel(), stringClass, uint32_t(texts.size()));
  for (uint32_t i = 0; i < texts.size(); ++i) {
    // The text type is chosen at compile time: UTF-16 texts are the names from the date engine,
    // the others are UTF-8 locale identifiers.
    if constexpr (std::is_same_v<Text, std::u16string>) out->convertAndStore(i, stringToValue(fromUnits(env, texts[i])));
    else out->convertAndStore(i, stringToValue(fromUtf8(env, texts[i])));
  }
  return out;
}

// The Strings of a Vector.<String>, up to its first null element.
std::vector<std::string> stringsOf(ScriptObject* vector) {
  std::vector<std::string> out;
  VectorBaseObject* v = VectorBaseObject::fromValue(objectToValue(vector));
  // The test of v makes an object that is no Vector give an empty list instead of being
  // dereferenced.
  for (uint32_t i = 0; v && i < v->getLength(); ++i) {
    ScriptValue item = v->getByIndex(i);
    // Stops and does not skip: a Vector of "en", null, "fr" gives only "en".
    if (!isStringValue(item)) break;
    out.push_back(utf8String(valueString(item)));
  }
  return out;
}

// The registry's entries that resolve to themselves under service; what does not fit the name buffer is reported
// as the class's out-of-memory error.
ScriptObject* availableNames(MethodEnv* env, const char* service) {
  // The names are gathered in C++ strings first, so a failure throws before a script Vector has
  // been created.
  std::vector<std::string> names;
  if (!services::availableLocaleNames(service, names)) {
    throwError(env, BuiltinClass::IllegalOperationError, ErrorId::OutOfMemory);
  }
  return stringVector(env, names);
}

}  // namespace

// ---- Constant classes: constructors that do what Object's does. ----
void LastOperationStatus_ctor(LastOperationStatus, MethodEnv*) {}
void CollatorMode_ctor(CollatorMode, MethodEnv*) {}
void NationalDigitsType_ctor(NationalDigitsType, MethodEnv*) {}
void DateTimeStyle_ctor(DateTimeStyle, MethodEnv*) {}
void DateTimeNameStyle_ctor(DateTimeNameStyle, MethodEnv*) {}
void DateTimeNameContext_ctor(DateTimeNameContext, MethodEnv*) {}

// ---- LocaleID ----

// public function LocaleID(name:String) { ctor_impl(name); }
void LocaleID_ctor(LocaleID self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(name_);
}

// Unlike the formatter and collator constructors, this one does not throw when no record can be
// made. The object then lives on without a record, and the status handed to create is what a
// script can read to find out.
void LocaleID_ctor_impl(LocaleIdObject* self, String* name_, MethodEnv* env) {
  requireNonNull(env, name_, "name");
  self->record = LocaleIdRecord::create(identifierOf(name_).c_str(), &self->status);
}

namespace {
// A text getter: the component through the record call, "" without a record.
template <class Read>
String* recordText(LocaleIdObject* self, MethodEnv* env, Read read) {
  // The zeroed buffer makes a read that writes nothing come out as "". It holds 255 characters and
  // the terminator, and its size goes to the record call as the limit.
  char buffer[256] = {};
  // Reset before the read, so that the status describes this getter alone and not an earlier
  // failure on the same object.
  self->status = services::kNoError;
  if (self->record) read(self->record.get(), buffer, sizeof buffer, &self->status);
  else self->status = services::kIllegalArgumentError;
  return fromUtf8(env, buffer);
}
}  // namespace

// The lambda only picks the record call. The buffer, the status reset and the case of a missing
// record are handled by recordText, so the text getters differ just in what they ask the record
// for.
String* LocaleID_get_name(LocaleIdObject* self, MethodEnv* env) {
  return recordText(self, env, [](const LocaleIdRecord* r, char* b, size_t n, int32_t* s) {
    LocaleIdRecord::getComponent(r, int(services::LocaleComponent::Whole), b, n, s);
  });
}

String* LocaleID_getLanguage(LocaleIdObject* self, MethodEnv* env) {
  return recordText(self, env, [](const LocaleIdRecord* r, char* b, size_t n, int32_t* s) {
    LocaleIdRecord::getComponent(r, int(services::LocaleComponent::Language), b, n, s);
  });
}

// Asks through the fallback call and not getComponent, so this need not match a plain component
// read of the same record. The region getter does likewise, while language and variant read their
// component directly.
String* LocaleID_getScript(LocaleIdObject* self, MethodEnv* env) {
  return recordText(self, env, [](const LocaleIdRecord* r, char* b, size_t n, int32_t* s) {
    LocaleIdRecord::scriptWithFallback(r, b, n, s);
  });
}

String* LocaleID_getRegion(LocaleIdObject* self, MethodEnv* env) {
  return recordText(self, env, [](const LocaleIdRecord* r, char* b, size_t n, int32_t* s) {
    LocaleIdRecord::regionWithFallback(r, b, n, s);
  });
}

String* LocaleID_getVariant(LocaleIdObject* self, MethodEnv* env) {
  return recordText(self, env, [](const LocaleIdRecord* r, char* b, size_t n, int32_t* s) {
    LocaleIdRecord::getComponent(r, int(services::LocaleComponent::Variant), b, n, s);
  });
}

// Any answer other than kRightToLeft comes out as false. A script that must tell left-to-right
// text from a call that did not succeed has to read lastOperationStatus as well.
bool LocaleID_isRightToLeft(LocaleIdObject* self, MethodEnv*) {
  self->status = services::kNoError;
  return LocaleIdRecord::characterOrientation(self->record.get(), &self->status) == services::kRightToLeft;
}

// A new Object with one String property per keyword.
ScriptValue LocaleID_getKeysAndValues(LocaleIdObject* self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = cx.newObject();
  // Set once for the whole listing. The count and each later keyword call share this one status
  // field, so after the loop it holds whatever was written last.
  self->status = services::kNoError;
  int count = LocaleIdRecord::countKeywords(self->record.get(), &self->status);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    char value[256] = {};
    // A keyword whose name comes back with length zero is left out, and the loop goes on with the
    // next index. The buffers are declared inside the loop, so no text from the previous keyword
    // can leak into this one.
    if (LocaleIdRecord::getKeyword(self->record.get(), i, name, sizeof name, &self->status) == 0) continue;
    LocaleIdRecord::getKeywordValue(self->record.get(), name, value, sizeof value, &self->status);
    // The key is interned before it is used as a property name. It stays in a local variable while
    // the value String is allocated on the next line, which keeps it in reach of the collector.
    String* key = env->core()->internString(fromUtf8(env, name));
    env->toplevel()->setPublicProperty(result, key, stringToValue(fromUtf8(env, value)));
  }
  return result;
}

String* LocaleID_get_lastOperationStatus(LocaleIdObject* self, MethodEnv* env) { return statusText(env, self->status); }

// A static call has no object to hold a status, so none is recorded. Both lists are copied into
// C++ strings before the engine runs, each up to its first null element, and the result is a new
// Vector in the order the engine chose.
ScriptObject* LocaleID_static_determinePreferredLocales(globalization::LocaleIDClass*, ScriptObject* want_,
                                                        ScriptObject* have_, String* keyword_, MethodEnv* env) {
  // The nulls are tested in parameter order, so with several null arguments the first one is named
  // in the error.
  requireNonNull(env, want_, "want");
  requireNonNull(env, have_, "have");
  requireNonNull(env, keyword_, "keyword");
  std::string keyword = identifierOf(keyword_);
  std::vector<std::string> ordered =
      services::determinePreferredLocales(stringsOf(want_), stringsOf(have_), keyword.c_str());
  return stringVector(env, ordered);
}

// ---- Collator ----

// public function Collator(requestedLocaleIDName:String, initialMode:String = "sorting") {
//   ctor_impl(requestedLocaleIDName, initialMode); }
void Collator_ctor(Collator self, String* requestedLocaleIDName_, String* initialMode_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(requestedLocaleIDName_, initialMode_);
}

// The engine is built in a local variable and handed to the object only after both the locale and
// the mode were accepted. A throw on the way therefore leaves the object's engine and status as
// they were.
void Collator_ctor_impl(CollatorObject* self, String* requestedLocaleIDName_, String* initialMode_, MethodEnv* env) {
  requireNonNull(env, requestedLocaleIDName_, "requestedLocaleIDName");
  requireNonNull(env, initialMode_, "initialMode");
  auto engine = std::make_unique<CollatorEngine>();
  int32_t status = services::kNoError;
  // A failed init is reported as a thrown error, and the status it wrote is not stored. Only a
  // status that came with a usable engine, such as a fallback warning, reaches the object.
  if (!engine->init(identifierOf(requestedLocaleIDName_).c_str(), &status)) {
    throwError(env, ErrorId::NullParameter, "Constructor Failed");
  }
  // The mode comes after init because it is applied to the initialized engine. The mode text is
  // taken whole, whereas the locale name is cut at its first NUL.
  if (!engine->applyMode(utf8String(initialMode_))) throwError(env, ErrorId::InvalidArgumentValue, "initialMode");
  self->engine = std::move(engine);
  self->status = status;
}

namespace {
// The one gate to the engine: an object whose constructor did not finish has none and gets the
// constructor's error here. The reference stays valid only as long as the object keeps this
// engine, so it should not be held across another ctor_impl call.
CollatorEngine& collatorOf(CollatorObject* self, MethodEnv* env) {
  if (!self->engine) throwError(env, ErrorId::NullParameter, "Constructor Failed");
  return *self->engine;
}
}  // namespace

// Generates a getter and setter pair per flag. Name is pasted into both function names and so must
// match the script property, while Flag names the engine's constant. The getter leaves the stored
// status alone; the setter hands it to the engine to fill in.
#define QZ_COLLATOR_FLAG(Name, Flag)                                                 \
  bool Collator_get_##Name(CollatorObject* self, MethodEnv* env) {                  \
    return collatorOf(self, env).flag(CollatorEngine::Flag);                        \
  }                                                                                  \
  void Collator_set_##Name(CollatorObject* self, bool value_, MethodEnv* env) {     \
    collatorOf(self, env).setFlag(CollatorEngine::Flag, value_, &self->status);     \
  }
QZ_COLLATOR_FLAG(ignoreCase, kIgnoreCase)
QZ_COLLATOR_FLAG(ignoreDiacritics, kIgnoreDiacritics)
QZ_COLLATOR_FLAG(ignoreKanaType, kIgnoreKanaType)
QZ_COLLATOR_FLAG(ignoreCharacterWidth, kIgnoreCharacterWidth)
QZ_COLLATOR_FLAG(ignoreSymbols, kIgnoreSymbols)
QZ_COLLATOR_FLAG(numericComparison, kNumericComparison)
#undef QZ_COLLATOR_FLAG

int32_t Collator_compare(CollatorObject* self, String* string1_, String* string2_, MethodEnv* env) {
  // The null checks come before the status reset, so a refused call throws and leaves the status
  // of the previous operation in place.
  requireNonNull(env, string1_, "string1");
  requireNonNull(env, string2_, "string2");
  self->status = services::kNoError;
  // Both texts go in at full length, so characters after a NUL take part in the comparison. The
  // result is passed through as the engine gives it; scripts should rely on its sign or on zero.
  return collatorOf(self, env).compare(unitsOf(string1_), unitsOf(string2_), &self->status);
}

// Equality is whatever compare answers 0 for, so it follows the ignore flags: if ignoring case
// makes "a" and "A" compare as 0, they are equal here. Null checks and the status come from that
// call too.
bool Collator_equals(CollatorObject* self, String* string1_, String* string2_, MethodEnv* env) {
  return Collator_compare(self, string1_, string2_, env) == 0;
}

String* Collator_get_lastOperationStatus(CollatorObject* self, MethodEnv* env) { return statusText(env, self->status); }

// Answers null when there is no engine, where the flag properties would throw. Reading it also
// leaves the stored status untouched.
String* Collator_get_requestedLocaleIDName(CollatorObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().requested()) : nullptr;
}

String* Collator_get_actualLocaleIDName(CollatorObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().actual()) : nullptr;
}

// Lists the names for the collation service. Being static, it needs no Collator and works before
// one has been made.
ScriptObject* Collator_static_getAvailableLocaleIDNames(globalization::CollatorClass*, MethodEnv* env) {
  return availableNames(env, services::kCollationService);
}

// ---- StringTools ----

// public function StringTools(requestedLocaleIDName:String) { ctor_impl(requestedLocaleIDName); }
void StringTools_ctor(StringTools self, String* requestedLocaleIDName_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(requestedLocaleIDName_);
}

// Follows the same order as the collator: check for null, initialize a local engine, then store it
// with its status. A locale that cannot be used throws, so a finished object has a case mapper.
void StringTools_ctor_impl(StringToolsObject* self, String* requestedLocaleIDName_, MethodEnv* env) {
  requireNonNull(env, requestedLocaleIDName_, "requestedLocaleIDName");
  auto engine = std::make_unique<CaseMapper>();
  int32_t status = services::kNoError;
  if (!engine->init(identifierOf(requestedLocaleIDName_).c_str(), &status)) {
    throwError(env, ErrorId::NullParameter, "Constructor Failed");
  }
  self->engine = std::move(engine);
  self->status = status;
}

namespace {
// Both conversions come through here, so an object without an engine throws instead of returning
// its text unconverted.
CaseMapper& mapperOf(StringToolsObject* self, MethodEnv* env) {
  if (!self->engine) throwError(env, ErrorId::NullParameter, "Constructor Failed");
  return *self->engine;
}
}  // namespace

// The text is converted to UTF-16, mapped as a whole and made into a new String, so the result may
// differ in length from the input: German "ß" uppercases to "SS" under the Unicode rules.
String* StringTools_toUpperCase(StringToolsObject* self, String* s_, MethodEnv* env) {
  requireNonNull(env, s_, "s");
  self->status = services::kNoError;
  return fromUnits(env, mapperOf(self, env).toUpperCase(unitsOf(s_), &self->status));
}

// Mirrors toUpperCase, including the reset of the status after the null check, so a stale error
// from an earlier call is not reported for this one.
String* StringTools_toLowerCase(StringToolsObject* self, String* s_, MethodEnv* env) {
  requireNonNull(env, s_, "s");
  self->status = services::kNoError;
  return fromUnits(env, mapperOf(self, env).toLowerCase(unitsOf(s_), &self->status));
}

String* StringTools_get_lastOperationStatus(StringToolsObject* self, MethodEnv* env) {
  return statusText(env, self->status);
}

String* StringTools_get_requestedLocaleIDName(StringToolsObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().requested()) : nullptr;
}

String* StringTools_get_actualLocaleIDName(StringToolsObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().actual()) : nullptr;
}

// Case mapping has no list of its own here: this returns the same names as Collator, those of the
// collation service.
ScriptObject* StringTools_static_getAvailableLocaleIDNames(globalization::StringToolsClass*, MethodEnv* env) {
  return availableNames(env, services::kCollationService);
}

// ---- NumberFormatter and CurrencyFormatter: one engine kind each, the same property natives. ----

namespace {
// Shared by both constructors; kind is the only difference between them. It is fixed at init, so a
// NumberFormatterObject stays a number or a currency formatter for as long as it keeps this
// engine. As with the collator, nothing is stored until init has succeeded.
void makeNumberEngine(NumberFormatterObject* self, String* requestedLocaleIDName_, NumberFormatEngine::Kind kind,
                      MethodEnv* env) {
  requireNonNull(env, requestedLocaleIDName_, "requestedLocaleIDName");
  auto engine = std::make_unique<NumberFormatEngine>();
  int32_t status = services::kNoError;
  if (!engine->init(identifierOf(requestedLocaleIDName_).c_str(), &status, kind)) {
    throwError(env, ErrorId::NullParameter, "Constructor Failed");
  }
  self->engine = std::move(engine);
  self->status = status;
}

// Serves both formatter classes, since they share one object type. It tests only that an engine
// exists, not which kind it is.
NumberFormatEngine& numberEngineOf(NumberFormatterObject* self, MethodEnv* env) {
  if (!self->engine) throwError(env, ErrorId::NullParameter, "Constructor Failed");
  return *self->engine;
}

// For the property setters, whose single parameter is reported as "value". It hands over the whole
// text, and judging its content is left to the engine.
std::u16string textValue(MethodEnv* env, String* value_) {
  requireNonNull(env, value_, "value");
  return unitsOf(value_);
}
}  // namespace

// The properties both classes share, under the class's own function names.
#define QZ_NUMBER_PROPERTIES(Cls)                                                                          \
  int32_t Cls##_get_fractionalDigits(NumberFormatterObject* self, MethodEnv* env) {                      \
    return numberEngineOf(self, env).fractionalDigits();                                                  \
  }                                                                                                        \
  void Cls##_set_fractionalDigits(NumberFormatterObject* self, int32_t value_, MethodEnv* env) {         \
    numberEngineOf(self, env).setFractionalDigits(value_, &self->status);                                 \
  }                                                                                                        \
  bool Cls##_get_useGrouping(NumberFormatterObject* self, MethodEnv* env) {                              \
    return numberEngineOf(self, env).useGrouping();                                                       \
  }                                                                                                        \
  void Cls##_set_useGrouping(NumberFormatterObject* self, bool value_, MethodEnv* env) {                 \
    numberEngineOf(self, env).setUseGrouping(value_, &self->status);                                      \
  }                                                                                                        \
  String* Cls##_get_groupingPattern(NumberFormatterObject* self, MethodEnv* env) {                       \
    return fromUnits(env, numberEngineOf(self, env).groupingPattern());                                   \
  }                                                                                                        \
  void Cls##_set_groupingPattern(NumberFormatterObject* self, String* value_, MethodEnv* env) {          \
    numberEngineOf(self, env).setGroupingPattern(textValue(env, value_), &self->status);                  \
  }                                                                                                        \
  uint32_t Cls##_get_digitsType(NumberFormatterObject* self, MethodEnv* env) {                           \
    return numberEngineOf(self, env).digitsType();                                                        \
  }                                                                                                        \
  void Cls##_set_digitsType(NumberFormatterObject* self, uint32_t value_, MethodEnv* env) {              \
    numberEngineOf(self, env).setDigitsType(value_, &self->status);                                       \
  }                                                                                                        \
  String* Cls##_get_decimalSeparator(NumberFormatterObject* self, MethodEnv* env) {                      \
    return fromUnits(env, numberEngineOf(self, env).decimalSeparator());                                  \
  }                                                                                                        \
  void Cls##_set_decimalSeparator(NumberFormatterObject* self, String* value_, MethodEnv* env) {         \
    numberEngineOf(self, env).setDecimalSeparator(textValue(env, value_), &self->status);                 \
  }                                                                                                        \
  String* Cls##_get_groupingSeparator(NumberFormatterObject* self, MethodEnv* env) {                     \
    return fromUnits(env, numberEngineOf(self, env).groupingSeparator());                                 \
  }                                                                                                        \
  void Cls##_set_groupingSeparator(NumberFormatterObject* self, String* value_, MethodEnv* env) {        \
    numberEngineOf(self, env).setGroupingSeparator(textValue(env, value_), &self->status);                \
  }                                                                                                        \
  String* Cls##_get_negativeSymbol(NumberFormatterObject* self, MethodEnv* env) {                        \
    return fromUnits(env, numberEngineOf(self, env).negativeSymbol());                                    \
  }                                                                                                        \
  void Cls##_set_negativeSymbol(NumberFormatterObject* self, String* value_, MethodEnv* env) {           \
    numberEngineOf(self, env).setNegativeSymbol(textValue(env, value_), &self->status);                   \
  }                                                                                                        \
  bool Cls##_get_leadingZero(NumberFormatterObject* self, MethodEnv* env) {                              \
    return numberEngineOf(self, env).leadingZero();                                                       \
  }                                                                                                        \
  void Cls##_set_leadingZero(NumberFormatterObject* self, bool value_, MethodEnv* env) {                 \
    numberEngineOf(self, env).setLeadingZero(value_, &self->status);                                      \
  }                                                                                                        \
  bool Cls##_get_trailingZeros(NumberFormatterObject* self, MethodEnv* env) {                            \
    return numberEngineOf(self, env).trailingZeros();                                                     \
  }                                                                                                        \
  void Cls##_set_trailingZeros(NumberFormatterObject* self, bool value_, MethodEnv* env) {               \
    numberEngineOf(self, env).setTrailingZeros(value_, &self->status);                                    \
  }                                                                                                        \
  String* Cls##_get_lastOperationStatus(NumberFormatterObject* self, MethodEnv* env) {                   \
    return statusText(env, self->status);                                                                 \
  }                                                                                                        \
  String* Cls##_get_requestedLocaleIDName(NumberFormatterObject* self, MethodEnv* env) {                 \
    return self->engine ? localeName(env, self->engine->resolution().requested()) : nullptr;              \
  }                                                                                                        \
  String* Cls##_get_actualLocaleIDName(NumberFormatterObject* self, MethodEnv* env) {                    \
    return self->engine ? localeName(env, self->engine->resolution().actual()) : nullptr;                 \
  }
// Expands the shared properties once per class over the same object type, so an edit in the macro
// changes both. The getters leave the stored status as it was, while the setters pass it to the
// engine. Without an engine, the two locale names answer null and the status can still be read,
// but the other properties throw.
QZ_NUMBER_PROPERTIES(NumberFormatter)
QZ_NUMBER_PROPERTIES(CurrencyFormatter)
#undef QZ_NUMBER_PROPERTIES

// public function NumberFormatter(requestedLocaleIDName:String) { ctor_impl(requestedLocaleIDName); }
void NumberFormatter_ctor(NumberFormatter self, String* requestedLocaleIDName_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(requestedLocaleIDName_);
}

// The kind given here is what separates this constructor from CurrencyFormatter's; the null check
// and the thrown failure are in makeNumberEngine.
void NumberFormatter_ctor_impl(NumberFormatterObject* self, String* requestedLocaleIDName_, MethodEnv* env) {
  makeNumberEngine(self, requestedLocaleIDName_, NumberFormatEngine::kNumber, env);
}

uint32_t NumberFormatter_get_negativeNumberFormat(NumberFormatterObject* self, MethodEnv* env) {
  return uint32_t(numberEngineOf(self, env).negativeNumberFormat());
}

// The script's uint reaches the engine as a signed number, so 4294967295 arrives as -1. The getter
// casts back the other way.
void NumberFormatter_set_negativeNumberFormat(NumberFormatterObject* self, uint32_t value_, MethodEnv* env) {
  numberEngineOf(self, env).setNegativeNumberFormat(int32_t(value_), &self->status);
}

// Shares the engine's integer path with formatUint, so no conversion to floating point is made
// here.
String* NumberFormatter_formatInt(NumberFormatterObject* self, int32_t value_, MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).formatInt(value_, &self->status));
}

// Widened to 64 bits first: a direct cast to int32_t would turn 4294967295 into -1 and format a
// negative number.
String* NumberFormatter_formatUint(NumberFormatterObject* self, uint32_t value_, MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).formatInt(int64_t(value_), &self->status));
}

String* NumberFormatter_formatNumber(NumberFormatterObject* self, double value_, MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).formatNumber(value_, &self->status));
}

// public function parse(parseString:String):NumberParseResult {
//   the number searched for in parseString, or NaN with both indexes at int.MAX_VALUE }
NumberParseResult NumberFormatter_parse(NumberFormatter self, String* parseString_, MethodEnv* env) {
  AotBody cx(env);
  requireNonNull(env, parseString_, "parseString");
  services::NumberParse found;
  // Search mode looks for the number inside the text, starting at index 0. The text keeps each
  // UTF-16 unit, NULs included, so the start and end reported by the engine are positions in the
  // caller's own string.
  if (numberEngineOf(self, env).parse(unitsOf(parseString_), 0, services::ParseMode::Search, found, &self->status)) {
    return NumberParseResult::make(cx, found.value, found.start, found.end);
  }
  // INT_MAX in both indexes marks that nothing was found. These are the defaults of the
  // NumberParseResult constructor as well, so a failed parse looks like a result made without
  // arguments.
  return NumberParseResult::make(cx, NAN, INT_MAX, INT_MAX);
}

// The number only when it fills the whole text (spaces around it allowed).
double NumberFormatter_parseNumber(NumberFormatterObject* self, String* parseString_, MethodEnv* env) {
  requireNonNull(env, parseString_, "parseString");
  std::u16string text = unitsOf(parseString_);
  // Has to happen before the length comparison below: "12" followed by a NUL and more text is cut
  // to 2 units, so a number ending at 2 fills it. Uncut, the same number would be refused as
  // incomplete.
  text = text.substr(0, text.find(u'\0'));
  services::NumberParse found;
  if (!numberEngineOf(self, env).parse(text, 0, services::ParseMode::Whole, found, &self->status)) return NAN;
  // A second check on top of Whole mode: the match must begin at 0 and end at the last unit. For a
  // text of 5 units, a match from 0 to 5 passes and one from 0 to 3 is refused.
  if (found.start != 0 || size_t(found.end) != text.size()) {
    // The engine reported success to get here, so the status is overwritten to agree with the NaN
    // being returned.
    self->status = services::kParseError;
    return NAN;
  }
  return found.value;
}

// Lists names for the number format service; CurrencyFormatter answers from the same service.
ScriptObject* NumberFormatter_static_getAvailableLocaleIDNames(globalization::NumberFormatterClass*,
                                                               MethodEnv* env) {
  return availableNames(env, services::kNumberFormatService);
}

// public function CurrencyFormatter(requestedLocaleIDName:String) { ctor_impl(requestedLocaleIDName); }
void CurrencyFormatter_ctor(CurrencyFormatter self, String* requestedLocaleIDName_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(requestedLocaleIDName_);
}

// Selects the currency kind, so the currency code, symbol and layout natives below work on an
// engine that was initialized for them.
void CurrencyFormatter_ctor_impl(NumberFormatterObject* self, String* requestedLocaleIDName_, MethodEnv* env) {
  makeNumberEngine(self, requestedLocaleIDName_, NumberFormatEngine::kCurrency, env);
}

// Read straight from the engine, without changing the stored status. setCurrency replaces the code
// and formattingWithCurrencySymbolIsSafe compares against it.
String* CurrencyFormatter_get_currencyISOCode(NumberFormatterObject* self, MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).currencyIsoCode());
}

String* CurrencyFormatter_get_currencySymbol(NumberFormatterObject* self, MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).currencySymbol());
}

// The symbol goes in only with a code that was accepted.
void CurrencyFormatter_setCurrency(NumberFormatterObject* self, String* currencyISOCode_, String* currencySymbol_,
                                   MethodEnv* env) {
  // Both arguments are checked before either is applied, so a null symbol cannot leave the new
  // code paired with the old symbol.
  requireNonNull(env, currencyISOCode_, "currencyISOCode");
  requireNonNull(env, currencySymbol_, "currencySymbol");
  NumberFormatEngine& engine = numberEngineOf(self, env);
  engine.setCurrencyIsoCode(unitsOf(currencyISOCode_), &self->status);
  // Only the exact kNoError lets the symbol through; a warning for the code stops it just as an
  // error does. When the symbol is set, the final status is the one from that second call.
  if (self->status == services::kNoError) engine.setCurrencySymbol(unitsOf(currencySymbol_), &self->status);
}

// public function format(value:Number, withCurrencySymbol:Boolean = false):String {
//   return formatImplementation(value, withCurrencySymbol); }
String* CurrencyFormatter_format(CurrencyFormatter self, double value_, bool withCurrencySymbol_, MethodEnv* env) {
  AotBody cx(env);
  return self.formatImplementation(value_, withCurrencySymbol_);
}

// Does the work for format. With withCurrencySymbol_ passed through unchanged, the choice between
// symbol and code is the engine's, and the status it writes is what the script reads afterwards.
String* CurrencyFormatter_formatImplementation(NumberFormatterObject* self, double value_, bool withCurrencySymbol_,
                                               MethodEnv* env) {
  return fromUnits(env, numberEngineOf(self, env).formatCurrency(value_, withCurrencySymbol_, &self->status));
}

// Compares the formatter's current code with the requested one, unit by unit and case-sensitively:
// "USD" against "usd" is false. The symbol itself is not looked at, so the answer says only that
// the currency is the same.
bool CurrencyFormatter_formattingWithCurrencySymbolIsSafe(NumberFormatterObject* self, String* requestedISOCode_,
                                                          MethodEnv* env) {
  requireNonNull(env, requestedISOCode_, "requestedISOCode");
  std::u16string code = numberEngineOf(self, env).currencyIsoCode();
  // Set after the engine was obtained, so a missing engine throws with the old status kept. A
  // mismatch of the codes is an ordinary answer and not an error.
  self->status = services::kNoError;
  return code == unitsOf(requestedISOCode_);
}

uint32_t CurrencyFormatter_get_negativeCurrencyFormat(NumberFormatterObject* self, MethodEnv* env) {
  return uint32_t(numberEngineOf(self, env).negativeCurrencyFormat());
}

// The value is reinterpreted as signed on its way to the engine, as for the negative number
// format.
void CurrencyFormatter_set_negativeCurrencyFormat(NumberFormatterObject* self, uint32_t value_, MethodEnv* env) {
  numberEngineOf(self, env).setNegativeCurrencyFormat(int32_t(value_), &self->status);
}

uint32_t CurrencyFormatter_get_positiveCurrencyFormat(NumberFormatterObject* self, MethodEnv* env) {
  return uint32_t(numberEngineOf(self, env).positiveCurrencyFormat());
}

// Independent of the negative layout: each has its own engine setter, and changing one here does
// not touch the other.
void CurrencyFormatter_set_positiveCurrencyFormat(NumberFormatterObject* self, uint32_t value_, MethodEnv* env) {
  numberEngineOf(self, env).setPositiveCurrencyFormat(int32_t(value_), &self->status);
}

// public function parse(inputString:String):CurrencyParseResult {
//   the amount and its currency string when the layout fits the formatter's formats, else NaN and "" }
CurrencyParseResult CurrencyFormatter_parse(CurrencyFormatter self, String* inputString_, MethodEnv* env) {
  AotBody cx(env);
  requireNonNull(env, inputString_, "value");
  services::CurrencyParse found;
  // The whole input goes in and no start or end comes back, in contrast to the number parse: the
  // result has only an amount and a currency text.
  if (numberEngineOf(self, env).parseCurrency(unitsOf(inputString_), found, &self->status)) {
    return CurrencyParseResult::make(cx, found.value, fromUnits(env, found.currency));
  }
  // The currency is an empty String and not null, in keeping with the constructor of this class,
  // which refuses a null symbol. NaN in the value is the sign that the parse failed.
  return CurrencyParseResult::make(cx, NAN, cx.str(""_str));
}

ScriptObject* CurrencyFormatter_static_getAvailableLocaleIDNames(globalization::CurrencyFormatterClass*,
                                                                 MethodEnv* env) {
  return availableNames(env, services::kNumberFormatService);
}

// ---- NumberParseResult and CurrencyParseResult ----

// public function NumberParseResult(value:Number = NaN, startIndex:int = int.MAX_VALUE,
//                                   endIndex:int = int.MAX_VALUE)
void NumberParseResult_ctor(NumberParseResult self, double value_, int32_t startIndex_, int32_t endIndex_,
                            MethodEnv*) {
  // The three values are stored as given: a start after the end or a NaN with real indexes is not
  // refused, so consistent results depend on the caller.
  self._value(value_);
  self._startIndex(startIndex_);
  self._endIndex(endIndex_);
}

double NumberParseResult_get_value(NumberParseResult self, MethodEnv*) { return self._value(); }
int32_t NumberParseResult_get_startIndex(NumberParseResult self, MethodEnv*) { return self._startIndex(); }
int32_t NumberParseResult_get_endIndex(NumberParseResult self, MethodEnv*) { return self._endIndex(); }

// public function CurrencyParseResult(value:Number = NaN, symbol:String = "")
void CurrencyParseResult_ctor(CurrencyParseResult self, double value_, String* symbol_, MethodEnv* env) {
  // Checked before either field is written, so a refused construction stores nothing. The value is
  // not tested, and NaN is its regular mark for a failed parse.
  requireNonNull(env, symbol_, "symbol");
  self._value(value_);
  self._currencyString(symbol_);
}

double CurrencyParseResult_get_value(CurrencyParseResult self, MethodEnv*) { return self._value(); }
String* CurrencyParseResult_get_currencyString(CurrencyParseResult self, MethodEnv*) {
  return self._currencyString();
}

// ---- DateTimeFormatter ----

namespace {
// Names are matched exactly, so "Long" is refused. "custom" is a known name with code 0 and passes
// this test; it is the engine that turns it down, since init and setDateTimeStyles accept only 1
// to 4.
int32_t styleOf(MethodEnv* env, String* name, const char* parameter) {
  requireNonNull(env, name, parameter);
  int32_t code = DateTimeFormatEngine::styleCode(utf8String(name));
  if (code < 0) throwError(env, ErrorId::ParameterNotAccepted, "DateTimeFormatterStyle");
  return code;
}

// The date members below reach the engine through this check, apart from the two locale name
// getters, which answer null without one, and the status getter, which does not need it.
DateTimeFormatEngine& dateEngineOf(DateTimeFormatterObject* self, MethodEnv* env) {
  if (!self->engine) throwError(env, ErrorId::NullParameter, "Constructor Failed");
  return *self->engine;
}
}  // namespace

// public function DateTimeFormatter(requestedLocaleIDName:String, dateStyle:String = "long",
//                                   timeStyle:String = "long") { ctor_impl(requestedLocaleIDName, dateStyle, timeStyle); }
void DateTimeFormatter_ctor(DateTimeFormatter self, String* requestedLocaleIDName_, String* dateStyle_,
                            String* timeStyle_, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl(requestedLocaleIDName_, dateStyle_, timeStyle_);
}

void DateTimeFormatter_ctor_impl(DateTimeFormatterObject* self, String* requestedLocaleIDName_, String* dateStyle_,
                                 String* timeStyle_, MethodEnv* env) {
  requireNonNull(env, requestedLocaleIDName_, "requestedLocaleIDName");
  // Both styles are decoded before an engine is made, so a bad style name is reported as such even
  // when the locale could not be resolved either.
  int32_t dateStyle = styleOf(env, dateStyle_, "dateStyle");
  int32_t timeStyle = styleOf(env, timeStyle_, "timeStyle");
  auto engine = std::make_unique<DateTimeFormatEngine>();
  int32_t status = services::kNoError;
  // Two cases end here: a locale that cannot be resolved, and "custom" for either style, whose
  // code 0 lies outside the range init accepts.
  if (!engine->init(identifierOf(requestedLocaleIDName_).c_str(), dateStyle, timeStyle, &status)) {
    throwError(env, ErrorId::NullParameter, "Constructor Failed");
  }
  self->engine = std::move(engine);
  self->status = status;
}

void DateTimeFormatter_setDateTimeStyles(DateTimeFormatterObject* self, String* dateStyle_, String* timeStyle_,
                                         MethodEnv* env) {
  // Both names are decoded before the engine is touched, so an unknown time style throws with the
  // date style unchanged. "custom" does not throw: the engine keeps its settings and the status
  // becomes the illegal argument error.
  int32_t dateStyle = styleOf(env, dateStyle_, "dateStyle");
  int32_t timeStyle = styleOf(env, timeStyle_, "timeStyle");
  self->status = services::kNoError;
  dateEngineOf(self, env).setDateTimeStyles(dateStyle, timeStyle, &self->status);
}

// Answers "custom" once a pattern has been accepted, and a named style again after
// setDateTimeStyles succeeds.
String* DateTimeFormatter_getDateStyle(DateTimeFormatterObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(DateTimeFormatEngine::styleName(dateEngineOf(self, env).dateStyle()));
}

String* DateTimeFormatter_getTimeStyle(DateTimeFormatterObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(DateTimeFormatEngine::styleName(dateEngineOf(self, env).timeStyle()));
}

// Only null throws. A pattern with an unknown letter or more than 255 units is reported through
// the status, and the formatter goes on with its previous settings. A shortened run is accepted
// and shows up as a fallback warning.
void DateTimeFormatter_setDateTimePattern(DateTimeFormatterObject* self, String* pattern_, MethodEnv* env) {
  requireNonNull(env, pattern_, "pattern");
  self->status = services::kNoError;
  dateEngineOf(self, env).setDateTimePattern(unitsOf(pattern_), &self->status);
}

String* DateTimeFormatter_getDateTimePattern(DateTimeFormatterObject* self, MethodEnv* env) {
  // The reset is needed because the engine writes no status when it succeeds here. Without it, an
  // error from an earlier call would appear to belong to this one.
  self->status = services::kNoError;
  return fromUnits(env, dateEngineOf(self, env).dateTimePattern(&self->status));
}

// public function format(dateTime:Date):String { return formatImplementation(dateTime, false); }
String* DateTimeFormatter_format(DateTimeFormatter self, DateObject* dateTime_, MethodEnv* env) {
  AotBody cx(env);
  // Goes through the object's formatImplementation, as formatUTC does; false selects the default
  // time zone.
  return self.formatImplementation(dateTime_, false);
}

// public function formatUTC(dateTime:Date):String { return formatImplementation(dateTime, true); }
String* DateTimeFormatter_formatUTC(DateTimeFormatter self, DateObject* dateTime_, MethodEnv* env) {
  AotBody cx(env);
  return self.formatImplementation(dateTime_, true);
}

String* DateTimeFormatter_formatImplementation(DateTimeFormatterObject* self, DateObject* dateTime_, bool utc_,
                                               MethodEnv* env) {
  requireNonNull(env, dateTime_, "dateTime");
  self->status = services::kNoError;
  // The Date is handed over as its number of milliseconds. An invalid Date holds NaN, which the
  // engine refuses, so the script gets an empty String and the illegal argument status instead of
  // an exception.
  return fromUnits(env, dateEngineOf(self, env).format(dateTime_->timeValue(), utc_, &self->status));
}

namespace {
// The engine finishes its list in C++ strings before the Vector is allocated. If it fails, the
// list is empty, so the script gets a Vector without entries and has to read the status for the
// reason.
ScriptObject* nameVector(DateTimeFormatterObject* self, MethodEnv* env, DateTimeFormatEngine::NameKind kind) {
  self->status = services::kNoError;
  return stringVector(env, dateEngineOf(self, env).names(kind, &self->status));
}

// True for "standalone", false for "format"; anything else is refused.
bool standaloneContext(MethodEnv* env, String* nameStyle_, String* context_) {
  // The name style is only checked for null here, and its value is judged by the caller. Its check
  // comes first, so a null style is reported even when the context is wrong too.
  requireNonNull(env, nameStyle_, "nameStyle");
  requireNonNull(env, context_, "context");
  std::string context = utf8String(context_);
  if (context != "standalone" && context != "format") {
    throwError(env, ErrorId::ParameterNotAccepted, "invalid style or context");
  }
  return context == "standalone";
}
}  // namespace

ScriptObject* DateTimeFormatter_getMonthNames(DateTimeFormatterObject* self, String* nameStyle_, String* context_,
                                              MethodEnv* env) {
  // Must run before the style is read on the next line, because it is what refuses a null
  // nameStyle_.
  bool standalone = standaloneContext(env, nameStyle_, context_);
  std::string style = utf8String(nameStyle_);
  // Full names are the one case where the context matters: some languages inflect a month inside a
  // date, as Russian does, and use another form when it stands alone.
  if (style == "full") {
    return nameVector(self, env,
                      standalone ? DateTimeFormatEngine::kStandaloneMonthNames : DateTimeFormatEngine::kMonthNames);
  }
  // Both abbreviations give the same list of short names, whichever context was asked for.
  if (style == "longAbbreviation" || style == "shortAbbreviation") {
    return nameVector(self, env, DateTimeFormatEngine::kShortMonthNames);
  }
  // No return follows, since throwError does not come back. An unknown style and an unknown
  // context share this message.
  throwError(env, ErrorId::ParameterNotAccepted, "invalid style or context");
}

ScriptObject* DateTimeFormatter_getWeekdayNames(DateTimeFormatterObject* self, String* nameStyle_, String* context_,
                                                MethodEnv* env) {
  // Called for its checks alone and the answer is dropped: a wrong context is refused, but the
  // weekday lists chosen below do not depend on it.
  standaloneContext(env, nameStyle_, context_);
  std::string style = utf8String(nameStyle_);
  if (style == "full") return nameVector(self, env, DateTimeFormatEngine::kWeekdayNames);
  if (style == "longAbbreviation") return nameVector(self, env, DateTimeFormatEngine::kShortWeekdayNames);
  // The shortest form is the standalone narrow list, typically a single letter, and it is used for
  // the "format" context as well. Entries can repeat, as with T for Tuesday and Thursday in
  // English, so a name does not identify its day; the index does.
  if (style == "shortAbbreviation") {
    return nameVector(self, env, DateTimeFormatEngine::kVeryShortStandaloneWeekdayNames);
  }
  throwError(env, ErrorId::ParameterNotAccepted, "invalid style or context");
}

// A failure also answers 0, the same as Sunday, so the status has to be read to tell them apart.
int32_t DateTimeFormatter_getFirstWeekday(DateTimeFormatterObject* self, MethodEnv* env) {
  self->status = services::kNoError;
  return dateEngineOf(self, env).firstWeekday(&self->status);
}

String* DateTimeFormatter_get_lastOperationStatus(DateTimeFormatterObject* self, MethodEnv* env) {
  return statusText(env, self->status);
}

// The locale as the script asked for it, next to the one actually resolved in the getter below.
// Both come from the resolution made in init, so changing styles or patterns does not alter them.
String* DateTimeFormatter_get_requestedLocaleIDName(DateTimeFormatterObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().requested()) : nullptr;
}

String* DateTimeFormatter_get_actualLocaleIDName(DateTimeFormatterObject* self, MethodEnv* env) {
  return self->engine ? localeName(env, self->engine->resolution().actual()) : nullptr;
}

// Uses the calendar service, the same one under which the date engine resolves its locale.
ScriptObject* DateTimeFormatter_static_getAvailableLocaleIDNames(globalization::DateTimeFormatterClass*,
                                                                 MethodEnv* env) {
  return availableNames(env, services::kCalendarService);
}

}  // namespace qz::abc_apilib
