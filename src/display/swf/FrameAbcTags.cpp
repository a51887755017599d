// A frame's compiled script blocks and symbol classes: DoABC and DoABC2
// blocks load into the movie's domain (entry scripts queued unless lazy),
// SymbolClass entries bind classes to characters and the document class to
// the root timeline, then the queued entry scripts run. Each tag is handled
// once, however often its frame is read again.

#include <cstdio>

#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"

namespace qz {

void SwfContent::holdScriptsWeakly() {
  // Made now if need be: a state made later would hold what it is given.
  scriptState().holdWeakly();
}

bool SwfContent::scriptsReachable() const {
  const SwfContent* m = movie_ ? movie_ : this;
  return m->scriptState_ && m->scriptState_->reachedByCode();
}

void SwfContent::shadeScripts(GC* gc) const {
  const SwfContent* m = movie_ ? movie_ : this;
  if (m->scriptState_ && m->scriptState_->heldWeakly()) m->scriptState_->shade(gc);
}

MovieScriptState& SwfContent::scriptState() {
  SwfContent* m = movie_ ? movie_ : this;
  if (!m->scriptState_) {
    Player* p = scriptPlayerOfMovie();
    m->scriptState_ = std::make_unique<MovieScriptState>(p ? p->collector() : GC::current());
  }
  return *m->scriptState_;
}

PlayerVmCore* SwfContent::playerVmCore() {
  Player* p = scriptPlayerOfMovie();
  return p ? p->ensureVmCore() : nullptr;
}

void SwfContent::decodeFrameAbcTags() {
  if (firstAbcTagOffset_ == -1) return;
  if (!movie_ || !movie_->usesActionScript3_) return;
  PlayerVmCore* core = playerVmCore();
  if (core) {
    loadFrameAbcBlocks(core);
    bool bound = bindFrameSymbolClasses(core);
    // A failed binding keeps the entry scripts queued for a later frame.
    if (bound && !player_->isContentAborted()) core->runQueuedScripts();
  }
  firstAbcTagOffset_ = -1;
}

void SwfContent::loadFrameAbcBlocks(PlayerVmCore* core) {
  SwfReader scan;
  scan.attachShared(reader_.buffer(), firstAbcTagOffset_, dataLength_);
  for (int32_t code = scan.readTagHeader(dataLength_); code > tag::kShowFrame; code = scan.readTagHeader(dataLength_)) {
    int32_t tagEnd = scan.end();
    if ((code == tag::kDoAbc || code == tag::kDoAbc2) && processedTags_.insert(scan.position()).second) {
      bool lazy = false;
      if (code == tag::kDoAbc2) {
        lazy = (scan.readU32() & 1) != 0;
        scan.skipString();
      }
      if (!scan.hasError()) {
        int32_t length = tagEnd - scan.position();
        const uint8_t* block = scan.data() + scan.position();
        uint32_t firstWord = 0;
        for (int32_t i = 0; i < 4 && i < length; ++i) firstWord |= uint32_t(block[i]) << (8 * i);
        // Only compiled blocks run here: their placeholder starts with a zero
        // word. Byte code is skipped, and the root player's platform told.
        if (length == 0 || firstWord == 0) {
          core->loadAbcBlock(block, uint32_t(length), movie_, !lazy,
                             isLoaderContent() ? PlayerVmCore::AbcOrigin::LoadedContent
                                             : PlayerVmCore::AbcOrigin::PlayerContent);
        } else if (Player* p = core->player(); p && p->isRootPlayer()) {
          p->platform().uncompiledScript();
        }
      }
      scan.clearError();
    }
    scan.setPosition(tagEnd);
  }
}

bool SwfContent::bindFrameSymbolClasses(PlayerVmCore* core) {
  bool ok = true;
  SwfReader scan;
  scan.attachShared(reader_.buffer(), firstAbcTagOffset_, dataLength_);
  for (int32_t code = scan.readTagHeader(dataLength_); code > 0 && code != tag::kShowFrame && !scan.hasError();
       code = scan.readTagHeader(dataLength_)) {
    int32_t tagEnd = scan.end();
    if (code == tag::kSymbolClass && processedTags_.insert(scan.position()).second) {
      int32_t count = scan.readU16();
      for (int32_t i = 0; i < count && !scan.hasError(); ++i) {
        uint16_t id = scan.readU16();
        const char* name = scan.readString();
        if (scan.hasError() || !name) break;
        CharacterRecord* record = id ? movie_->findCharacter(id) : nullptr;
        if (id && !record) {
          // Only character 0 names the document class; an entry for a
          // character the movie lacks binds nothing.
          char line[320];
          std::snprintf(line, sizeof line, "SymbolClass: no character %u for class %.256s", unsigned(id), name);
          core->traceLine(line);
          continue;
        }
        if (!core->bindSymbolClass(movie_, record, name)) ok = false;
      }
      if (scan.hasError()) {
        // A cut SymbolClass tag is damaged content.
        player_->abortContent();
        return false;
      }
    }
    scan.setPosition(tagEnd);
  }
  return ok && !scan.hasError();
}

}  // namespace qz
