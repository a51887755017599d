/*
 * Sorts URLs into sandbox kinds and origins, and keeps the domain records and contexts made from
 * them. contextForUrl derives the kind, looks for a matching context, and otherwise finds or makes
 * the record for the origin and kind before it makes the context that points to it. reset moves
 * both lists into retired ones, so pointers handed out earlier stay valid while later lookups
 * start afresh.
 */
#include "player/security/SecurityContext.h"

#include <algorithm>
#include <cctype>

#include "memory/gc/AllocFlags.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"

namespace qz {

namespace {

// `prefix` must be in lower case already, since only the characters of `text` are folded.
bool startsWithIgnoreCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A URL with a scheme of letters, digits, "+", "-" or "." before its colon.
size_t schemeLength(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  // Zero means no scheme. The length must exceed 1 and the first character be a letter: "http:"
  // gives 4, while "C:/a" stops at 1 and gives 0.
  return i > 1 && i < url.size() && url[i] == ':' && std::isalpha(static_cast<unsigned char>(url[0])) ? i : 0;
}

}  // namespace

const char* sandboxKindName(int32_t kind) {
  static const char* const kNames[] = {"remote",       "localWithFile", "localWithNetwork",
                                       "localTrusted", "runtime",       "application"};
  return kind >= 0 && kind <= 5 ? kNames[kind] : nullptr;
}

SandboxKind sandboxKindOfUrl(const std::string& url, bool useNetwork, bool trustedLocal) {
  // Tested before the general scheme rule, under which "app:" would count as a scheme of length 3
  // and end up Remote.
  if (startsWithIgnoreCase(url, "app:")) return SandboxKind::Application;
  // A one-letter "scheme" is a drive letter: a local path.
  if (startsWithIgnoreCase(url, "file:") || schemeLength(url) == 0) {
    if (trustedLocal) return SandboxKind::LocalTrusted;
    return useNetwork ? SandboxKind::LocalWithNetwork : SandboxKind::LocalWithFile;
  }
  return SandboxKind::Remote;
}

std::string originOfUrl(const std::string& url) {
  if (startsWithIgnoreCase(url, "app:")) return "app:";
  const size_t scheme = schemeLength(url);
  // Local paths share this one origin whatever their folder or drive.
  if (scheme == 0 || startsWithIgnoreCase(url, "file:")) return "file:";
  // scheme "://" authority; the user part is not part of the origin.
  if (url.compare(scheme, 3, "://") != 0) return "";
  // The authority ends at the first "/", "?" or "#", and everything up to its last "@" is dropped:
  // "me@Host:81/a" leaves "Host:81", which is then put in lower case. The port stays as written,
  // so it is part of the origin.
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return "";
  return lower(url.substr(0, scheme)) + "://" + lower(authority);
}

// ---- PlayerDomainRecord ---------------------------------------------------------------------

// The collected record that holds the kind's policy, kept alive by a root
// over this field for as long as the player's record exists.
struct PlayerDomainRecord::Rooted {
  Rooted(GC* gc, SecurityDomainRecord* record) : record(record), root(gc, &this->record, sizeof(this->record)) {}
  // Declared before `root`, so the field is set before the root covers it and outlives the root at
  // destruction. The root holds this field's address, so a Rooted must stay where it was made.
  SecurityDomainRecord* record;
  CollectorRoot root;
};

PlayerDomainRecord::PlayerDomainRecord(SecurityContextRegistry* registry, SandboxKind kind, std::string origin,
                                       bool exact)
    : registry_(registry), kind_(kind), origin_(std::move(origin)), exact_(exact) {
  GC* gc = registry_->collector();
  // Without a collector there is no rooted record, and policy() answers null.
  if (gc) {
    // Allocated while this record's caller holds the collector entered.
    auto* record = new (gc, ZeroFill | HoldsPointers) SecurityDomainRecord(registry_, kind);
    rooted_ = std::make_unique<Rooted>(gc, record);
  }
  script_ = std::make_unique<ScriptDomainRecord>(gc);
}

PlayerDomainRecord::~PlayerDomainRecord() = default;

void PlayerDomainRecord::releaseScript() { script_->set(nullptr, nullptr); }

// Changes the kind here and in the collected record together. Lookups compare the kind, and
// sandboxKindOfUrl does not yield Runtime, so contextForUrl no longer matches contexts of this
// record.
void PlayerDomainRecord::makeRuntimeSandbox() {
  kind_ = SandboxKind::Runtime;
  trusted_ = true;
  if (rooted_) rooted_->record->makeRuntimeDomain();
}

SandboxPolicy* PlayerDomainRecord::policy() const { return rooted_ ? rooted_->record->policy() : nullptr; }

bool PlayerDomainRecord::readSetting(const std::string& name, SettingValue* out) {
  if (!isApplicationSandbox()) return false;
  ApplicationSettingsDomain application(registry_->player(), origin_);
  return application.readSetting(name, out);
}

bool PlayerDomainRecord::writeSetting(const std::string&, const SettingValue&) { return isApplicationSandbox(); }

// ---- SecurityContext ------------------------------------------------------------------------

SecurityContext::SecurityContext(std::string url, int32_t swfVersion, bool actionScript3, PlayerDomainRecord* exact)
    : url_(std::move(url)), swfVersion_(swfVersion), actionScript3_(actionScript3), exact_(exact) {}

// ---- SecurityContextRegistry ----------------------------------------------------------------

SecurityContextRegistry::SecurityContextRegistry(Player* player) : player_(player) {}

SecurityContextRegistry::~SecurityContextRegistry() = default;

GC* SecurityContextRegistry::collector() const { return player_ ? player_->collector() : nullptr; }

PlayerVmCore* SecurityContextRegistry::vmCore() const { return player_ ? player_->vmCore() : nullptr; }

PlayerDomainRecord* SecurityContextRegistry::recordFor(const std::string& origin, SandboxKind kind) {
  for (auto& record : records_) {
    if (record->kind() == kind && record->origin() == origin) return record.get();
  }
  // The list holds owning pointers, so its growth does not move a record and contexts can keep
  // plain pointers to it.
  records_.push_back(std::make_unique<PlayerDomainRecord>(this, kind, origin, true));
  return records_.back().get();
}

SecurityContext* SecurityContextRegistry::contextForUrl(const std::string& url, int32_t swfVersion,
                                                        bool actionScript3, bool useNetwork) {
  // Trust is passed as false, so a local URL gets a with-file or with-network kind here, not
  // LocalTrusted.
  const SandboxKind kind = sandboxKindOfUrl(url, useNetwork, false);
  for (auto& context : contexts_) {
    if (context->url() == url && context->swfVersion() == swfVersion &&
        context->isActionScript3() == actionScript3 && context->exactRecord()->kind() == kind)
      return context.get();
  }
  PlayerDomainRecord* record = recordFor(originOfUrl(url), kind);
  contexts_.push_back(std::make_unique<SecurityContext>(url, swfVersion, actionScript3, record));
  return contexts_.back().get();
}

void SecurityContextRegistry::reset() {
  root_ = nullptr;
  for (auto& record : records_) {
    record->releaseScript();
    retiredRecords_.push_back(std::move(record));
  }
  for (auto& context : contexts_) retiredContexts_.push_back(std::move(context));
  // The moved-from entries are null by now, and a lookup would dereference them, so both lists
  // must be emptied before the next one.
  records_.clear();
  contexts_.clear();
}

}  // namespace qz
