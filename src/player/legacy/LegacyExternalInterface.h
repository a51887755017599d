#pragma once
// The AS1/AS2 external interface: native class 14. Content injects the
// page glue once, registers callbacks the host page may call by name, and
// evaluates script text in the page or calls out to it; this device has no
// host page, so every call into the page answers null. The class also
// escapes and unescapes XML text and quotes text for the page's strings.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyExternalInterfaceClassId = 14;

/// The page library that turns page values into the XML value form,
/// evaluated once before the first call into the page.
extern const char kLegacyExternalPageGlue[];

/// What one layer keeps of its callbacks: the active records (newest
/// first), the ones replaced since, and whether the glue was injected.
class LegacyExternalCallbacks {
 public:
  struct Record {
    std::string name;
    SecurityContext* context = nullptr;  ///< the registering script's
    LegacyValue function = kLegacyUndefined;  ///< a root of the layer's heap while the record lives
    void* movie = nullptr;  ///< the registering movie
  };
  explicit LegacyExternalCallbacks(LegacyRuntime& rt) : rt_(rt) {}
  ~LegacyExternalCallbacks();
  LegacyExternalCallbacks(const LegacyExternalCallbacks&) = delete;
  LegacyExternalCallbacks& operator=(const LegacyExternalCallbacks&) = delete;

  /// Whether content of a context may script the host page (the player's
  /// rule by default; without a player, never).
  std::function<bool(SecurityContext*)> mayScriptPage;
  bool permitted(SecurityContext* context);

  void injectGlue(SecurityContext* context);
  bool glueInjected() const { return glueInjected_; }
  /// Null for an empty text, a refused context, and always on this device.
  std::optional<std::string> evaluateInPage(SecurityContext* context, const std::string& script);
  std::optional<std::string> callOut(SecurityContext* context, const std::string& request);
  /// Registers `record`; false when a record of its name belongs to a
  /// context the new one may not script (the new record is dropped).
  bool addCallback(std::unique_ptr<Record> record);
  /// The context holding `name` in either layer: the active record's, else
  /// the newer layer's registration; null when neither holds it.
  SecurityContext* ownerOf(const std::string& name) const;
  /// The newer layer registered `name` for `context` (after the same access
  /// rule): it takes the place of an active record of that name, which is retired.
  void takenByOtherLayer(const std::string& name, SecurityContext* context);
  /// Releases the active records registered by `movie` (it is unloaded).
  void removeMovieCallbacks(void* movie);
  /// The page calls `name` with a request text: the callback's result as
  /// text; none without such a callback.
  std::optional<std::string> invoke(const std::string& name, const std::string& request);

  const std::vector<std::unique_ptr<Record>>& active() const { return active_; }
  const std::vector<std::unique_ptr<Record>>& retired() const { return retired_; }

 private:
  void release(std::unique_ptr<Record>& record);
  LegacyRuntime& rt_;
  bool glueInjected_ = false;
  std::vector<std::unique_ptr<Record>> active_;
  std::vector<std::unique_ptr<Record>> retired_;
  /// Names the newer layer holds, by the registering context; one registry
  /// for both layers, so that neither takes a name the other may not script.
  std::unordered_map<std::string, SecurityContext*> otherLayer_;
};

/// The dispatcher of class 14 (0 glue, 1 null, 2 callback, 3 evaluate,
/// 4 call out, 5 escape, 6 unescape, 7 quote, 8 available, 100 false).
void legacyExternalInterfaceDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 14 (once).
void ensureLegacyExternalInterfaceNatives();

/// The text operations of indices 5 to 7.
std::string legacyEscapeXmlBytes(const std::string& text);
std::string legacyUnescapeXmlBytes(const std::string& text);
std::string legacyQuoteForPage(const std::string& text);

}  // namespace qz::legacy
