// A movie's scripts: its DoABC blocks loaded into its domain, their entry
// scripts queued and run, and its SymbolClass entries bound.
#include <algorithm>
#include <string>

#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

constexpr int32_t kClassNotFound = 1014;
constexpr int32_t kNotASprite = 2023;
constexpr int32_t kInvalidSwf = 2136;

// Kinds of character that can carry a class: shapes, buttons, texts,
// sprites, morph shapes, text fields, videos, bitmaps.
bool kindCarriesClass(int32_t kind) {
  return (kind >= 0 && kind <= 7) || kind == 9 || kind == 10 || kind == 12 || kind == 13;
}

// True when `traits` is the class pkg:name or derives from it.
bool derivesFrom(Traits* traits, const char* package, const char* name) {
  for (Traits* t = traits; t; t = t->base()) {
    if (t->name() && t->ns() && t->ns()->uri() && t->name()->equalsCString(name) &&
        t->ns()->uri()->equalsCString(package)) {
      return true;
    }
  }
  return false;
}

// A code-context frame of the calling code, linked for a region of normal
// flow (a throw unwinds to a try frame, which restores the frame chain).
struct ContextFrame {
  ContextFrame(VmCore* core, CodeContext* context) : core(core) {
    frame.setCodeContext(context);
    frame.enter(core);
  }
  void exit() { frame.exit(core); }
  VmCore* core;
  CallFrame frame;
};

}  // namespace

struct PlayerVmCore::QueuedEntryScript : public FinalizableObject {
  QueuedEntryScript(MovieScriptContext* context, ScriptEnv* script) : context(context), script(script) {}
  bool trace(GC* gc, size_t) override {
    gc->shadeObject(context);
    gc->shadeObject(script);
    gc->shadeObject(next);
    return false;
  }
  MovieScriptContext* context;
  ScriptEnv* script;
  QueuedEntryScript* next = nullptr;
};

MovieScriptContext* PlayerVmCore::movieScriptContext(ScriptMovie* movie) {
  MovieScriptState& state = movie->scriptState();
  if (MovieScriptContext* context = state.context()) return context;
  // The behaviour flags follow the movie's SWF version.
  ScriptMovie* root = movie->rootMovie();
  DomainEnvironment* env = root ? root->scriptState().domainEnvironment() : state.domainEnvironment();
  MovieScriptContext* context =
      MovieScriptContext::create(this, movie, env, createBehaviorFlags(movie->swfVersion()));
  state.setContext(context);
  return context;
}

namespace {

// "pkg::Name", "pkg.Name" or "Name" split into its namespace text and local name.
void splitQualifiedName(const std::string& text, std::string* package, std::string* name) {
  package->clear();
  *name = text;
  size_t cut = text.rfind("::");
  if (cut != std::string::npos) {
    *package = text.substr(0, cut);
    *name = text.substr(cut + 2);
  } else if ((cut = text.rfind('.')) != std::string::npos) {
    *package = text.substr(0, cut);
    *name = text.substr(cut + 1);
  }
}

}  // namespace

ClassClosure* PlayerVmCore::findClass(Toplevel* toplevel, DomainEnvironment* env, const char* qualifiedName) {
  std::string text = qualifiedName ? qualifiedName : "";
  std::string package, name;
  splitQualifiedName(text, &package, &name);
  String* uri = internLatin1Chars(package.c_str());
  String* local = internLatin1Chars(name.c_str());
  Namespace* ns = uniqueNamespace(makeNamespace(uri, static_cast<uint32_t>(NamespaceKind::Public), apiVersion_));
  Multiname mn(ns, local);
  ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
  ClassClosure* cls = nullptr;
  if (script) {
    ScriptObject* global = script->ensureGlobal();
    ScriptValue v = toplevel->getProperty(objectToValue(global), &mn, global->dispatchTable());
    if (isObjectValue(v)) cls = valueObject(v)->asClassClosure();
  }
  if (!cls) {
    String* shown = newStringFromCString(text.c_str());
    throwPlayerError(toplevel->builtinClass(builtinClassIndex(BuiltinClass::ReferenceError)), kClassNotFound,
                     &shown, 1);
  }
  return cls;
}

