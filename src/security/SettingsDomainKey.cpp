/*
 * Turns a URL into the text that names its settings domain, and presents a security context to the
 * settings store as such a domain. The scheme picks the form: local content shares one key, http,
 * https and ftp give scheme plus host, and other schemes keep the whole URL. Working out a key may
 * lock the context's exact-settings switch, so it is not a pure read. Single settings are read and
 * written through the context's sandbox policy, not through the key.
 */
#include "security/SettingsDomainKey.h"

#include <arpa/inet.h>

#include <cctype>

#include "security/SecurityContext.h"

namespace qz {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The lower-case scheme of "scheme:..." ("" without one; one letter is a drive).
std::string schemeOf(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  if (i < 2 || i >= url.size() || url[i] != ':' || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  return lower(url.substr(0, i));
}

// An address host in its canonical text; names pass unchanged.
std::string canonicalHost(const std::string& host) {
  char text[INET6_ADDRSTRLEN];
  if (host.find(':') != std::string::npos) {
    in6_addr a6;
    // inet_pton takes no brackets: "0:0:0:0:0:0:0:1" becomes "[::1]", while a host that already
    // has them fails to parse and returns unchanged.
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1 && inet_ntop(AF_INET6, &a6, text, sizeof text))
      return "[" + std::string(text) + "]";
    return host;
  }
  bool dotted = !host.empty();
  for (char c : host) dotted = dotted && (std::isdigit(static_cast<unsigned char>(c)) || c == '.');
  in_addr a4;
  if (dotted && inet_pton(AF_INET, host.c_str(), &a4) == 1 && inet_ntop(AF_INET, &a4, text, sizeof text))
    return text;
  return host;
}

}  // namespace

void urlSettingsDomain(const std::string& url, std::string* out, SecurityContext& context, uint32_t flags) {
  if (url.empty()) return;
  const std::string scheme = schemeOf(url);
  if (scheme.empty() || scheme == "file") {
    *out = "local";
    return;
  }
  bool exact;
  // The flag and application content decide without reading the switch, so neither of them locks
  // it.
  if (flags & kSettingsDomainExact) {
    exact = true;
  } else if (context.isApplicationContent()) {
    exact = false;
  } else {
    exact = context.exactSettings();
    context.lockExactSettings();
  }
  // Tested after the switch was read, so an rtmp URL locks it too, although its key ignores
  // `exact`.
  if (scheme != "http" && scheme != "https" && scheme != "ftp") {
    *out = url;
    return;
  }
  *out = scheme + "://" + canonicalHost(domainOfUrl(url, exact));
}

std::string settingsDomainKey(SecurityContext& context) {
  std::string key;
  urlSettingsDomain(context.url(), &key, context, 0);
  return key;
}

std::string PlayerSettingsStore::domainKey(SecurityContext* context) {
  return context ? settingsDomainKey(*context) : std::string("*");
}

ContextSettingsDomain::ContextSettingsDomain(SecurityContext& context)
    : context_(context), key_(settingsDomainKey(context)) {}

bool ContextSettingsDomain::readSetting(const std::string& name, SettingValue* out) {
  SandboxPolicy* policy = context_.sandboxPolicy();
  // Without a policy, or with an answer other than 1, the caller gets false.
  return policy && policy->settingQuery(&context_, name, out) == 1;
}

bool ContextSettingsDomain::writeSetting(const std::string& name, const SettingValue& value) {
  SandboxPolicy* policy = context_.sandboxPolicy();
  return policy && policy->settingWriteHandled(&context_, name, value, 0) == 1;
}

}  // namespace qz
