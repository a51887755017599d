// The compiled bodies and natives of pryle.net:URLRequestDefaults: the
// defaults a new URLRequest copies, and the login credentials per host.
#include <string>

#include "apilib/URLRequestDefaults.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerCapabilities.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;

namespace {

URLRequestDefaultsClass defaultsOf(ClassClosure* self) { return URLRequestDefaultsClass(self); }

}  // namespace

void URLRequestDefaults_ctor(URLRequestDefaults, MethodEnv*) {}

// Every member first:
//   if (Security.sandboxType != Security.APPLICATION)
//     throw new SecurityError(..., kApplicationFeatureSecurityError);
void URLRequestDefaults_static_requireApplication(ClassClosure*, MethodEnv* env) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* caller = top->callerSecurityContext();
  if (!caller || !caller->isApplicationContent()) top->throwPlayerError(BuiltinClass::SecurityError, 3205, {});
}

// public static function get followRedirects():Boolean { requireApplication(); return _followRedirects; }
// (and the same for manageCookies, authenticate, useCache and cacheResponse, getters and setters)
bool URLRequestDefaults_static_get_followRedirects(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._followRedirects();
}
void URLRequestDefaults_static_set_followRedirects(ClassClosure* self, bool value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._followRedirects(value_);
}
bool URLRequestDefaults_static_get_manageCookies(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._manageCookies();
}
void URLRequestDefaults_static_set_manageCookies(ClassClosure* self, bool value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._manageCookies(value_);
}
bool URLRequestDefaults_static_get_authenticate(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._authenticate();
}
void URLRequestDefaults_static_set_authenticate(ClassClosure* self, bool value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._authenticate(value_);
}
bool URLRequestDefaults_static_get_useCache(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._useCache();
}
void URLRequestDefaults_static_set_useCache(ClassClosure* self, bool value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._useCache(value_);
}
bool URLRequestDefaults_static_get_cacheResponse(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._cacheResponse();
}
void URLRequestDefaults_static_set_cacheResponse(ClassClosure* self, bool value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._cacheResponse(value_);
}

// public static function get idleTimeout():Number { requireApplication(); return _idleTimeout; }
double URLRequestDefaults_static_get_idleTimeout(ClassClosure* self, MethodEnv*) {
  defaultsOf(self).requireApplication();
  return defaultsOf(self)._idleTimeout();
}

// public static function set idleTimeout(value:Number):void {
//   requireApplication();
//   if (value < 0) throw new RangeError(..., 2006);
//   _idleTimeout = value;
// }
void URLRequestDefaults_static_set_idleTimeout(ClassClosure* self, double value_, MethodEnv* env) {
  defaultsOf(self).requireApplication();
  if (value_ < 0) static_cast<PlayerToplevel*>(env->toplevel())->throwPlayerError(BuiltinClass::RangeError, 2006, {});
  defaultsOf(self)._idleTimeout(value_);
}

// public static function get userAgent():String {
//   requireApplication();
//   if (_userAgent) return _userAgent;
//   if (_defaultUserAgent == null) _defaultUserAgent = initUA();
//   return _defaultUserAgent;
// }
String* URLRequestDefaults_static_get_userAgent(ClassClosure* self, MethodEnv*) {
  URLRequestDefaultsClass defaults = defaultsOf(self);
  defaults.requireApplication();
  if (String* agent = defaults._userAgent(); agent && agent->length() > 0) return agent;
  if (!defaults._defaultUserAgent()) defaults._defaultUserAgent(defaults.initUA());
  return defaults._defaultUserAgent();
}

// public static function set userAgent(value:String):void { requireApplication(); _userAgent = value; }
void URLRequestDefaults_static_set_userAgent(ClassClosure* self, String* value_, MethodEnv*) {
  defaultsOf(self).requireApplication();
  defaultsOf(self)._userAgent(value_);
}

// public static function setLoginCredentialsForHost(hostname:String, user:String, password:String):void {
//   requireApplication();
//   if (_loginCredentials == null) _loginCredentials = initLoginCredentials();
//   _loginCredentials[hostname] = {user: user, pw: password};
// }
void URLRequestDefaults_static_setLoginCredentialsForHost(ClassClosure* self, String* hostname_, String* user_,
                                                          String* password_, MethodEnv* env) {
  AotBody cx(env);
  URLRequestDefaultsClass defaults = defaultsOf(self);
  defaults.requireApplication();
  if (isNullValue(defaults._loginCredentials()) || isUndefinedValue(defaults._loginCredentials()))
    defaults._loginCredentials(defaults.initLoginCredentials());
  ScriptValue entry = cx.newObject();
  cx.set(entry, "user"_name, user_);
  cx.set(entry, "pw"_name, password_);
  valueObject(defaults._loginCredentials())->setByValue(cx.box(hostname_), entry);
}

String* URLRequestDefaults_static_initUA(ClassClosure*, MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  std::string agent = player ? defaultUserAgent(*player) : std::string();
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(agent.data()), int32_t(agent.size()));
}

ScriptValue URLRequestDefaults_static_initLoginCredentials(ClassClosure*, MethodEnv* env) {
  return AotBody(env).newObject();
}

}  // namespace qz::abc_apilib
