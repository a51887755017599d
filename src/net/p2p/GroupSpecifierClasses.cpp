// GroupSpecifier: the option slots and the texts built from them, over the text rules of net/p2p/GroupspecText.h;
// the natives (the calling content's SWF version, SHA-256 of a byte array, secure random hexadecimal). The texts
// are what the library's reader (net/rtmfp/group/Groupspec.h) takes apart again.
#include <optional>
#include <string>

#include "net/p2p/GroupspecText.h"
#include "apilib/GroupSpecifier.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
#include "security/crypto/SecureRandom.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

namespace {

namespace gs = net::groupspec;

constexpr int32_t kNoSecurityContext = 2000;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kMaxGroupspecVersion = 2;
constexpr uint32_t kMaxRandomBytes = 32;
constexpr uint32_t kUniqueBytes = 32;

// Option types.
constexpr uint32_t kRouting = 0, kMulticast = 1, kObjectReplication = 2, kPosting = 3, kPublishHash = 5,
                   kPostingHash = 7, kIpMulticastAddress = 10, kBootstrapPeer = 11, kServerChannel = 12,
                   kPeerToPeerDisabled = 13, kTag = 14, kPublishAuthorization = 21, kPostingAuthorization = 23,
                   kIpMulticastMemberUpdates = 27, kVersion = 127;

String* text(MethodEnv* env, const std::string& t) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int32_t>(t.size()));
}

/// An error of builtin class `c` with `message` and no number.
[[noreturn]] void throwWithMessage(MethodEnv* env, BuiltinClass c, const char* message) {
  ClassClosure* error = builtinBaseClass(env, c);
  ScriptValue argv[2] = {objectToValue(error), stringToValue(env->core()->internLatin1Chars(message))};
  env->core()->throwValue(error->construct(1, argv));
}

[[noreturn]] void throwTextError(MethodEnv* env, gs::TextError error) {
  if (error == gs::TextError::Range) throwWithMessage(env, BuiltinClass::RangeError, "Value out of range");
  throwWithMessage(env, BuiltinClass::Error, "Invalid address");
}

/// The port argument: absent for null and undefined, else its number.
gs::PortArgument portOf(ScriptValue port) {
  if (isNullOrUndefined(port)) return std::nullopt;
  return valueToNumber(port);
}

String* encodeAddress(MethodEnv* env, String* address, ScriptValue port, String* source) {
  std::string a = utf8String(address), s = utf8String(source);
  gs::Encoded e = gs::encodeIPMulticastAddress(a, portOf(port), source ? std::optional<std::string_view>(s) : std::nullopt);
  if (!e.ok()) throwTextError(env, e.error);
  return text(env, e.text);
}

/// The options' texts one after another; a null option adds nothing.
String* joined(MethodEnv* env, std::initializer_list<String*> options) {
  std::string out;
  for (String* o : options) out += utf8String(o);
  return text(env, out);
}

bool isOn(String* option) { return option && option->length() > 0; }

/// A switch option: its bare option text when on, "" when off.
String* switchOption(MethodEnv* env, uint32_t type, bool on) {
  return text(env, on ? gs::toOption(type, "") : std::string());
}

/// The whole content of a byte array, whatever its position.
std::string_view contentOf(ByteArrayObject* bytes) {
  const ByteArrayCore& core = bytes->core();
  return std::string_view(reinterpret_cast<const char*>(core.bytes()), core.bytes() ? core.length() : 0);
}

[[noreturn]] void throwNullParameter(MethodEnv* env, const char* name) {
  static_cast<PlayerToplevel*>(env->toplevel())
      ->throwPlayerError(BuiltinClass::TypeError, kNullParameter, {env->core()->internLatin1Chars(name)});
}

/// Secure random bytes as hexadecimal; false when the platform gives none.
bool randomHex(uint32_t count, std::string* out) {
  uint8_t bytes[kMaxRandomBytes];
  SecureRandom random;
  if (random.generate(bytes, count) != SecureRandom::kOk) return false;
  *out = gs::hexOf(std::string_view(reinterpret_cast<const char*>(bytes), count));
  return true;
}

}  // namespace

using namespace as;

