// pryle.profiler.Telemetry (telemetry.as): content's own metrics, spans and
// command handlers on the player's telemetry stream. Before the content
// started the detailed metrics every sending method is a silent no-op; the
// names beginning with "." belong to the runtime.
#include <cmath>
#include <string>

#include "apilib/Telemetry.h"
#include "apilib/telemetry_script.h"
#include "diagnostics/sampler/TelemetrySampler.h"
#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryScriptValues.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::tlm {

// Names, domains and handlers are three parallel lists: index i in each describes the same
// command, so they must grow and shrink together.
bool PlayerTelemetry::hasScriptCommandHandler(const std::string& name) const {
  for (const std::string& n : handlerNames_)
    if (n == name) return true;
  return false;
}

// A taken name is refused, even for the same domain, so a handler must be unregistered before it
// can be replaced. The handlers sit in a rooted list, which keeps the closures alive for the
// collector while the player holds them.
bool PlayerTelemetry::registerScriptCommandHandler(const std::string& name, ScriptValue handler, const void* domain) {
  if (hasScriptCommandHandler(name)) return false;
  if (!handlers_) handlers_ = std::make_unique<RootedList<ScriptValue>>(player_.collector());
  handlerNames_.push_back(name);
  handlerDomains_.push_back(domain);
  handlers_->push_back(handler);
  session_->registerCommand(name.c_str(), this);
  return true;
}

// Returns 1 when removed, 0 when the name is unknown and -1 when another domain registered it, in
// which case nothing changes.
int PlayerTelemetry::unregisterScriptCommandHandler(const std::string& name, const void* domain) {
  for (size_t i = 0; i < handlerNames_.size(); ++i) {
    if (handlerNames_[i] != name) continue;
    if (handlerDomains_[i] != domain) return -1;
    // The last entry moves into the gap in all three lists, so removal does not shift the rest but
    // does not keep their order. With A, B, C, removing A leaves C, B.
    const size_t last = handlerNames_.size() - 1;
    handlerNames_[i] = handlerNames_[last];
    handlerDomains_[i] = handlerDomains_[last];
    (*handlers_)[i] = (*handlers_)[last];
    handlerNames_.pop_back();
    handlerDomains_.pop_back();
    handlers_->pop_back();
    session_->unregisterCommand(name.c_str());
    return 1;
  }
  return 0;
}

// True means a response was sent, be it a result or an error. False means no script handler took
// the request and nothing was sent, so the caller still has to answer it.
bool PlayerTelemetry::invokeScriptCommandHandler(const TelemetryRequestContext& context) {
  const TelemetryRequest& request = context.request;
  // 1.
  if (!customMetrics_) {
    sendErrorResponse(context.responder, request, -2, "Invalid method");
    return true;
  }
  // 2.
  size_t at = handlerNames_.size();
  for (size_t i = 0; i < handlerNames_.size(); ++i)
    if (handlerNames_[i] == *request.method()) at = i;
  if (at == handlerNames_.size() || !handlers_) return false;
  // The handler is copied out before the call, since the script it runs may register or unregister
  // commands and so reorder the lists.
  ScriptValue handler = (*handlers_)[at];
  ScriptObject* function = isObjectValue(handler) ? valueObject(handler) : nullptr;
  if (!function) return false;
  Toplevel* top = function->toplevel();
  VmCore* core = top->core();
  const int32_t swfVersion = player_.effectiveSwfVersion();
  // 3. The parameters as one Array argument.
  auto* array = new TelemetryArray(true);
  const TelemetryValue params = TelemetryValue::of(array);
  if (const std::vector<TelemetryValue>* given = request.params())
    for (const TelemetryValue& p : *given) array->appendDense(p);
  // These start as the answer for a failure without details; a successful call or a thrown Error
  // replaces it.
  bool returned = false;
  int32_t code = -1;
  std::string message = "Unknown error";
  std::unique_ptr<TelemetryScriptValue> result;
  guardScript(
      core, kTryFrameNative,
      [&] {
        // Building the argument happens inside the guard because it can run constructors and
        // setters of content classes, whose exceptions must become an error response too.
        ScriptValue array = fromTelemetryValue(top, params);
        // The first slot is the receiver and is not counted, so the call passes one argument.
        ScriptValue argv[2] = {kUndefinedValue, array};
        ScriptValue value = function->call(1, argv);
        // 4.
        result = std::make_unique<TelemetryScriptValue>(top, value, scriptTraits_, swfVersion);
        // Set last: converting the returned object can run getters, and a throw there must count
        // as a failed call.
        returned = true;
      },
      [&](ThrownValue* thrown) {
        // 5-6.
        ScriptValue e = thrown ? thrown->value() : kUndefinedValue;
        // A thrown Error supplies its errorID and message, so one with id 2004 and text "bad" is
        // answered with code 2004 and "bad". Any other thrown value keeps -1 and "Unknown error",
        // and a message that is not a string becomes empty text.
        if (ErrorObject::ofValue(e)) {
          code = valueToInt32(top->getPublicProperty(e, core->internLatin1Chars("errorID")));
          ScriptValue text = top->getPublicProperty(e, core->internLatin1Chars("message"));
          message = isStringValue(text) && valueString(text) ? utf8String(valueString(text)) : std::string();
        }
      });
  if (returned && result)
    sendResultResponse(context.responder, request, result->writer());
  else
    sendErrorResponse(context.responder, request, code, message.c_str());
  return true;
}

}  // namespace qz::tlm

