// The legacy security natives: what content may grant, load and read of
// its own security settings.
#include "player/legacy/LegacySecurity.h"

#include <strings.h>

#include "memory/base/PryleString.h"
#include "player/Player.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/legacy/LegacyNatives.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/IpAddress.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"

namespace qz::legacy {

namespace {

constexpr int32_t kSecurityClass = 12;

bool securityWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of an argument (an object through its toString); none when empty.
bool securityArgumentText(LegacyRuntime& rt, LegacyValue v, std::string* out) {
  // Undefined and null count as no argument here, not as the texts their conversion would give.
  if (legacyHeld(v) == kLegacyUndefined || legacyHeld(v) == kLegacyNull) return false;
  *out = rt.toText(v);
  return !out->empty();
}

// Methods 0 and 1: grants of the calling content.
LegacyValue securityAllowDomains(LegacyRuntime& rt, Player& player, LegacyNativeCall* call, bool insecureCall) {
  SecurityContext* context = player.callingSecurityContext();
  if (!context) return kLegacyFalse;
  // Application content gets the insecure form only through method 1. For other content the SWF
  // version decides too: a version 6 caller of method 0 grants insecurely, a version 7 caller does
  // not.
  const bool insecure = insecureCall || (!context->isApplicationContent() && context->swfVersion() < 7);
  if (!context->exactRecord() || call->argc <= 0) return kLegacyFalse;
  bool applied = false;
  for (int32_t i = 0; i < call->argc; ++i) {
    std::string text;
    // An argument without text is skipped and the rest still count: (undefined, "a.com") makes one
    // grant and answers true. False means that no argument had text.
    if (!securityArgumentText(rt, call->args[i], &text)) continue;
    applied = true;
    context->grantDomain(text, insecure);
  }
  return applied ? kLegacyTrue : kLegacyFalse;
}

}  // namespace

std::string legacyDomainEscape(const std::string& text) {
  // 1. A leading scheme of the web stays, in lower case.
  size_t at = 0;
  while (at < text.size() && securityWhiteSpace(text[at])) ++at;
  std::string out;
  // Without a known prefix the whole text goes on, leading white space included, so step 3 turns "
  // a" into "%20a", while " HTTP:a" becomes "http:a".
  std::string rest = text;
  for (const char* prefix : {"http:", "https:"}) {
    const size_t n = std::char_traits<char>::length(prefix);
    // The scan above stops at the text's size at the latest, so this unsigned subtraction cannot
    // wrap, even for an empty text.
    if (text.size() - at >= n && strncasecmp(text.c_str() + at, prefix, n) == 0) {
      out = prefix;
      rest = text.substr(at + n);
      break;
    }
  }
  // 2. An IPv6 literal, bracketed or not, in its one canonical text.
  IpAddress address;
  if ((address.parse(rest.c_str(), IpAddress::Brackets::Forbidden) ||
       address.parse(rest.c_str(), IpAddress::Brackets::Required)) &&
      address.family() == IpAddress::kIpv6) {
    const PryleString canonical = address.toString();
    return out + (canonical.text() ? canonical.text() : "");
  }
  // 3. Everything else escaped but letters, digits, "-" and ".".
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < rest.size();) {
    const auto c = static_cast<unsigned char>(rest[i]);
    // The lead byte alone gives the length: 0xC3 starts two bytes, 0xE2 three. A byte that can
    // start no sequence, such as 0x80, counts as one and is escaped by itself.
    const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + length > rest.size()) break;  // a sequence cut short ends the text
    for (size_t k = 0; k < length; ++k) {
      const auto b = static_cast<unsigned char>(rest[i + k]);
      if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.') {
        out += char(b);
      } else {
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    i += length;
  }
  return out;
}

void legacySecurityNative(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  if (!player) return;
  LegacyRuntime::EntryScope entry(rt);
  SecurityContext* current = player->currentSecurityContext();
  // Methods 3 and 4 depend on this flag and leave the call's result untouched for other content.
  // Methods 0 to 2 go by the calling context instead of the current one.
  const bool application = current && current->isApplicationContent();
  switch (call->index) {
    case 0:
    case 1:
      call->result = securityAllowDomains(rt, *player, call, call->index == 1);
      break;
    case 2: {
      std::string text;
      if (call->argc <= 0 || !securityArgumentText(rt, call->args[0], &text)) {
        call->result = kLegacyFalse;
        break;
      }
      PryleString url(text.c_str());
      // A bare host gets its scheme first, in place, so that the policy load is given a full URL.
      if (!hasUrlScheme(url.text())) hostToHttpUrl(&url);
      player->networkChecks().policies().loadPolicyFile(url.text(), player->callingSecurityContext());
      // True says only that the request was passed on; nothing that loadPolicyFile does is
      // reflected in it.
      call->result = kLegacyTrue;
      break;
    }
    case 3: {
      if (!application || call->argc <= 0) break;
      const int32_t number = rt.toInt(call->args[0]);
      // Held because toText can run an object's toString, and the player is still needed
      // afterwards for the platform request. Any new exit from this case must release it too.
      player->hold();
      std::string text = call->argc > 1 ? rt.toText(call->args[1]) : std::string();
      // A null or undefined argument arrives here as its name and counts as no text; a real string
      // "null" is treated the same way.
      if (text == "null" || text == "undefined") text.clear();
      call->result = player->platform().legacySecurityRequest(number, text);
      player->release();
      break;
    }
    case 4:
      if (!application || call->argc <= 0) break;
      call->result = rt.string(legacyDomainEscape(rt.toText(call->args[0])));
      break;
    case 5:
      if (!current) break;
      call->result = rt.string(current->isApplicationContent() ? current->exactRecord()->sandboxTypeName()
                                                                : current->sandboxTypeName());
      break;
    default:
      break;
  }
}

void ensureLegacySecurityNatives() { registerLegacyNativeDispatcher(kSecurityClass, &legacySecurityNative); }

}  // namespace qz::legacy
