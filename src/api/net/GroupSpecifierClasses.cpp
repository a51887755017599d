// GroupSpecifier: the option slots and the texts built from them, over the text rules of api/net/GroupspecText.h;
// the natives (the calling content's SWF version, SHA-256 of a byte array, secure random hexadecimal).
#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <string>

#include "api/net/GroupspecText.h"
#include "apilib/GroupSpecifier.h"
#include "apilib/group_specifier_script.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "security/SecurityContext.h"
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
namespace Slots = GroupSpecifier_;

// Assembles group specifier strings from options that are kept as finished text. Each option slot
// holds its encoded form, or an empty string when unset, so setters encode at once and the output
// methods only join slots in a fixed order. Switches and passwords replace their slot, while
// multicast addresses and bootstrap peers append to theirs. The version is the exception: it is
// kept as an integer and encoded when the text is built. The static methods offer the same
// encodings without an instance.
constexpr int32_t kNoSecurityContext = 2000;
constexpr int32_t kNullParameter = 2007;
constexpr int32_t kMaxGroupspecVersion = 2;
// Also the size of the stack buffer in randomHex, so a larger request must be refused before it
// gets there.
constexpr uint32_t kMaxRandomBytes = 32;
// Must not exceed kMaxRandomBytes; otherwise the random string would be null and makeUnique would
// throw every time.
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
  // The error class itself fills slot 0 as receiver and the message is the one real argument,
  // hence the count of 1.
  ClassClosure* error = builtinBaseClass(env, c);
  ScriptValue argv[2] = {objectToValue(error), stringToValue(env->core()->internLatin1Chars(message))};
  env->core()->throwValue(error->construct(1, argv));
}

// Only a range failure becomes a RangeError; every other encoding failure is reported as an
// invalid address.
[[noreturn]] void throwTextError(MethodEnv* env, gs::TextError error) {
  if (error == gs::TextError::Range) throwWithMessage(env, BuiltinClass::RangeError, "Value out of range");
  throwWithMessage(env, BuiltinClass::Error, "Invalid address");
}

/// The port argument: absent for null and undefined, else its number.
gs::PortArgument portOf(ScriptValue port) {
  // Absent and zero differ: undefined gives no port at all, while 0 is passed to the encoder as a
  // port to judge.
  if (isNullOrUndefined(port)) return std::nullopt;
  return valueToNumber(port);
}

String* encodeAddress(MethodEnv* env, String* address, ScriptValue port, String* source) {
  // Both strings are locals because the encoder receives views into them, which must stay valid
  // through the call. A null source becomes an absent one, whereas an empty string counts as
  // given.
  std::string a = utf8String(address), s = utf8String(source);
  gs::Encoded e = gs::encodeIPMulticastAddress(a, portOf(port), source ? std::optional<std::string_view>(s) : std::nullopt);
  if (!e.ok()) throwTextError(env, e.error);
  return text(env, e.text);
}

String* slotText(ScriptObject* self, uint32_t slot) { return slotGet<String*>(self, slot); }

std::string slotUtf8(ScriptObject* self, uint32_t slot) { return utf8String(slotText(self, slot)); }

void setSlotText(ScriptObject* self, uint32_t slot, MethodEnv* env, const std::string& value) {
  slotSet<String*>(self, slot, text(env, value));
}

// Non-empty text is the only record that an option is on, so the switch getters rely on the slot
// text alone.
bool isSet(ScriptObject* self, uint32_t slot) {
  String* s = slotText(self, slot);
  return s && s->length() > 0;
}

/// A switch option: its bare option text when on, "" when off.
void setSwitch(ScriptObject* self, uint32_t slot, uint32_t type, bool on, MethodEnv* env) {
  setSlotText(self, slot, env, on ? gs::toOption(type, "") : std::string());
}

// The authorization carries the password itself in hexadecimal, unlike the hash option, which
// carries a salted digest.
std::string authorizationOf(uint32_t type, String* password) { return gs::toOption(type, gs::hexOf(utf8String(password))); }