namespace {

constexpr int32_t kNotDefined = 1065;
constexpr size_t kVectorOpenLength = 8;  // "Vector.<"

}  // namespace

namespace {

// The public name a definition text ("pkg.Name", "pkg::Name", "Name") stands for.
Multiname publicDefinitionName(PlayerVmCore* core, const std::string& text) {
  std::string package, name;
  splitQualifiedName(text, &package, &name);
  String* uri =
      core->internUtf8Text(reinterpret_cast<const uint8_t*>(package.data()), static_cast<int32_t>(package.size()));
  String* local = core->internUtf8Text(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int32_t>(name.size()));
  Namespace* ns =
      core->uniqueNamespace(core->makeNamespace(uri, static_cast<uint32_t>(NamespaceKind::Public), core->apiVersion()));
  return Multiname(ns, local);
}

}  // namespace

bool PlayerVmCore::hasDefinitionByName(DomainEnvironment* env, const std::string& text) {
  size_t open = text.find("Vector.<");
  if (text.size() > 9 && text.back() == '>' && open != std::string::npos) {
    return (open == 0 || hasDefinitionByName(env, text.substr(0, open) + "Vector")) &&
           hasDefinitionByName(env, text.substr(open + kVectorOpenLength, text.size() - open - kVectorOpenLength - 1));
  }
  Multiname mn = publicDefinitionName(this, text);
  return DomainManager::findScriptEnvInDomain(env, mn) != nullptr;
}

ScriptValue PlayerVmCore::definitionByName(Toplevel* toplevel, DomainEnvironment* env, const std::string& text) {
  // 2. A vector type: its base applied to its element type.
  size_t open = text.find("Vector.<");
  if (text.size() > 9 && text.back() == '>' && open != std::string::npos) {
    ScriptValue base = open == 0 ? objectToValue(toplevel->builtinClass(builtinClassIndex(BuiltinClass::Vector)))
                                 : definitionByName(toplevel, env, text.substr(0, open) + "Vector");
    ScriptValue element =
        definitionByName(toplevel, env, text.substr(open + kVectorOpenLength, text.size() - open - kVectorOpenLength - 1));
    return toplevel->applyTypeArguments(base, 1, &element);
  }
  // 3.
  Multiname mn = publicDefinitionName(this, text);
  // 4. The script that defines it, run now when it has not run yet.
  ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
  if (!script) {
    String* shown = newStringFromCString(text.c_str());
    throwPlayerError(toplevel->builtinClass(builtinClassIndex(BuiltinClass::ReferenceError)), kNotDefined, &shown, 1);
  }
  // 5.
  ScriptObject* global = script->ensureGlobal();
  return toplevel->getProperty(objectToValue(global), &mn, global->dispatchTable());
}

void PlayerVmCore::loadAbcBlock(const uint8_t* data, uint32_t length, ScriptMovie* movie, bool runEntry,
                                AbcOrigin origin) {
  // 1.
  Toplevel* toplevel = toplevelForMovie(movie);
  if (!toplevel) return;
  guardScript(
      this, kTryFrameNative,
      [&] {
        // 3. The movie's code context for the parse and the class definitions.
        MovieScriptContext* context = movieScriptContext(movie);
        ContextFrame frame(this, context);
        // 5. Into the movie's domain.
        DomainEnvironment* env = movie->rootMovie()->scriptState().domainEnvironment();
        ScriptEnv* entry = loadAbc(data, length, toplevel, env, context, apiVersion_);
        // 6. Its entry script waits for runQueuedScripts.
        if (runEntry && entry) {
          auto* record = new (gc(), 16 /*ExactTrace*/ | 1 /*ZeroFill*/) QueuedEntryScript(context, entry);
          if (queuedTail_) {
            GC::storePointer(gc(), queuedTail_, &queuedTail_->next, record);
          } else {
            queuedHead_ = record;
          }
          queuedTail_ = record;
        }
        frame.exit();
      },
      [&](ThrownValue* exception) {
        // A loaded file whose block this program lacks (or whose block is
        // damaged) must not take the loading content down with it.
        const bool contained = containVerifyErrors_;
        containVerifyErrors_ = origin == AbcOrigin::LoadedContent;
        handleUncaughtExceptionInContext(exception, nullptr, toplevel);
        containVerifyErrors_ = contained;
      });
}

