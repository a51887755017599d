/*
 * Builds and keeps a list of native-extension entries for each player core. At launch an
 * identifier passes through a chain: descriptor bytes to UTF-8, XML to a record, one platform
 * picked, its library's classes loaded, the entry added. An entry later turns its stored
 * initializer and finalizer names into symbols and looks them up in one table of linked functions;
 * nativeLibrary is only stored here. initializeExtension has to run before the context calls do
 * anything, because it fills in the two context callbacks. The table pointer and the symbol switch
 * are shared by all players in the process, while entries belong to one core.
 */
#include "services/extensions/ExtensionRegistry.h"

#include "services/extensions/ExtensionLibrary.h"

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::extensions {

namespace {

// Holds just the terminator, so a lookup ends at once and the table pointer never has to be tested
// for null.
const QoxEntryPoint kNoEntryPoints[] = {{nullptr, nullptr}};
std::atomic<const QoxEntryPoint*> gEntryPoints{kNoEntryPoints};
std::atomic<bool> gHideSymbols{false};

class Registry : public PlayerVmCore::CoreService {
 public:
  // Held by pointer so that an entry keeps its address when the vector grows; callers keep the raw
  // pointers handed out below.
  std::vector<std::unique_ptr<ExtensionEntry>> entries;
};

// With `create` false a core without a registry stays without one and null comes back. The cast
// relies on this slot holding nothing but a Registry.
Registry* registryOf(PlayerVmCore* core, bool create) {
  if (!core) return nullptr;
  auto* r = static_cast<Registry*>(core->extensionRegistry());
  if (!r && create) {
    core->setExtensionRegistry(std::make_unique<Registry>());
    r = static_cast<Registry*>(core->extensionRegistry());
  }
  return r;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool readBytes(const std::string& path, std::string& out) {
  // Tested first because opening a directory as a stream can succeed on POSIX systems. An empty
  // file is a success with empty `out`.
  if (!isFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

bool named(XmlTreeNode* node, VmCore* core, const char* local) {
  return node && node->isElement() && node->localName() &&
         core->internString(node->localName()) == core->internLatin1Chars(local);
}

// The text of an element's simple content, every piece of it.
std::string textOf(XmlTreeNode* e) {
  std::string text;
  for (uint32_t i = 0; e && i < e->childCount(); ++i) {
    XmlTreeNode* c = e->childAt(i);
    // Pieces are joined with nothing between them: the text "com." followed by a CDATA section "x"
    // gives "com.x". Child elements are passed over, not descended into.
    if (c && !c->isElement() && c->value() && (c->kind() == XmlNodeKind::Text || c->kind() == XmlNodeKind::CData)) {
      text += utf8String(c->value());
    }
  }
  return text;
}

// The first attribute with this local name wins. A missing attribute and an empty one both answer
// an empty string.
std::string attributeOf(XmlTreeNode* e, VmCore* core, const char* local) {
  for (uint32_t i = 0; i < e->attributeCount(); ++i) {
    XmlTreeNode* a = e->attributeAt(i);
    if (a && a->localName() && core->internString(a->localName()) == core->internLatin1Chars(local)) {
      return utf8String(a->value());
    }
  }
  return {};
}

// Takes both layouts, settings directly under the platform or inside a deployment element, by
// calling itself on the same record. A repeated element overwrites the earlier value.
void readPlatformSettings(XmlTreeNode* e, VmCore* core, ExtensionPlatform& p) {
  for (uint32_t i = 0; i < e->childCount(); ++i) {
    XmlTreeNode* c = e->childAt(i);
    if (named(c, core, "applicationDeployment") || named(c, core, "deviceDeployment")) {
      p.appDeployed = named(c, core, "applicationDeployment");
      // The packaged form keeps the names inside the deployment element.
      readPlatformSettings(c, core, p);
    } else if (named(c, core, "nativeLibrary")) {
      p.nativeLibrary = textOf(c);
    } else if (named(c, core, "initializer")) {
      p.initializer = textOf(c);
    } else if (named(c, core, "finalizer")) {
      p.finalizer = textOf(c);
    }
  }
}

}  // namespace

// ---- Descriptors ---------------------------------------------------------------------------------

// A descriptor's text as UTF-8: a UTF-8 mark dropped, a UTF-16 mark choosing the byte order; other text is
// taken as UTF-8, this system's encoding.
std::string descriptorText(const std::string& bytes) {
  // Through uint8_t, since a plain char may be signed and 0xEF would then compare as a negative
  // number.
  auto b = [&](size_t i) { return uint8_t(bytes[i]); };
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return bytes.substr(3);
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    const bool little = b(0) == 0xFF;
    std::string out;
    // Starts after the two mark bytes and takes whole units only, so an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      uint32_t c = little ? (b(i) | b(i + 1) << 8) : (b(i) << 8 | b(i + 1));
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
        uint32_t d = little ? (b(i + 2) | b(i + 3) << 8) : (b(i + 2) << 8 | b(i + 3));
        if (d >= 0xDC00 && d < 0xE000) {
          // Each surrogate gives ten bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
          // U+1F600. The extra step of `i` then skips the second unit.
          c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
          i += 2;
        } else {
          // Only the high unit is replaced; the unit after it is read on its own in the next turn.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
      }
      // From here the code point is written as one to four UTF-8 bytes, six bits in each
      // continuation byte: U+20AC gives E2 82 AC.
      if (c < 0x80) {
        out += char(c);
      } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 63));
      } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
      } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 63));
        out += char(0x80 | (c >> 6 & 63));
        out += char(0x80 | (c & 63));
      }
    }
    return out;
  }
  return bytes;
}