namespace qz::abc_apilib {
using namespace as;
using tlm::PlayerTelemetry;

namespace {

PlayerTelemetry* telemetryOf(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  return player ? PlayerTelemetry::of(*player) : nullptr;
}

/// The telemetry whose custom metrics flow, else null.
PlayerTelemetry* customMetricsOf(MethodEnv* env) {
  // The senders ask this before they check the metric name, so a name that would throw later
  // passes silently while custom metrics are off.
  PlayerTelemetry* t = telemetryOf(env);
  return t && t->session().enabled() && t->customMetricsActive() ? t : nullptr;
}

/// ArgumentError 2004 for a null name or one of the runtime's.
std::string checkedName(MethodEnv* env, String* name) {
  // An empty name is accepted; a null one or a leading dot throws.
  std::string text = name ? utf8String(name) : std::string();
  if (!name || (!text.empty() && text[0] == '.')) throwError(env, ErrorId::InvalidParameter);
  return text;
}

// The pointer serves as an identity, stored at registration and compared at removal. It is null
// when the toplevel is not a player's or has no calling security context.
const void* callerDomain(MethodEnv* env) {
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* context = top ? top->callerSecurityContext() : nullptr;
  return context ? static_cast<const void*>(context->domainRecord(0)) : nullptr;
}

}  // namespace

// The instance constructor only runs Object's.
void Telemetry_ctor(Telemetry self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// Microseconds on the session's clock, to be handed back later as the start of a span; 0 while no
// session is enabled.
double Telemetry_static_get_spanMarker(ClassClosure*, MethodEnv* env) {
  PlayerTelemetry* t = telemetryOf(env);
  return t && t->session().enabled() ? double(t->session().currentMicros()) : 0;
}

bool Telemetry_static_get_connected(ClassClosure*, MethodEnv* env) {
  PlayerTelemetry* t = telemetryOf(env);
  return t && t->connected();
}

void Telemetry_static_sendMetric(ClassClosure*, String* metric_, ScriptValue value_, MethodEnv* env) {
  PlayerTelemetry* t = customMetricsOf(env);
  if (!t) return;
  const std::string name = checkedName(env, metric_);
  // The value is converted before anything is sent. Conversion can run getters that throw or send
  // metrics themselves, and either would otherwise fall between the time record and its metric.
  tlm::TelemetryScriptValue value(env->toplevel(), value_, t->scriptTraits(), t->player().effectiveSwfVersion());
  t->session().sendTime(".tlm.custom.metric.time");
  t->session().sendWrittenMetric(name.c_str(), value.writer(), true);
}

// The start marker is clamped before the cast, because converting a negative, NaN or too large
// double to an unsigned integer is undefined in C++. Thus -5 becomes 0 and anything from 2 to the
// 64th up becomes UINT64_MAX.
void Telemetry_static_sendSpanMetric(ClassClosure*, String* metric_, double startSpanMarker_, ScriptValue value_,
                                     MethodEnv* env) {
  PlayerTelemetry* t = customMetricsOf(env);
  if (!t) return;
  const std::string name = checkedName(env, metric_);
  // Truncated; negative and NaN give 0.
  const uint64_t start = startSpanMarker_ > 0 ? (startSpanMarker_ >= 18446744073709551616.0
                                                     ? UINT64_MAX
                                                     : uint64_t(startSpanMarker_))
                                              : 0;
  // Without a value the record is a plain span that carries its name and times.
  if (isNullValue(value_) || isUndefinedValue(value_)) {
    t->session().sendSpan(name.c_str(), start, false, true);
  } else {
    tlm::TelemetryScriptValue value(env->toplevel(), value_, t->scriptTraits(), t->player().effectiveSwfVersion());
    const tlm::TelemetryValueWriter writer = value.writer();
    tlm::TelemetrySpanValue v{tlm::TelemetrySpanValue::Kind::Written};
    // The span value holds a pointer to the writer, so both the writer and the converted value
    // must live until sendSpanValue returns.
    v.written = &writer;
    t->session().sendSpanValue(name.c_str(), start, v, false, true);
  }
  if (diagnostics::TelemetrySampler* sampler = t->sampler(); sampler && t->session().enabled())
    t->session().sendUInt(".sampler.calldepth", sampler->captureCallStack());
}

bool Telemetry_static_registerCommandHandler(ClassClosure*, String* commandName_, FunctionObject* handler_,
                                             MethodEnv* env) {
  // Registering does not need custom metrics to be active; until they are, requests for the
  // command are answered with the error -2. A null handler returns false before the name is
  // checked.
  PlayerTelemetry* t = handler_ ? telemetryOf(env) : nullptr;
  if (!t) return false;
  const std::string name = checkedName(env, commandName_);
  return t->registerScriptCommandHandler(name, objectToValue(static_cast<ScriptObject*>(handler_)),
                                         callerDomain(env));
}

bool Telemetry_static_unregisterCommandHandler(ClassClosure*, String* commandName_, MethodEnv* env) {
  PlayerTelemetry* t = commandName_ ? telemetryOf(env) : nullptr;
  if (!t) return true;
  // An unknown name counts as success, so false is left for a command that belongs to another
  // domain.
  return t->unregisterScriptCommandHandler(utf8String(commandName_), callerDomain(env)) >= 0;
}

}  // namespace qz::abc_apilib