void setPassword(ScriptObject* self, uint32_t authSlot, uint32_t hashSlot, uint32_t authType, uint32_t hashType,
                 String* password, String* salt, MethodEnv* env) {
  // A null or empty password clears both slots. The two change together, so the hash in the
  // specifier belongs to the password in the authorization.
  if (!password || password->length() == 0) {
    setSlotText(self, authSlot, env, "");
    setSlotText(self, hashSlot, env, "");
    return;
  }
  setSlotText(self, authSlot, env, authorizationOf(authType, password));
  setSlotText(self, hashSlot, env, gs::toOption(hashType, gs::saltedSha256(utf8String(salt), utf8String(password))));
}

/// Secure random bytes as hexadecimal; false when the system gives none.
bool randomHex(uint32_t count, std::string* out) {
  // The caller must keep count within kMaxRandomBytes. A count of 0 skips the loop and yields an
  // empty string.
  uint8_t bytes[kMaxRandomBytes];
  size_t filled = 0;
  while (filled < count) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal. The loop asks
    // for the remainder, retries on EINTR and gives up on any other error, leaving the output
    // untouched.
    ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  *out = gs::hexOf(std::string_view(reinterpret_cast<const char*>(bytes), count));
  return true;
}

}  // namespace

void group_specifier_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_GroupSpecifier, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

void GroupSpecifier_ctor(ScriptObject* self, String* name_, MethodEnv* env) {
  AotFrame frame(env);
  GroupSpecifier_::GroupSpecifier_initFields(self);
  // Checked before any text is built, so a specifier without a name cannot be constructed.
  if (!name_ || name_->length() == 0) throwWithMessage(env, BuiltinClass::Error, "Name can not be empty");
  // The name is stored as the hexadecimal of its UTF-8 bytes: "ab" becomes 6162 inside the tag
  // option.
  setSlotText(self, Slots::kSlot_m_tag, env, gs::toOption(kTag, gs::hexOf(utf8String(name_))));
  // These slots start as empty strings, the value that means unset. The four password slots are
  // missing from the list because the two calls below clear them.
  for (uint32_t slot : {Slots::kSlot_m_unique, Slots::kSlot_m_routing, Slots::kSlot_m_multicast,
                        Slots::kSlot_m_objectReplication, Slots::kSlot_m_posting, Slots::kSlot_m_ipMulticastAddresses,
                        Slots::kSlot_m_bootstrapPeers, Slots::kSlot_m_openServerChannel,
                        Slots::kSlot_m_disablePeerToPeer, Slots::kSlot_m_ipMulticastMemberUpdates}) {
    setSlotText(self, slot, env, "");
  }
  GroupSpecifier_setPublishPassword(self, nullptr, nullptr, env);
  GroupSpecifier_setPostingPassword(self, nullptr, nullptr, env);
  // Content of SWF version 18 or later starts at 2 and version 17 at 1. Reading the version throws
  // when there is no calling security context, and the constructor then fails as well.
  GroupSpecifier_::set_m_minGroupspecVersion(self, GroupSpecifier_get_swfVersion(self, env) >= 18 ? 2 : 1);
}

#define QZ_GROUPSPEC_SWITCH(Name, Slot, Type)                                                  \
  bool GroupSpecifier_get_##Name(ScriptObject* self, MethodEnv*) { return isSet(self, Slots::Slot); } \
  void GroupSpecifier_set_##Name(ScriptObject* self, bool on, MethodEnv* env) {               \
    AotFrame frame(env);                                                                       \
    setSwitch(self, Slots::Slot, Type, on, env);                                               \
  }
// Each use defines a getter and setter pair over one slot. Setting true stores the bare option and
// setting false stores an empty string, so repeating a call has no further effect. The order of
// these uses does not affect the order in the finished text.
QZ_GROUPSPEC_SWITCH(routingEnabled, kSlot_m_routing, kRouting)
QZ_GROUPSPEC_SWITCH(multicastEnabled, kSlot_m_multicast, kMulticast)
QZ_GROUPSPEC_SWITCH(objectReplicationEnabled, kSlot_m_objectReplication, kObjectReplication)
QZ_GROUPSPEC_SWITCH(postingEnabled, kSlot_m_posting, kPosting)
QZ_GROUPSPEC_SWITCH(serverChannelEnabled, kSlot_m_openServerChannel, kServerChannel)
QZ_GROUPSPEC_SWITCH(peerToPeerDisabled, kSlot_m_disablePeerToPeer, kPeerToPeerDisabled)
QZ_GROUPSPEC_SWITCH(ipMulticastMemberUpdatesEnabled, kSlot_m_ipMulticastMemberUpdates, kIpMulticastMemberUpdates)
#undef QZ_GROUPSPEC_SWITCH