// public function GroupSpecifier(name:String) {
//   if (name == null || name.length == 0) throw new Error("Name can not be empty");
//   m_tag = the name's tag option; every other option off;
//   setPublishPassword(); setPostingPassword();
//   m_minGroupspecVersion = swfVersion >= 18 ? 2 : 1;
// }
void GroupSpecifier_ctor(GroupSpecifier self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  if (!name_ || name_->length() == 0) throwWithMessage(env, BuiltinClass::Error, "Name can not be empty");
  self.m_tag(text(env, gs::toOption(kTag, gs::hexOf(utf8String(name_)))));
  String* off = cx.str(""_str);
  self.m_unique(off);
  self.m_routing(off);
  self.m_multicast(off);
  self.m_objectReplication(off);
  self.m_posting(off);
  self.m_ipMulticastAddresses(off);
  self.m_bootstrapPeers(off);
  self.m_openServerChannel(off);
  self.m_disablePeerToPeer(off);
  self.m_ipMulticastMemberUpdates(off);
  self.setPublishPassword();
  self.setPostingPassword();
  self.m_minGroupspecVersion(self.swfVersion() >= 18 ? 2 : 1);
}

// The switches: public function get xEnabled():Boolean { return m_x != ""; }
// and public function set xEnabled(enabled:Boolean):void { m_x = enabled ? option : ""; }
bool GroupSpecifier_get_routingEnabled(GroupSpecifier self, MethodEnv*) { return isOn(self.m_routing()); }
void GroupSpecifier_set_routingEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_routing(switchOption(env, kRouting, enabled_));
}

bool GroupSpecifier_get_multicastEnabled(GroupSpecifier self, MethodEnv*) { return isOn(self.m_multicast()); }
void GroupSpecifier_set_multicastEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_multicast(switchOption(env, kMulticast, enabled_));
}

bool GroupSpecifier_get_objectReplicationEnabled(GroupSpecifier self, MethodEnv*) {
  return isOn(self.m_objectReplication());
}
void GroupSpecifier_set_objectReplicationEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_objectReplication(switchOption(env, kObjectReplication, enabled_));
}

bool GroupSpecifier_get_postingEnabled(GroupSpecifier self, MethodEnv*) { return isOn(self.m_posting()); }
void GroupSpecifier_set_postingEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_posting(switchOption(env, kPosting, enabled_));
}

bool GroupSpecifier_get_serverChannelEnabled(GroupSpecifier self, MethodEnv*) {
  return isOn(self.m_openServerChannel());
}
void GroupSpecifier_set_serverChannelEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_openServerChannel(switchOption(env, kServerChannel, enabled_));
}

bool GroupSpecifier_get_peerToPeerDisabled(GroupSpecifier self, MethodEnv*) {
  return isOn(self.m_disablePeerToPeer());
}
void GroupSpecifier_set_peerToPeerDisabled(GroupSpecifier self, bool disable_, MethodEnv* env) {
  AotBody cx(env);
  self.m_disablePeerToPeer(switchOption(env, kPeerToPeerDisabled, disable_));
}

bool GroupSpecifier_get_ipMulticastMemberUpdatesEnabled(GroupSpecifier self, MethodEnv*) {
  return isOn(self.m_ipMulticastMemberUpdates());
}
void GroupSpecifier_set_ipMulticastMemberUpdatesEnabled(GroupSpecifier self, bool enabled_, MethodEnv* env) {
  AotBody cx(env);
  self.m_ipMulticastMemberUpdates(switchOption(env, kIpMulticastMemberUpdates, enabled_));
}

// public function makeUnique():void { m_unique = the tag option of 32 secure random bytes; }
void GroupSpecifier_makeUnique(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  String* random = GroupSpecifierClass::of(cx).GetCryptoRandomString(kUniqueBytes);
  // A name that is not unique must not pass for one.
  if (!random) throwWithMessage(env, BuiltinClass::Error, "No secure random source");
  self.m_unique(text(env, gs::toOption(kTag, utf8String(random))));
}

