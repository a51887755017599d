#pragma once
// Native-extension packages and the per-player registry. A package is a
// folder holding "META-INF/QOX/extension.xml" (identifier, version, texts
// and one settings record per platform) and, per platform, a
// "META-INF/QOX/<platform>/library.swf". Packages ship inside the bundle,
// under "META-INF/ZUL/extensions/<identifier>"; those are the only folders
// extensions load from. The native code of an extension is reached only
// through the table of entry points linked into the application.
//
// Player's thread, inside the host entry sequence, unless a function says
// otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/PlayerVmCore.h"
#include "services/extensions/NativeExtension.h"

namespace qz {
class Toplevel;
}

namespace qz::extensions {

/// This system's platform name in extension descriptors, and the fallback.
constexpr const char* kPlatformName = "iPhone-ARM";
constexpr const char* kFallbackPlatformName = "default";
/// The bundle's folder of packaged extensions.
constexpr const char* kExtensionsFolder = "/META-INF/ZUL/extensions";
/// A package's descriptor, below its folder.
constexpr const char* kDescriptorPath = "/META-INF/QOX/extension.xml";

// ---- Descriptors ---------------------------------------------------------------------------------

struct ExtensionPlatform {
  std::string name, nativeLibrary, initializer, finalizer;
  bool appDeployed = false;
};

struct ExtensionDescriptor {
  std::string namespaceURI, id, versionNumber, name, description, copyright;
  std::vector<ExtensionPlatform> platforms;
};

/// The bytes of an "extension.xml" file as UTF-8 text: a UTF-8 mark
/// dropped, a UTF-16 mark choosing the byte order (unpaired surrogates
/// become U+FFFD); other bytes are taken as UTF-8, this system's encoding.
std::string descriptorText(const std::string& bytes);
/// Reads an "extension.xml" text through the runtime's XML (elements
/// matched by local name in any namespace; no external entities). False
/// for text that does not parse or has no `extension` root. Runs no
/// script; parse errors are caught here.
[[nodiscard]] bool parseExtensionDescriptor(Toplevel* toplevel, const std::string& text, ExtensionDescriptor& out);
/// The platform this system uses: the first named "iPhone-ARM", else the
/// last named "default", else null.
const ExtensionPlatform* choosePlatform(const ExtensionDescriptor& descriptor);

// ---- Entry points --------------------------------------------------------------------------------

/// The table the application build links in (ends with a null name); the
/// default table is empty. Tests install their own. Not owned.
void setLinkedEntryPoints(const QoxEntryPoint* table);
/// The function of the first entry whose name equals `symbol` in its first
/// 120 bytes; null when none (or for a null symbol).
void (*lookupEntryPoint(const char* symbol))(void);
/// Whether initializer and finalizer symbols carry the extension's
/// identifier and "_" before their names (the descriptor's
/// CTHideQoxSymbols, which the host sets at launch; false otherwise).
bool hideExtensionSymbols();
void setHideExtensionSymbols(bool hide);

// ---- The registry --------------------------------------------------------------------------------

enum class EntryState : int32_t { Registered = 0, Initialized = 2, InitializationFailed = 4 };

/// One registered extension; lives as long as its player's core.
class ExtensionEntry {
 public:
  virtual ~ExtensionEntry() = default;
  /// Runs the context initializer the extension initializer gave, if any.
  virtual void initializeContext(const char* contextType, QoxContext record, uint32_t* count,
                                 const QoxNamedFunction** functions);
  /// Runs the context finalizer, if any.
  virtual void finalizeContext(QoxContext record);
  /// Finds and runs the extension initializer; true in every case.
  virtual bool initializeExtension();
  /// Finds and runs the extension finalizer (nothing here calls it).
  virtual void finalizeExtension();
  /// Empty when the entry names no initializer (finalizer).
  virtual std::string initializerSymbol() const;
  virtual std::string finalizerSymbol() const;

  bool dynamic = false;          ///< loaded by loadExtension
  bool inAppDescriptor = false;  ///< false for every entry of this system
  std::string id;
  std::string location;  ///< the package's folder (a file URL for one registered at launch)
  bool appDeployed = false;
  std::string platformName, nativeLibrary, initializer, finalizer;
  EntryState state = EntryState::Registered;
  Toplevel* owner = nullptr;  ///< whose domain received the library; not owned
  void* extensionData = nullptr;
  QoxContextInitializer contextInitializer = nullptr;
  QoxContextFinalizer contextFinalizer = nullptr;

 private:
  std::string symbolFor(const std::string& name) const;
};

/// The entry registered under `id`, or null (also for an empty id).
ExtensionEntry* lookupExtension(PlayerVmCore* core, const std::string& id);
/// Every entry, in registration order.
std::vector<ExtensionEntry*> registeredExtensions(PlayerVmCore* core);
/// A new entry, or null when `id` is registered already.
ExtensionEntry* addRegistryEntry(PlayerVmCore* core, const std::string& id, const std::string& location,
                                 bool appDeployed, const std::string& nativeLibrary, const std::string& initializer,
                                 const std::string& finalizer);
/// Reads the package's library for `platform`, loads its classes into the
/// calling code's domain (ExtensionLibrary.h) and registers it: null when
/// the library cannot be read or `id` is registered already. May run script.
ExtensionEntry* registerExtension(Toplevel* toplevel, const std::string& id, const std::string& folderPath,
                                  const std::string& folderUrl, const std::string& platform, bool appDeployed,
                                  const std::string& nativeLibrary, const std::string& initializer,
                                  const std::string& finalizer);
/// Loads the entry's library into the calling code's domain when
/// `toplevel` is not the entry's owner (whose domain has it already);
/// nothing for null or the owner. May run script.
void loadExtensionLibrary(ExtensionEntry* entry, Toplevel* toplevel);
/// The library "META-INF/QOX/<platform>/library.swf" below `folder`.
std::string libraryPath(const std::string& folder, const std::string& platform);

/// True when `folder` is a package folder inside the bundle's extensions
/// folder: the real paths compared, so neither ".." nor a link leads out.
bool isApplicationExtensionFolder(const std::string& bundleFolder, const std::string& folder);

/// At launch: the packages `ids` of the bundle's extensions folder, each
/// with a readable descriptor and a platform of this system, registered in
/// the given order; the others are skipped without a word.
void registerExtensionsAtLaunch(Toplevel* toplevel, const std::string& bundleFolder, const std::vector<std::string>& ids);

}  // namespace qz::extensions