void GroupSpecifier_makeUnique(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // The static method ignores its class argument, so null will do. The 32 random bytes come back
  // as 64 hexadecimal digits.
  String* random = GroupSpecifier_static_GetCryptoRandomString(nullptr, kUniqueBytes, env);
  // A name that is not unique must not pass for one.
  if (!random) throwWithMessage(env, BuiltinClass::Error, "No secure random source");
  // Uses the same option type as the name but a slot of its own, so the name is kept. A second
  // call replaces the earlier random value.
  setSlotText(self, Slots::kSlot_m_unique, env, gs::toOption(kTag, utf8String(random)));
}

// Shares its logic with setPostingPassword and differs only in slots and option types: 21 and 5
// here, 23 and 7 there. Those pairs must not be mixed.
void GroupSpecifier_setPublishPassword(ScriptObject* self, String* password_, String* salt_, MethodEnv* env) {
  AotFrame frame(env);
  setPassword(self, Slots::kSlot_m_publishAuth, Slots::kSlot_m_publishAuthHash, kPublishAuthorization, kPublishHash,
              password_, salt_, env);
}

void GroupSpecifier_setPostingPassword(ScriptObject* self, String* password_, String* salt_, MethodEnv* env) {
  AotFrame frame(env);
  setPassword(self, Slots::kSlot_m_postingAuth, Slots::kSlot_m_postingAuthHash, kPostingAuthorization, kPostingHash,
              password_, salt_, env);
}

void GroupSpecifier_addIPMulticastAddress(ScriptObject* self, String* address_, ScriptValue port_, String* source_,
                                          MethodEnv* env) {
  AotFrame frame(env);
  // Encoding comes first and throws on a bad address or port, so a failed call leaves the list as
  // it was.
  std::string added = utf8String(encodeAddress(env, address_, port_, source_));
  setSlotText(self, Slots::kSlot_m_ipMulticastAddresses, env, slotUtf8(self, Slots::kSlot_m_ipMulticastAddresses) + added);
}

void GroupSpecifier_clearIPMulticastAddresses(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  setSlotText(self, Slots::kSlot_m_ipMulticastAddresses, env, "");
}

// Appends to the slot, so peers appear in the order of the calls and a repeated ID appears twice.
void GroupSpecifier_addBootstrapPeer(ScriptObject* self, String* peerID_, MethodEnv* env) {
  AotFrame frame(env);
  setSlotText(self, Slots::kSlot_m_bootstrapPeers, env,
              slotUtf8(self, Slots::kSlot_m_bootstrapPeers) + gs::toOption(kBootstrapPeer, utf8String(peerID_)));
}

void GroupSpecifier_clearBootstrapPeers(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  setSlotText(self, Slots::kSlot_m_bootstrapPeers, env, "");
}

int32_t GroupSpecifier_get_minGroupspecVersion(ScriptObject* self, MethodEnv*) {
  return GroupSpecifier_::get_m_minGroupspecVersion(self);
}

void GroupSpecifier_set_minGroupspecVersion(ScriptObject* self, int32_t version_, MethodEnv*) {
  // Raises anything below 1 to 1: both 0 and -5 are stored as 1, while 2 stays 2.
  GroupSpecifier_::set_m_minGroupspecVersion(self, version_ > 1 ? version_ : 1);
}

// A new specifier at version 1 gives just "G:", the tag option and "00", since its other slots are
// empty.
String* GroupSpecifier_groupspecWithoutAuthorizations(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  std::string out = "G:";
  int32_t version = GroupSpecifier_::get_m_minGroupspecVersion(self);
  // Version 1 is implied by leaving the option out, so only higher versions are written.
  if (version > 1) out += gs::toOption(kVersion, gs::vlu(uint32_t(version)));
  // The order of this list is the order in the text, and changing it changes the string made from
  // the same options. Passwords appear only through their hash slots.
  for (uint32_t slot : {Slots::kSlot_m_routing, Slots::kSlot_m_multicast, Slots::kSlot_m_objectReplication,
                        Slots::kSlot_m_posting, Slots::kSlot_m_publishAuthHash, Slots::kSlot_m_postingAuthHash,
                        Slots::kSlot_m_openServerChannel, Slots::kSlot_m_disablePeerToPeer, Slots::kSlot_m_tag,
                        Slots::kSlot_m_unique, Slots::kSlot_m_ipMulticastMemberUpdates}) {
    out += slotUtf8(self, slot);
  }
  // Written between the options and the extras even when there are no extras.
  out += "00";
  out += utf8String(GroupSpecifier_groupspecExtras(self, env));
  return text(env, out);
}