bool parseExtensionDescriptor(Toplevel* toplevel, const std::string& text, ExtensionDescriptor& out) {
  // Cleared first, so a failed parse leaves no values of an earlier descriptor behind.
  out = ExtensionDescriptor();
  VmCore* core = toplevel->core();
  XmlTreeNode* root = nullptr;
  bool parsed = false;
  // A parse error arrives as a thrown script value. It is caught here and becomes a plain false,
  // so it does not unwind into the caller.
  guardScript(
      core, kTryFrameNative,
      [&] {
        String* s = String::fromUtf8(core, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
        XmlParseSettings settings;
        root = parseXmlText(toplevel, s, settings, nullptr);
        parsed = true;
      },
      [&](ThrownValue*) { parsed = false; });
  if (!parsed || !root) return false;
  // A document's declaration and comments come before its element.
  if (!root->isElement()) return false;
  if (!named(root, core, "extension")) return false;
  Namespace* ns = root->nameNamespace(nullptr);
  // The namespace is recorded for the caller, not checked; the elements below are matched by local
  // name alone.
  out.namespaceURI = ns ? utf8String(ns->uri()) : std::string();
  for (uint32_t i = 0; i < root->childCount(); ++i) {
    XmlTreeNode* c = root->childAt(i);
    if (named(c, core, "id")) out.id = textOf(c);
    else if (named(c, core, "versionNumber")) out.versionNumber = textOf(c);
    else if (named(c, core, "name")) out.name = textOf(c);
    else if (named(c, core, "description")) out.description = textOf(c);
    else if (named(c, core, "copyright")) out.copyright = textOf(c);
    else if (named(c, core, "platforms")) {
      // A second `platforms` element replaces the list of the first, just as a repeated text
      // element replaces its field.
      out.platforms.clear();
      for (uint32_t j = 0; j < c->childCount(); ++j) {
        XmlTreeNode* p = c->childAt(j);
        if (!named(p, core, "platform")) continue;
        ExtensionPlatform platform;
        platform.name = attributeOf(p, core, "name");
        readPlatformSettings(p, core, platform);
        out.platforms.push_back(std::move(platform));
      }
    }
  }
  return true;
}

// The result points into `descriptor.platforms`, so it is valid only while the descriptor lives
// and that list is unchanged. A "default" does not end the search, because an exact match may
// follow it.
const ExtensionPlatform* choosePlatform(const ExtensionDescriptor& descriptor) {
  const ExtensionPlatform* fallback = nullptr;
  for (const ExtensionPlatform& p : descriptor.platforms) {
    if (p.name == kPlatformName) return &p;
    if (p.name == kFallbackPlatformName) fallback = &p;
  }
  return fallback;
}

// ---- Entry points --------------------------------------------------------------------------------

void setLinkedEntryPoints(const QoxEntryPoint* table) { gEntryPoints.store(table ? table : kNoEntryPoints); }

void (*lookupEntryPoint(const char* symbol))(void) {
  if (!symbol) return nullptr;
  for (const QoxEntryPoint* e = gEntryPoints.load(); e->name; ++e) {
    if (std::strncmp(e->name, symbol, 120) == 0) return e->function;
  }
  return nullptr;
}

bool hideExtensionSymbols() { return gHideSymbols.load(); }
void setHideExtensionSymbols(bool hide) { gHideSymbols.store(hide); }

// ---- Entries -------------------------------------------------------------------------------------

std::string ExtensionEntry::symbolFor(const std::string& name) const {
  // Must come before the prefix is added: with hiding on, an empty name would otherwise become
  // "<id>_" and no longer mean "none". For id "com.a" and name "init" the hidden form is
  // "com.a_init".
  if (name.empty()) return {};
  return hideExtensionSymbols() ? id + "_" + name : name;
}

std::string ExtensionEntry::initializerSymbol() const { return symbolFor(initializer); }
std::string ExtensionEntry::finalizerSymbol() const { return symbolFor(finalizer); }

// True does not mean that a function was found. When the symbol is not in the table the callbacks
// stay null, and the context calls then do nothing.
bool ExtensionEntry::initializeExtension() {
  std::string symbol = initializerSymbol();
  if (symbol.empty()) return true;
  if (auto fn = reinterpret_cast<QoxInitializer>(lookupEntryPoint(symbol.c_str()))) {
    // The extension writes straight into this entry's fields; its data pointer is handed back in
    // the later calls.
    fn(&extensionData, &contextInitializer, &contextFinalizer);
  }
  return true;
}

void ExtensionEntry::finalizeExtension() {
  std::string symbol = finalizerSymbol();
  if (symbol.empty()) return;
  if (auto fn = reinterpret_cast<QoxFinalizer>(lookupEntryPoint(symbol.c_str()))) fn(extensionData);
}

// Without a context initializer `count` and `functions` are left untouched, so the caller must set
// them beforehand.
void ExtensionEntry::initializeContext(const char* contextType, QoxContext record, uint32_t* count,
                                       const QoxNamedFunction** functions) {
  if (contextInitializer) {
    contextInitializer(extensionData, reinterpret_cast<const uint8_t*>(contextType), record, count, functions);
  }
}

void ExtensionEntry::finalizeContext(QoxContext record) {
  if (contextFinalizer) contextFinalizer(record);
}

// ---- The registry --------------------------------------------------------------------------------

ExtensionEntry* lookupExtension(PlayerVmCore* core, const std::string& id) {
  Registry* r = registryOf(core, false);
  if (!r || id.empty()) return nullptr;
  for (const auto& e : r->entries) {
    if (e->id == id) return e.get();
  }
  return nullptr;
}

// A copy of the pointers, so an extension registered while a caller walks the result does not
// disturb the walk.
std::vector<ExtensionEntry*> registeredExtensions(PlayerVmCore* core) {
  std::vector<ExtensionEntry*> out;
  if (Registry* r = registryOf(core, false)) {
    for (const auto& e : r->entries) out.push_back(e.get());
  }
  return out;
}

ExtensionEntry* addRegistryEntry(PlayerVmCore* core, const std::string& id, const std::string& location,
                                 bool appDeployed, const std::string& nativeLibrary, const std::string& initializer,
                                 const std::string& finalizer) {
  if (id.empty() || lookupExtension(core, id)) return nullptr;
  Registry* r = registryOf(core, true);
  if (!r) return nullptr;
  auto entry = std::make_unique<ExtensionEntry>();
  entry->id = id;
  entry->location = location;
  entry->appDeployed = appDeployed;
  entry->nativeLibrary = nativeLibrary;
  entry->initializer = initializer;
  entry->finalizer = finalizer;
  r->entries.push_back(std::move(entry));
  return r->entries.back().get();
}

std::string libraryPath(const std::string& folder, const std::string& platform) {
  return folder + "/META-INF/QOX/" + platform + "/library.swf";
}

ExtensionEntry* registerExtension(Toplevel* toplevel, const std::string& id, const std::string& folderPath,
                                  const std::string& folderUrl, const std::string& platform, bool appDeployed,
                                  const std::string& nativeLibrary, const std::string& initializer,
                                  const std::string& finalizer) {
  // 1. An application-deployed package is known by its folder's URL.
  const std::string location = appDeployed ? folderUrl : folderPath;
  // 2. Its library must be readable (and a registered package is not loaded twice).
  if (lookupExtension(PlayerVmCore::of(toplevel->core()), id)) return nullptr;
  std::string library;
  // Read before anything is loaded or added, so an unreadable library leaves no trace.
  if (!readBytes(libraryPath(folderPath, platform), library)) return nullptr;
  // 3. Its classes into the calling code's domain (a library that is no SWF brings none).
  loadLibraryIntoCaller(toplevel, library);
  // 4. The entry, owned by the calling toplevel.
  ExtensionEntry* entry = addRegistryEntry(PlayerVmCore::of(toplevel->core()), id, location, appDeployed,
                                           nativeLibrary, initializer, finalizer);
  // Loading may run script, which could have registered the same id since the check above.
  // addRegistryEntry tests again, and null then comes back although the classes are loaded.
  if (!entry) return nullptr;
  // loadExtensionLibrary needs both fields: the owner to know whose domain has the classes, the
  // platform to rebuild the library path.
  entry->owner = toplevel;
  entry->platformName = platform;
  return entry;
}

void loadExtensionLibrary(ExtensionEntry* entry, Toplevel* toplevel) {
  if (!entry || !toplevel || toplevel == entry->owner) return;
  // A package registered at the launch is known by its folder's URL.
  std::string folder = entry->location;
  if (folder.rfind("file://", 0) == 0) folder.erase(0, 7);
  std::string library;
  if (readBytes(libraryPath(folder, entry->platformName), library)) loadLibraryIntoCaller(toplevel, library);
}

// The character after the root must be a slash, so a sibling such as "extensions2" does not pass
// as a folder inside "extensions". A path that does not exist resolves to an empty string and is
// refused.
bool isApplicationExtensionFolder(const std::string& bundleFolder, const std::string& folder) {
  if (bundleFolder.empty() || folder.empty()) return false;
  auto real = [](const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
  };
  const std::string root = real(bundleFolder + kExtensionsFolder);
  const std::string target = real(folder);
  if (root.empty() || target.empty() || !isDirectory(target)) return false;
  // A package folder itself, or a folder inside one: never the extensions folder alone.
  return target.size() > root.size() + 1 && target.compare(0, root.size(), root) == 0 && target[root.size()] == '/';
}

void registerExtensionsAtLaunch(Toplevel* toplevel, const std::string& bundleFolder, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // The id becomes one folder name, so separators and dot names are skipped: "../x" would lead
    // out of the extensions folder.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") continue;
    const std::string folder = bundleFolder + kExtensionsFolder + "/" + id;
    std::string text;
    if (!isDirectory(folder) || !readBytes(folder + kDescriptorPath, text)) continue;
    ExtensionDescriptor descriptor;
    if (!parseExtensionDescriptor(toplevel, descriptorText(text), descriptor)) continue;
    const ExtensionPlatform* p = choosePlatform(descriptor);
    if (!p) continue;
    // The entry is registered under the id from the list, not the one in the descriptor. A null
    // result is ignored and the next package is tried.
    registerExtension(toplevel, id, folder, "file://" + folder, p->name, p->appDeployed, p->nativeLibrary,
                      p->initializer, p->finalizer);
  }
}

}  // namespace qz::extensions