// public function setPublishPassword(password:String = null, salt:String = null):void {
//   if (password == null || password == "") { m_publishAuth = ""; m_publishAuthHash = ""; return; }
//   m_publishAuth = encodePublishAuthorization(password);
//   m_publishAuthHash = toOption(5, SaltedSHA256(salt, stringToBytes(password)));
// }
void GroupSpecifier_setPublishPassword(GroupSpecifier self, String* password_, String* salt_, MethodEnv* env) {
  AotBody cx(env);
  if (!password_ || password_->length() == 0) {
    self.m_publishAuth(cx.str(""_str));
    self.m_publishAuthHash(cx.str(""_str));
    return;
  }
  GroupSpecifierClass cls = GroupSpecifierClass::of(cx);
  self.m_publishAuth(cls.encodePublishAuthorization(password_));
  self.m_publishAuthHash(cls.toOption(kPublishHash, cls.SaltedSHA256(salt_, cls.stringToBytes(password_))));
}

// public function setPostingPassword(password:String = null, salt:String = null):void: the same for posting.
void GroupSpecifier_setPostingPassword(GroupSpecifier self, String* password_, String* salt_, MethodEnv* env) {
  AotBody cx(env);
  if (!password_ || password_->length() == 0) {
    self.m_postingAuth(cx.str(""_str));
    self.m_postingAuthHash(cx.str(""_str));
    return;
  }
  GroupSpecifierClass cls = GroupSpecifierClass::of(cx);
  self.m_postingAuth(cls.encodePostingAuthorization(password_));
  self.m_postingAuthHash(cls.toOption(kPostingHash, cls.SaltedSHA256(salt_, cls.stringToBytes(password_))));
}

// public function addIPMulticastAddress(address:String, port:* = null, source:String = null):void {
//   m_ipMulticastAddresses += encodeIPMulticastAddress(address, port, source);
// }
void GroupSpecifier_addIPMulticastAddress(GroupSpecifier self, String* address_, ScriptValue port_, String* source_,
                                          MethodEnv* env) {
  AotBody cx(env);
  String* added = GroupSpecifierClass::of(cx).encodeIPMulticastAddress(address_, port_, source_);
  self.m_ipMulticastAddresses(joined(env, {self.m_ipMulticastAddresses(), added}));
}

// public function clearIPMulticastAddresses():void { m_ipMulticastAddresses = ""; }
void GroupSpecifier_clearIPMulticastAddresses(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  self.m_ipMulticastAddresses(cx.str(""_str));
}

// public function addBootstrapPeer(peerID:String):void { m_bootstrapPeers += encodeBootstrapPeerIDSpec(peerID); }
void GroupSpecifier_addBootstrapPeer(GroupSpecifier self, String* peerID_, MethodEnv* env) {
  AotBody cx(env);
  String* added = text(env, gs::toOption(kBootstrapPeer, utf8String(peerID_)));
  self.m_bootstrapPeers(joined(env, {self.m_bootstrapPeers(), added}));
}

// public function clearBootstrapPeers():void { m_bootstrapPeers = ""; }
void GroupSpecifier_clearBootstrapPeers(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  self.m_bootstrapPeers(cx.str(""_str));
}

// public function get minGroupspecVersion():int { return m_minGroupspecVersion; }
int32_t GroupSpecifier_get_minGroupspecVersion(GroupSpecifier self, MethodEnv*) {
  return self.m_minGroupspecVersion();
}

// public function set minGroupspecVersion(version:int):void { m_minGroupspecVersion = version > 1 ? version : 1; }
void GroupSpecifier_set_minGroupspecVersion(GroupSpecifier self, int32_t version_, MethodEnv*) {
  self.m_minGroupspecVersion(version_ > 1 ? version_ : 1);
}

// public function groupspecWithoutAuthorizations():String {
//   return "G:" + (version option above 1) + the options in their order + "00" + groupspecExtras();
// }
String* GroupSpecifier_groupspecWithoutAuthorizations(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  std::string out = "G:";
  int32_t version = self.m_minGroupspecVersion();
  if (version > 1) out += gs::toOption(kVersion, gs::vlu(uint32_t(version)));
  for (String* option : {self.m_routing(), self.m_multicast(), self.m_objectReplication(), self.m_posting(),
                         self.m_publishAuthHash(), self.m_postingAuthHash(), self.m_openServerChannel(),
                         self.m_disablePeerToPeer(), self.m_tag(), self.m_unique(),
                         self.m_ipMulticastMemberUpdates()}) {
    out += utf8String(option);
  }
  out += "00";
  out += utf8String(self.groupspecExtras());
  return text(env, out);
}