// Multicast addresses come before bootstrap peers, whatever the order in which they were added.
String* GroupSpecifier_groupspecExtras(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, slotUtf8(self, Slots::kSlot_m_ipMulticastAddresses) + slotUtf8(self, Slots::kSlot_m_bootstrapPeers));
}

// Joins the publish authorization and then the posting one; the result is empty when neither
// password is set.
String* GroupSpecifier_authorizations(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, slotUtf8(self, Slots::kSlot_m_publishAuth) + slotUtf8(self, Slots::kSlot_m_postingAuth));
}

// The authorizations follow the extras at the very end, so the text without them is a prefix of
// this one.
String* GroupSpecifier_groupspecWithAuthorizations(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, utf8String(GroupSpecifier_groupspecWithoutAuthorizations(self, env)) +
                       utf8String(GroupSpecifier_authorizations(self, env)));
}

// Converting the object to a string therefore includes the authorizations, and with them the
// passwords.
String* GroupSpecifier_toString(ScriptObject* self, MethodEnv* env) {
  return GroupSpecifier_groupspecWithAuthorizations(self, env);
}

int32_t GroupSpecifier_get_swfVersion(ScriptObject*, MethodEnv* env) {
  AotFrame frame(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  SecurityContext* context = top->callerSecurityContext();
  // The throw does not return, so the context is not null on the next line.
  if (!context) top->throwPlayerError(BuiltinClass::SecurityError, kNoSecurityContext);
  return context->swfVersion();
}

int32_t GroupSpecifier_static_get_maxSupportedGroupspecVersion(ClassClosure*, MethodEnv*) {
  return kMaxGroupspecVersion;
}

// An empty password still yields an option here, while setPostingPassword would clear the slot.
String* GroupSpecifier_static_encodePostingAuthorization(ClassClosure*, String* password_, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, authorizationOf(kPostingAuthorization, password_));
}

String* GroupSpecifier_static_encodePublishAuthorization(ClassClosure*, String* password_, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, authorizationOf(kPublishAuthorization, password_));
}

// Gives the same text that addBootstrapPeer appends for this ID, without storing it.
String* GroupSpecifier_static_encodeBootstrapPeerIDSpec(ClassClosure*, String* peerID_, MethodEnv* env) {
  AotFrame frame(env);
  return text(env, gs::toOption(kBootstrapPeer, utf8String(peerID_)));
}

String* GroupSpecifier_static_encodeIPMulticastAddressSpec(ClassClosure*, String* address_, ScriptValue port_,
                                                           String* source_, MethodEnv* env) {
  AotFrame frame(env);
  return encodeAddress(env, address_, port_, source_);
}

String* GroupSpecifier_static_calcSHA256Digest(ClassClosure*, ByteArrayObject* bytes_, MethodEnv* env) {
  AotFrame frame(env);
  if (!bytes_)
    static_cast<PlayerToplevel*>(env->toplevel())
        ->throwPlayerError(BuiltinClass::TypeError, kNullParameter, {env->core()->internLatin1Chars("bytes")});
  // The whole content, whatever the position.
  const ByteArrayCore& core = bytes_->core();
  uint32_t length = core.length();
  // An array without storage has a null pointer, so it is given a length of 0 and digested as
  // empty content.
  std::string_view content(reinterpret_cast<const char*>(core.bytes()), core.bytes() ? length : 0);
  return env->core()->internLatin1Chars(gs::sha256Hex(content).c_str());
}

String* GroupSpecifier_static_GetCryptoRandomString(ClassClosure*, uint32_t count_, MethodEnv* env) {
  AotFrame frame(env);
  // Too large a count is answered with null and no error, as is a failing random source. A count
  // of 16 gives 32 digits, and 0 gives an empty string.
  if (count_ > kMaxRandomBytes) return nullptr;
  std::string hex;
  if (!randomHex(count_, &hex)) return nullptr;
  return env->core()->internLatin1Chars(hex.c_str());
}

}  // namespace qz::abc_apilib