size_t PlayerVmCore::queuedEntryScripts() const {
  size_t n = 0;
  for (QueuedEntryScript* r = queuedHead_; r; r = r->next) ++n;
  return n;
}

void PlayerVmCore::dropQueuedEntryScriptsOf(const std::vector<ScriptMovie*>& movies) {
  if (movies.empty()) return;
  // Unlinked records are left to the collector.
  QueuedEntryScript* kept = nullptr;
  for (QueuedEntryScript* r = queuedHead_; r;) {
    QueuedEntryScript* next = r->next;
    ScriptMovie* movie = r->context ? r->context->movie() : nullptr;
    if (!movie || std::find(movies.begin(), movies.end(), movie) == movies.end()) {
      if (kept) {
        GC::storePointer(gc(), kept, &kept->next, r);
      } else {
        queuedHead_ = r;
      }
      kept = r;
    }
    r = next;
  }
  if (kept) {
    GC::storePointer(gc(), kept, &kept->next, static_cast<QueuedEntryScript*>(nullptr));
  } else {
    queuedHead_ = nullptr;
  }
  queuedTail_ = kept;
}

void PlayerVmCore::runQueuedScripts() {
  // Detached first: scripts queued while these run wait for the next call.
  QueuedEntryScript* record = queuedHead_;
  queuedHead_ = nullptr;
  queuedTail_ = nullptr;
  for (; record; record = record->next) {
    if (record->script->global()) continue;  // initialised already
    guardScript(
        this, kTryFrameNative,
        [&] {
          ScriptTimerScope timer(this);
          ContextFrame frame(this, record->context);
          record->script->ensureGlobal();
          frame.exit();
        },
        [&](ThrownValue* exception) { handleUncaughtExceptionInContext(exception, nullptr, nullptr); });
  }
}

bool PlayerVmCore::bindSymbolClass(ScriptMovie* movie, ScriptCharacter* character, const char* className) {
  // 1.
  auto* toplevel = static_cast<PlayerToplevel*>(toplevelForMovie(movie));
  if (!toplevel) return false;
  MovieScriptState& state = movie->scriptState();
  if (!state.symbolClasses()) {
    SymbolClassMap* map = SymbolClassMap::create(gc(), toplevel);
    state.setSymbolClasses(map);
    // The bindings live as long as the movie's code does.
    movieScriptContext(movie)->keepSymbolClasses(map);
    toplevel->registerDomainMovie(movie);
    state.setSymbolToplevel(toplevel);
  }
  bool bound = false;
  guardScript(
      this, kTryFrameNative,
      [&] {
        // 2.
        DomainEnvironment* env = movie->rootMovie()->scriptState().domainEnvironment();
        ContextFrame frame(this, movieScriptContext(movie));
        ClassClosure* cls = findClass(toplevel, env, className);
        if (character) {
          // 3. Only a kind that can carry a class.
          if (!kindCarriesClass(character->kind())) {
            player_->setContentAborted(true);
            String* url = newStringFromCString(movie->url());
            ClassTable* api = toplevel->apiClasses();
            throwPlayerError(api ? api->get(abc_apilib::kClass_InvalidSWFError) : nullptr, kInvalidSwf, &url, 1);
          }
          state.symbolClasses()->bind(character, cls);
        } else {
          // 4. The document class: a Sprite (or derived) bound to the root's character.
          if (!derivesFrom(cls->instanceTraits(), "pryle.display", "Sprite")) {
            player_->setContentAborted(true);
            String* name = newStringFromCString(className);
            throwPlayerError(toplevel->builtinClass(builtinClassIndex(BuiltinClass::TypeError)), kNotASprite, &name,
                             1);
          }
          if (ScriptCharacter* root = movie->rootCharacter()) state.symbolClasses()->bindCharacterToClass(root, cls);
        }
        frame.exit();
        bound = true;
      },
      [&](ThrownValue* exception) { handleUncaughtExceptionInContext(exception, nullptr, toplevel); });
  return bound;
}

}  // namespace qz