// private function groupspecExtras():String { return m_ipMulticastAddresses + m_bootstrapPeers; }
String* GroupSpecifier_groupspecExtras(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  return joined(env, {self.m_ipMulticastAddresses(), self.m_bootstrapPeers()});
}

// public function authorizations():String { return m_publishAuth + m_postingAuth; }
String* GroupSpecifier_authorizations(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  return joined(env, {self.m_publishAuth(), self.m_postingAuth()});
}

// public function groupspecWithAuthorizations():String {
//   return groupspecWithoutAuthorizations() + authorizations();
// }
String* GroupSpecifier_groupspecWithAuthorizations(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  String* without = self.groupspecWithoutAuthorizations();
  return joined(env, {without, self.authorizations()});
}

// public function toString():String { return groupspecWithAuthorizations(); }
String* GroupSpecifier_toString(GroupSpecifier self, MethodEnv* env) {
  AotBody cx(env);
  return self.groupspecWithAuthorizations();
}

int32_t GroupSpecifier_get_swfVersion(ScriptObject*, MethodEnv* env) {
  AotFrame frame(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* context = top->callerSecurityContext();
  if (!context) top->throwPlayerError(BuiltinClass::SecurityError, kNoSecurityContext);
  return context->swfVersion();
}

// public static function get maxSupportedGroupspecVersion():int { return 2; }
int32_t GroupSpecifier_static_get_maxSupportedGroupspecVersion(ClassClosure*, MethodEnv*) {
  return kMaxGroupspecVersion;
}

// public static function encodePostingAuthorization(password:String):String {
//   return toOption(23, byteArrayToHex(stringToBytes(password)));
// }
String* GroupSpecifier_static_encodePostingAuthorization(ClassClosure*, String* password_, MethodEnv* env) {
  AotBody cx(env);
  GroupSpecifierClass cls = GroupSpecifierClass::of(cx);
  return cls.toOption(kPostingAuthorization, cls.byteArrayToHex(cls.stringToBytes(password_)));
}

// public static function encodePublishAuthorization(password:String):String: the same with option 21.
String* GroupSpecifier_static_encodePublishAuthorization(ClassClosure*, String* password_, MethodEnv* env) {
  AotBody cx(env);
  GroupSpecifierClass cls = GroupSpecifierClass::of(cx);
  return cls.toOption(kPublishAuthorization, cls.byteArrayToHex(cls.stringToBytes(password_)));
}

// public static function encodeBootstrapPeerIDSpec(peerID:String):String
String* GroupSpecifier_static_encodeBootstrapPeerIDSpec(ClassClosure*, String* peerID_, MethodEnv* env) {
  AotBody cx(env);
  return text(env, gs::toOption(kBootstrapPeer, utf8String(peerID_)));
}

// public static function encodeIPMulticastAddressSpec(address:String, port:* = null, source:String = null):String {
//   return encodeIPMulticastAddress(address, port, source);
// }
String* GroupSpecifier_static_encodeIPMulticastAddressSpec(ClassClosure*, String* address_, ScriptValue port_,
                                                           String* source_, MethodEnv* env) {
  AotBody cx(env);
  return GroupSpecifierClass::of(cx).encodeIPMulticastAddress(address_, port_, source_);
}

// private static function encodeIPMulticastAddress(address:String, port:* = null, source:String = null):String:
// the IPv6 reading, else the IPv4 one (whose error stands), the source in the same family, as option 10.
String* GroupSpecifier_static_encodeIPMulticastAddress(ClassClosure*, String* address_, ScriptValue port_,
                                                       String* source_, MethodEnv* env) {
  AotBody cx(env);
  return encodeAddress(env, address_, port_, source_);
}

// private static function SaltedSHA256(salt:String, bytes:ByteArray):String {
//   if (salt == null || salt == "") return SHA256(bytes);
//   var salted:ByteArray = stringToBytes(salt); var hex:String = byteArrayToHex(salted);
//   salted.writeBytes(bytes); return hex + SHA256(salted);
// }
String* GroupSpecifier_static_SaltedSHA256(ClassClosure*, String* salt_, ByteArrayObject* bytes_, MethodEnv* env) {
  AotBody cx(env);
  GroupSpecifierClass cls = GroupSpecifierClass::of(cx);
  if (!salt_ || salt_->length() == 0) return cls.SHA256(bytes_);
  if (!bytes_) throwNullParameter(env, "bytes");
  ByteArrayObject* salted = cls.stringToBytes(salt_);
  String* hex = cls.byteArrayToHex(salted);
  std::string_view content = contentOf(bytes_);
  salted->core().write(content.data(), static_cast<uint32_t>(content.size()));
  return cx.concat({hex, cls.SHA256(salted)});
}

// private static function SHA256(bytes:ByteArray):String { return calcSHA256Digest(bytes); }
String* GroupSpecifier_static_SHA256(ClassClosure*, ByteArrayObject* bytes_, MethodEnv* env) {
  AotBody cx(env);
  return GroupSpecifierClass::of(cx).calcSHA256Digest(bytes_);
}

// private static function stringToBytes(text:String):ByteArray {
//   var bytes:ByteArray = new ByteArray(); bytes.writeUTFBytes(text); return bytes;
// }
ByteArrayObject* GroupSpecifier_static_stringToBytes(ClassClosure*, String* text_, MethodEnv* env) {
  AotBody cx(env);
  if (!text_) throwNullParameter(env, "value");
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
  std::string utf8 = utf8String(text_);
  bytes->core().write(utf8.data(), static_cast<uint32_t>(utf8.size()));
  return bytes;
}

// private static function byteArrayToHex(bytes:ByteArray):String: hexByte of every byte, from the first.
String* GroupSpecifier_static_byteArrayToHex(ClassClosure*, ByteArrayObject* bytes_, MethodEnv* env) {
  AotBody cx(env);
  if (!bytes_) throwNullParameter(env, "bytes");
  return text(env, gs::hexOf(contentOf(bytes_)));
}

// private static function hexByte(n:Number):String {
//   if (n > 255) throw new RangeError(...); return (n < 16 ? "0" : "") + n.toString(16);
// }
String* GroupSpecifier_static_hexByte(ClassClosure*, double n_, MethodEnv* env) {
  AotBody cx(env);
  std::optional<std::string> digits = n_ >= 0 && n_ < 256 ? gs::hexByte(int64_t(n_)) : std::nullopt;
  if (!digits) throwTextError(env, gs::TextError::Range);
  return text(env, *digits);
}

// private static function vlu(n:uint):String: 7-bit groups, most significant first.
String* GroupSpecifier_static_vlu(ClassClosure*, uint32_t n_, MethodEnv* env) {
  AotBody cx(env);
  return text(env, gs::vlu(n_));
}

// private static function toOption(type:uint, value:String):String {
//   var body:String = vlu(type) + value; return vlu(body.length / 2) + body;
// }
String* GroupSpecifier_static_toOption(ClassClosure*, uint32_t type_, String* value_, MethodEnv* env) {
  AotBody cx(env);
  return text(env, gs::toOption(type_, utf8String(value_)));
}

String* GroupSpecifier_static_calcSHA256Digest(ClassClosure*, ByteArrayObject* bytes_, MethodEnv* env) {
  AotFrame frame(env);
  if (!bytes_) throwNullParameter(env, "bytes");
  return env->core()->internLatin1Chars(gs::sha256Hex(contentOf(bytes_)).c_str());
}

String* GroupSpecifier_static_GetCryptoRandomString(ClassClosure*, uint32_t count_, MethodEnv* env) {
  AotFrame frame(env);
  if (count_ > kMaxRandomBytes) return nullptr;
  std::string hex;
  if (!randomHex(count_, &hex)) return nullptr;
  return env->core()->internLatin1Chars(hex.c_str());
}

}  // namespace qz::abc_apilib
