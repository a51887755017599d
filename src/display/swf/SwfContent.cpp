/*
 * Reads the tag stream of an uncompressed SWF image for a root movie and its sprites, turning
 * definitions into CharacterRecords and control tags into timeline steps. Once an image is adopted
 * or a sprite attached, processNextTag takes one tag per call: handleDefinitionTag sees it first,
 * handleControlTag what that declines. Sprites use the root's image and, through movie_, its
 * dictionary, export names and import state, so a pending import holds up all of them. Many
 * records point into the image, which must outlive them. Searches for labels or frame actions use
 * a reader of their own and leave the playing position alone.
 */
#include "display/swf/SwfContent.h"

#include "display/swf/BitmapPixels.h"
#include "image/BitmapCharacter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "display/swf/FontDefinition.h"
#include "display/swf/SwfTelemetryTag.h"
#include "display/swf/TimelineSounds.h"
#include "display/swf/VideoFrameTable.h"
#include "image/JpegDecoder.h"
#include "memory/base/SharedByteBuffer.h"
#include "render/gl/MeshCache.h"
#include "memory/base/StringHashTable.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerTelemetry.h"
#include "text/fonts/CsmTables.h"

namespace qz {

namespace {
// Alias chains come from imports; a cycle of imports must not hang a lookup.
constexpr int kMaxAliasHops = 32;
// Id a FreeCharacter record takes while it waits for its movie to go.
constexpr uint16_t kFreedCharacterId = 0xFFF3;
}  // namespace

// ---- CharacterRecord ---------------------------------------------------------------------------

void* CharacterRecord::operator new(size_t size) { return runtimeAlloc(size, 0); }
// Pairs with the operator new above: the memory came from runtimeAlloc, so the global delete must
// not get it.
void CharacterRecord::operator delete(void* p) { runtimeFree(p); }

void CharacterRecord::init(SwfContent* owner, uint16_t characterId, CharacterKind characterKind, uint16_t code) {
  // What the record owns goes first, since the assignment below overwrites the pointers to it.
  // That assignment also clears next, so a record is linked into its bucket after init, not
  // before.
  releaseDefinition();
  *this = CharacterRecord{};
  movie = owner;
  id = characterId;
  kind = characterKind;
  tagCode = code;
}

void CharacterRecord::releaseDefinition() {
  // The frame table is the record's own: nothing else points into it.
  delete definition.videoFrames;
  // Each pointer is cleared after its delete, so a second call, such as init on a record already
  // released, deletes nothing twice.
  definition.videoFrames = nullptr;
  delete definition.font;
  definition.font = nullptr;
  // Taken out of its renderer's cache by its own destructor.
  delete definition.gpuList.list;
  definition.gpuList.list = nullptr;
}

// ---- SwfContent --------------------------------------------------------------------------------

SwfContent::SwfContent(SwfPlayerLink* player) : player_(player) {
  flags_ = kLoop | kPlaying | 0x0004;
}

SwfContent::~SwfContent() {
  // The sound host is told first, while the timeline it is handed is still whole.
  if (TimelineSoundHost* host = timelineSoundHost()) host->timelineClosed(*this);
  if (handle_) {
    // Other holders may keep the handle after this; a null timeline tells them that the movie is
    // gone.
    handle_->timeline = nullptr;
    TimelineHandle::release(handle_);
  }
  // Gives back the references to the children's handles. The child movies themselves are not
  // deleted here.
  for (TimelineHandle* child : loadedMovies_) TimelineHandle::release(child);
  // Its code context may outlive it (a frame of it on a stack, a queue).
  if (scriptState_ && scriptState_->context()) scriptState_->context()->forgetMovie();
  // Nor may its domain's classes look for its symbols.
  if (PlayerToplevel* top = scriptState_ ? scriptState_->symbolToplevel() : nullptr) top->unregisterDomainMovie(this);
  // Records go before the image does, since their bodies point into it.
  for (CharacterRecord*& head : dictionary_) {
    while (head) {
      CharacterRecord* next = head->next;
      delete head;
      head = next;
    }
  }
  for (CharacterRecord* r : freedRecords_) delete r;
  for (CharacterRecord* r : scriptFonts_) delete r;
  delete exportNames_;
  delete fontsByName_;
  delete fonts4ByName_;
  reader_.detach();
  if (image_) image_->release();
}

// Works on a copy, so the caller may free its bytes once this returns.
bool SwfContent::openImage(const uint8_t* bytes, int32_t length) {
  // Needs the eight header bytes: the letters FWS, which mark an uncompressed movie, a version
  // other than 0 and the length.
  if (!bytes || length < 8 || bytes[0] != 'F' || bytes[1] != 'W' || bytes[2] != 'S' || bytes[3] == 0) return false;
  // The length is little endian: the bytes 10 27 00 00 give 0x2710 = 10000.
  uint32_t declared = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
  // The length counts the eight header bytes too, so a smaller one cannot be true.
  if (declared <= 7) return false;
  // A file shorter than it says is an image still loading: what is there is
  // what the timeline may read. Bytes past the declared length are not ours.
  int32_t imageLength = int32_t(std::min<int64_t>(declared, length));
  auto* copy = static_cast<uint8_t*>(runtimeAlloc(size_t(imageLength), 0));
  std::memcpy(copy, bytes, size_t(imageLength));
  SharedByteBuffer* image = nullptr;
  attachOwnedData(&image, copy, imageLength);
  bool opened = adoptImage(image, imageLength);
  // On success adoptImage has taken a reference of its own, so this drops only the one held here.
  image->release();
  return opened;
}

// Shares the caller's buffer instead of copying it. The present count is how many bytes have
// arrived and may be below the buffer's length; the length declared in the header is not
// consulted.
bool SwfContent::openSharedImage(SharedByteBuffer* image, int32_t present) {
  if (!image || !image->data || present < 8 || present > image->length) return false;
  const uint8_t* bytes = image->data;
  if (bytes[0] != 'F' || bytes[1] != 'W' || bytes[2] != 'S' || bytes[3] == 0) return false;
  return adoptImage(image, present);
}

bool SwfContent::adoptImage(SharedByteBuffer* image, int32_t present) {
  const uint8_t* bytes = image->data;
  // The header is parsed with a local reader and into local values, so a bad one returns false
  // with the movie unchanged.
  SwfReader header;
  // Starts behind the signature, version and length, which the callers have already checked.
  header.attachShared(image, 8, present);
  SRECT rect;
  header.readRect(&rect);
  uint16_t rate = header.readU16();
  uint16_t count = header.readU16();
  if (header.hasError() || header.position() > present) {
    header.detach();
    return false;
  }
  int32_t start = header.position();
  // The first tag: FileAttributes declares ActionScript 3.
  uint32_t attributes = 0;
  int32_t length32 = 0;
  // Only the very first tag is looked at. If it is something else, or not yet complete, the
  // attributes stay 0 and the movie counts as one without ActionScript 3.
  if (header.readTagHeader(present, &length32) == tag::kFileAttributes && length32 >= 4)
    attributes = header.readU32();
  header.detach();

  // The new reference is taken before the old one is dropped, because both may be the same buffer
  // and the other order could free it.
  image->retain();
  if (image_) image_->release();
  image_ = image;
  movie_ = this;
  rootCharacter_.init(this, 0, CharacterKind::RootTimeline, 0);
  swfVersion_ = bytes[3];
  frameRect_ = rect;
  frameRate_ = rate;
  // The rate is 8.8 fixed point: 7680 gives 30 frames a second.
  framesPerSecond_ = rate / 256.0;
  frameCount_ = count;
  fileAttributes_ = attributes;
  usesActionScript3_ = (attributes & kAttrActionScript3) != 0;
  streamStart_ = start;
  dataLength_ = present;
  baseOffset_ = 0;
  reader_.attachShared(image_, start, -1);
  // Comes last because it needs streamStart_ and the attached reader.
  rewindToStart();
  return true;
}

bool SwfContent::attachSprite(SwfContent* movie, const CharacterRecord* record) {
  if (!movie || !movie->image_ || !record || record->kind != CharacterKind::Sprite || !record->body) return false;
  const uint8_t* base = movie->image_->data;
  const auto* body = static_cast<const uint8_t*>(record->body);
  // The body points into the movie's image, so the difference is the sprite's offset in it. The
  // test below refuses a body that lies outside the image.
  int64_t start = body - base;
  int64_t stop = start + record->bodyLength;
  if (start < 0 || stop > movie->image_->length) return false;
  movie_ = movie;
  swfVersion_ = movie->swfVersion_;
  frameCount_ = record->definition.frameCount;
  streamStart_ = int32_t(start);
  // This is an end offset in the image, not the sprite's size: a body of 50 bytes at offset 200
  // gives streamStart_ 200 and dataLength_ 250.
  dataLength_ = int32_t(stop);
  baseOffset_ = movie->baseOffset_;
  reader_.attachShared(movie->image_, streamStart_, dataLength_);
  rewindToStart();
  return true;
}

const uint8_t* SwfContent::imageStart() const { return image_ ? image_->data : nullptr; }

void SwfContent::rewindToStart() {
  reader_.clearError();
  reader_.setPosition(streamStart_);
  // No frame has been read yet; the first ShowFrame raises this to 0.
  currentFrame_ = -1;
  frameLabel_ = nullptr;
  firstAbcTagOffset_ = -1;
  // Clearing kEndRead is what lets processNextTag read again after the End tag.
  flags_ &= uint16_t(~(kEndRead | kSkipNextAdvance | kSeeking));
}

// ---- Tag dispatch ------------------------------------------------------------------------------

int32_t SwfContent::processNextTag() {
  // 1. Nothing after the End tag until a rewind.
  if (flags_ & kEndRead) return kStreamEnded;
  // 2. A movie waiting for an import waits with all its timelines.
  if (player_->isContentAborted()) return kAborted;
  if (!movie_) return kWait;
  // The wait is kept on the root movie, so its sprites stop as well. Each call here tries the
  // import again, and the try that succeeds also completes it.
  if (movie_->pendingImportLevel_ >= 0 && !isImportResolved()) {
    if (!(flags_ & kPlaying)) flags_ |= kRequestedWhileMissing;
    return kWait;
  }
  // 3. One header, bounded by the bytes loaded so far.
  int32_t code = reader_.readTagHeader(dataLength_);
  if (code == SwfReader::kTagBroken) {
    player_->abortContent();
    return kBrokenHeader;
  }
  if (code == SwfReader::kTagIncomplete) {
    // A stream that ended early ends the timeline at its last whole tag.
    if (movie_->streamEnded_ && movie_ == this) {
      flags_ |= kEndRead;
      return kStreamEnded;
    }
    // A playing movie of this kind does not wait for more bytes near its end: with one frame in
    // all and currentFrame_ at 0 the difference is 1, so the stream counts as ended.
    if (movie_->usesActionScript3_ && movie_->imageContent_ && (flags_ & kPlaying) && frameCount_ - currentFrame_ < 2)
      return kStreamEnded;
    if (!(flags_ & kPlaying)) flags_ |= kRequestedWhileMissing;
    return kWait;
  }
  // 4. Definitions; 5. control tags, except on the own timeline of a movie
  // loaded at run time, which only collects definitions.
  if (!handleDefinitionTag(code)) {
    // A sprite of a loaded movie has a movie_ other than itself, so its control tags are still
    // handled.
    bool ownLoadedTimeline = movie_ == this && loadedMovie_;
    if (!ownLoadedTimeline) handleControlTag(code);
  }
  // 6. The next tag starts at this one's end, whatever its handler read.
  reader_.setPosition(reader_.end());
  // Tag handlers may simply return after a failed read: the reader's error is seen here and stops
  // the content.
  if (reader_.hasError()) player_->setContentAborted(true);
  // 7.
  if (player_->isContentAborted()) {
    frameActionState_ = kAborted;
    return kAborted;
  }
  return frameActionState_;
}

bool SwfContent::deliverClipEvent(uint32_t bit) {
  constexpr uint32_t kLoad = 0x1, kEnterFrame = 0x2, kData = 0x100;
  // ActionScript 3 movies get only the load and data events on this path.
  if (movie_ && movie_->usesActionScript3_ && bit != kLoad && bit != kData) return false;
  // Each enterFrame opens a new round in which the other events may be delivered again.
  if (bit == kEnterFrame) deliveredClipEvents_ = 0;
  // Within a round an event goes out once: a second load before the next enterFrame returns false.
  if (deliveredClipEvents_ & bit) return false;
  // Marked before the call, so a handler that raises the same event again does not get it twice.
  deliveredClipEvents_ |= bit;
  return player_->clipEvent(this, bit);
}

// True means the tag is claimed and handleControlTag will not see it. The false after the ABC
// cases is deliberate: those tags are noted here and still go on.
bool SwfContent::handleDefinitionTag(int32_t code) {
  if (code > 93) {
    if (code == 254) return true;
    if (code != tag::kInternalSound) return false;
    defineSound(code);
    return true;
  }
  switch (code) {
    case tag::kEnd:
      setEmbeddedVideoPlaying(false);
      // From here processNextTag returns kStreamEnded until rewindToStart clears the bit.
      flags_ |= kEndRead;
      return true;
    case tag::kDefineShape:
    case tag::kDefineShape2:
    case tag::kDefineShape3:
    case tag::kDefineShape4:
      defineShape(code);
      return true;
    case tag::kFreeCharacter:
      movie_->removeCharacter(reader_.readU16(), false);
      return true;
    case tag::kDefineBits:
    case tag::kDefineBitsLossless:
    case tag::kDefineBitsJpeg2:
    case tag::kDefineBitsJpeg3:
    case tag::kDefineBitsLossless2:
    case tag::kDefineBitsJpeg4:
      defineBits(code);
      return true;
    case tag::kDefineText:
    case tag::kDefineText2:
      defineText(code);
      return true;
    case tag::kDefineEditText:
      defineEditText();
      return true;
    case tag::kDefineSprite:
      defineSprite();
      return true;
    case tag::kDefineMorphShape:
    case tag::kDefineMorphShape2:
      defineMorphShape(code);
      return true;
    case tag::kExportAssets:
      // ActionScript 3 movies name their symbols with SymbolClass tags instead, so the export tag
      // is claimed and ignored.
      if (!movie_->usesActionScript3_) exportAssets();
      return true;
    case tag::kDefineVideoStream:
      defineVideoStream();
      return true;
    case tag::kCsmTextSettings:
      csmTextSettings();
      return true;
    case tag::kDefineScalingGrid:
      defineScalingGrid();
      return true;
    case tag::kDefineBinaryData:
      defineBinaryData();
      return true;
    case tag::kDefineFont:
      defineFont();
      return true;
    case tag::kDefineFont2:
    case tag::kDefineFont3:
      defineFont2(code);
      return true;
    case tag::kDefineFont4:
      defineFont4();
      return true;
    case tag::kDefineFontInfo:
    case tag::kDefineFontInfo2:
      defineFontInfo(code);
      return true;
    case tag::kDefineFontAlignZones:
      defineFontAlignZones();
      return true;
    // Definition and player-control tags with steps of their own; sounds
    // are claimed here (the sound layer reads them) so that they never
    // reach the control tags.
    case tag::kDefineButton:
    case tag::kDefineButton2:
      defineButton(code);
      return true;
    case tag::kDefineButtonSound:
      attachButtonExtra(false);
      return true;
    case tag::kDefineButtonCxform:
      attachButtonExtra(true);
      return true;
    case tag::kJpegTables:
      readJpegTables();
      return true;
    case tag::kDefineSound:
      defineSound(code);
      return true;
    case tag::kScriptLimits:
      scriptLimits();
      return true;
    case tag::kDebugId:
      readDebugId();
      return true;
    case tag::kImportAssets:
    case tag::kImportAssets2:
      importAssets(code);
      return true;
    case tag::kEnableDebugger2:
      enableDebugger2();
      return true;
    case 67:
    case 68:
    case 80:
    case 81:
    case tag::kFileAttributes:
      return true;
    case tag::kPlaceImage:
      placeImageTag();
      return true;
    case tag::kDefineSceneAndFrameLabelData:
      defineSceneAndLabels();
      return true;
    case tag::kEnableTelemetry:
      readEnableTelemetryTag(*this);
      return true;
    case tag::kDoAbc:
    case tag::kSymbolClass:
    case tag::kDoAbc2:
      // A movie loaded at run time notes its ABC tags as soon as they are read.
      if (movie_->loadedMovie_) {
        // The own timeline of a loaded movie skips control tags, ShowFrame among them, and that is
        // where ABC tags are otherwise decoded. A SymbolClass after the first noted tag therefore
        // decodes them here.
        if (firstAbcTagOffset_ == -1)
          firstAbcTagOffset_ = reader_.tagStart();
        else if (code == tag::kSymbolClass)
          decodeFrameAbcTags();
      }
      return false;
    default:
      return false;
  }
}

void SwfContent::handleControlTag(int32_t code) {
  switch (code) {
    case tag::kShowFrame:
      onShowFrame();
      break;
    case tag::kPlaceObject:
      placeObjectTag();
      break;
    case tag::kRemoveObject:
    case tag::kRemoveObject2:
      removeObjectTag(code);
      break;
    case tag::kSetBackgroundColor:
      setBackgroundColor(reader_.readColor(false));
      break;
    case tag::kPlaceObject2:
      placeObject2Tag(2);
      break;
    case tag::kPlaceObject3:
      placeObject2Tag(3);
      break;
    case tag::kPlaceObject4:
      placeObject2Tag(4);
      break;
    case tag::kFrameLabel:
      frameLabel_ = reader_.readString();
      break;
    case tag::kVideoFrame:
      videoFrame();
      break;
    case tag::kDoAbc:
    case tag::kSymbolClass:
    case tag::kDoAbc2:
      // Just the first offset is kept; the frame's ShowFrame then has the tags decoded. An offset
      // already noted by handleDefinitionTag is left alone.
      if (firstAbcTagOffset_ == -1 && !ignoresAbcTags()) firstAbcTagOffset_ = reader_.tagStart();
      break;
    case tag::kSetTabIndex:
      setTabIndexTag();
      break;
    case tag::kDoInitAction:
      doInitAction();
      break;
    case tag::kStartSound:
      startSound();
      break;
    case tag::kStartSound2:
      startSoundByClass();
      break;
    case tag::kSoundStreamHead:
    case tag::kSoundStreamHead2:
      if (TimelineSoundHost* host = timelineSoundHost()) {
        host->soundStreamHead(*this, reader_.data() + reader_.position(), reader_.end() - reader_.position());
      }
      otherControlTag(code);
      break;
    case tag::kSoundStreamBlock:
      // A stopped timeline, or one seeking to another frame, must not feed the sound stream, so
      // its blocks are passed over.
      if (TimelineSoundHost* host = timelineSoundHost(); host && (flags_ & kPlaying) && !(flags_ & kSeeking)) {
        host->soundStreamBlock(*this, reader_.tagStart());
      }
      otherControlTag(code);
      break;
    // Frame actions of legacy content wait on the player's main queue; not
    // those of frames passed on the way to a goto target.
    case tag::kDoAction:
      if (!(flags_ & kSeeking) && !movie_->usesActionScript3_) {
        const int32_t length = reader_.end() - reader_.position();
        if (length >= 0) {
          player_->queueFrameActions(this, reader_.data() + reader_.position(), baseOffset_ + reader_.position(),
                                     length);
        }
      }
      otherControlTag(code);
      break;
    default:
      break;  // unknown codes are consumed by their length
  }
}

TimelineHandle* SwfContent::timelineHandle() {
  // The count of 1 is the timeline's own reference, which its destructor gives back after clearing
  // the pointer.
  if (!handle_) handle_ = new TimelineHandle{this, 1};
  return handle_;
}

void SwfContent::addLoadedMovie(SwfContent* child) {
  if (!child) return;
  TimelineHandle* handle = child->timelineHandle();
  // The parent holds the handle and not the movie, so a child may be deleted first and leaves a
  // handle with a null timeline in the list.
  handle->retain();
  loadedMovies_.push_back(handle);
}

void SwfContent::forgetLoadedMovie(TimelineHandle* child) {
  // The search is by handle because the child may already be gone. An unknown handle releases
  // nothing, so each reference is given back once.
  auto at = std::find(loadedMovies_.begin(), loadedMovies_.end(), child);
  if (at == loadedMovies_.end()) return;
  loadedMovies_.erase(at);
  TimelineHandle::release(child);
}

std::vector<SwfContent*> SwfContent::withLoadedMovies() {
  // Loads make a tree, but the walk does not count on it: a movie met again is not entered again.
  std::vector<SwfContent*> order;
  std::vector<SwfContent*> stack{this};
  while (!stack.empty()) {
    SwfContent* m = stack.back();
    stack.pop_back();
    // A movie can be on the stack twice before it is first visited, so the test is made when it
    // comes off and not when it goes on.
    if (std::find(order.begin(), order.end(), m) != order.end()) continue;
    order.push_back(m);
    // Children are pushed last to first so that they come off in load order. With children A and B
    // the result is this movie, A, all below A, then B.
    for (auto child = m->loadedMovies_.rbegin(); child != m->loadedMovies_.rend(); ++child)
      if ((*child)->timeline) stack.push_back((*child)->timeline);
  }
  return order;
}

void SwfContent::defineSceneAndLabels() {
  if (ignoresAbcTags()) return;
  if (movie_ && movie_->usesActionScript3_) playerVmCore();
  auto data = std::make_unique<SceneAndLabelData>();
  // A count larger than the bytes left cannot be true: each entry takes two.
  auto readCount = [&](uint32_t* count) {
    *count = reader_.readEncodedU32();
    return !reader_.hasError() && int64_t(*count) <= int64_t(reader_.end()) - reader_.position();
  };
  bool ok = true;
  uint32_t sceneCount = 0;
  if ((ok = readCount(&sceneCount))) {
    for (uint32_t i = 0; i < sceneCount && ok; ++i) {
      uint32_t offset = reader_.readEncodedU32();
      const char* name = reader_.readString();
      // The frame count is left at 0 for now, as it depends on where the next scene starts.
      if ((ok = !reader_.hasError() && name)) data->scenes.push_back({offset, 0, name});
    }
  }
  uint32_t labelCount = 0;
  if (ok && (ok = readCount(&labelCount))) {
    for (uint32_t i = 0; i < labelCount && ok; ++i) {
      uint32_t frame = reader_.readEncodedU32();
      const char* name = reader_.readString();
      if ((ok = !reader_.hasError() && name)) data->labels.push_back({frame, name});
    }
  }
  std::vector<SceneAndLabelData::Scene>& scenes = data->scenes;
  for (size_t i = 0; i < scenes.size(); ++i) {
    // A scene runs to the start of the next and the last one to the end of the movie: offsets 0
    // and 10 in 25 frames give counts of 10 and 15.
    int64_t next = i + 1 < scenes.size() ? int64_t(scenes[i + 1].frameOffset) : int64_t(frameCount_);
    scenes[i].frameCount = next - int64_t(scenes[i].frameOffset);
  }
  // Damaged data stops the content; what was read so far is kept.
  if (!ok) player_->abortContent();
  // Labels are kept only together with scenes; without a scene sceneData_ becomes null, which also
  // drops data from an earlier tag.
  if (scenes.empty()) data.reset();
  sceneData_ = std::move(data);
}

void SwfContent::onShowFrame() {
  // The frame's ABC tags are decoded before currentFrame_ counts the frame as reached.
  decodeFrameAbcTags();
  ++currentFrame_;
}

void SwfContent::removeObjectTag(int32_t code) {
  // RemoveObject has a character id in front of the depth, RemoveObject2 has the depth alone.
  if (code == tag::kRemoveObject) reader_.skip(2);
  int32_t depth = reader_.readU16();
  if (!reader_.hasError()) removeChildAtDepth(depth);
}

// Hops from header to header without reading any body, and returns where the stream stops, at the
// End tag or at the first incomplete one. A broken header aborts the content and gives 0.
int32_t SwfContent::measureTagStream(const uint8_t* data, int32_t length) {
  // NOTE: an unknown length once meant reading without a bound; there is
  // nothing to measure without one.
  if (!data || length < 0) return 0;
  SwfReader r;
  r.attach(data, 0, length);
  for (;;) {
    int32_t code = r.readTagHeader(length);
    if (code == SwfReader::kTagBroken || r.hasError()) {
      player_->abortContent();
      return 0;
    }
    if (code == SwfReader::kTagIncomplete) return r.position();
    if (code == tag::kEnd) return r.position();
    r.setPosition(r.end());
  }
}

// ---- Definition tags ---------------------------------------------------------------------------

void SwfContent::setBody(CharacterRecord* record) {
  // Fields that ran past the tag leave no body to point at. The record keeps none, and the error
  // stops the content in processNextTag.
  if (reader_.end() < reader_.position()) {
    reader_.setError();
    return;
  }
  // Points into the image without a copy and starts at the current position, so a caller must have
  // read the fields it wants by then.
  record->body = reader_.data() + reader_.position();
  record->bodyLength = reader_.end() - reader_.position();
  record->bodyOffset = reader_.position() + baseOffset_;
}

void SwfContent::defineShape(int32_t code) {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  // A null record means the id is already taken: the first definition stays and this tag is
  // skipped. The other definition tags follow the same rule.
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Shape;
  r->tagCode = uint16_t(code);
  reader_.readRect(&r->bounds);
  // Older shape tags have one rectangle, which serves for both. DefineShape4 overwrites this copy
  // with its own edge bounds and adds a flags byte.
  r->edgeBounds = r->bounds;
  if (code == tag::kDefineShape4) {
    reader_.readRect(&r->edgeBounds);
    r->definition.shapeFlags = reader_.readU8();
  }
  setBody(r);
}

void SwfContent::defineMorphShape(int32_t code) {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::MorphShape;
  r->tagCode = uint16_t(code);
  reader_.readRect(&r->bounds);
  // The start state lives in the record and the end state in its definition. DefineMorphShape2
  // then replaces both edge rectangles, start before end.
  r->edgeBounds = r->bounds;
  reader_.readRect(&r->definition.endBounds);
  r->definition.endEdgeBounds = r->definition.endBounds;
  if (code == tag::kDefineMorphShape2) {
    reader_.readRect(&r->edgeBounds);
    reader_.readRect(&r->definition.endEdgeBounds);
    r->definition.shapeFlags = reader_.readU8();
  }
  setBody(r);
}

void SwfContent::defineBits(int32_t code) {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Bitmap;
  r->tagCode = uint16_t(code);
  // The bitmap decoder reads the whole tag from its header. NOTE: the body
  // was once taken 8 bytes before the id's end, which for a short header
  // lies in front of the tag; it starts at the tag's own header instead.
  int32_t start = reader_.tagStart();
  // The position is already past the two-byte id: a six-byte header at 100 leaves it at 108, and
  // 108 - 2 - 100 = 6.
  r->definition.headerLength = uint8_t(reader_.position() - 2 - start);
  r->body = reader_.data() + start;
  r->bodyLength = reader_.end() - start;
  r->bodyOffset = start + baseOffset_;
  // Its pixel store is made over this body on first use (BitmapPixels.h).
}

void SwfContent::defineText(int32_t code) {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::StaticText;
  r->tagCode = uint16_t(code);
  reader_.readRect(&r->bounds);
  r->edgeBounds = r->bounds;
  setBody(r);
}

void SwfContent::defineEditText() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::EditText;
  r->tagCode = tag::kDefineEditText;
  reader_.readRect(&r->bounds);
  r->edgeBounds = r->bounds;
  setBody(r);
  // NOTE: no stage keeps a device-text flag: a field's renderer makes the
  // graphics context device fonts draw with when it draws.
}

void SwfContent::defineSprite() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Sprite;
  r->tagCode = tag::kDefineSprite;
  r->definition.frameCount = reader_.readU16();
  r->definition.spriteLength = std::max(0, reader_.end() - reader_.position());
  // Bit 0 is set later, when the sprite's init actions are queued.
  r->definition.spriteFlags = 0;
  setBody(r);
}

void SwfContent::defineVideoStream() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Video;
  r->tagCode = tag::kDefineVideoStream;
  CharacterDefinition& d = r->definition;
  d.videoFrameCount = reader_.readU16();
  d.videoLastFrame = 0xFFFF;
  int32_t width = reader_.readU16();
  int32_t height = reader_.readU16();
  // Bounds are in twips, 20 to a pixel, so a video of 320 by 240 gets 6400 by 4800.
  r->bounds = SRECT{0, width * 20, 0, height * 20};
  r->edgeBounds = r->bounds;
  d.videoFlags = uint8_t(reader_.readU8() & ~1u);
  d.videoCodec = reader_.readU8();
  // NOTE: the frame table grows with the VideoFrame tags present rather
  // than being allocated for NumFrames at once: a tag of a few bytes must
  // not cost a table of 65535 entries.
  if (d.videoFrameCount) d.videoFrames = new VideoFrameTable();
}

void SwfContent::videoFrame() {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  uint16_t frame = reader_.readU16();
  // A frame table exists only when the stream declared at least one frame, so this test also keeps
  // the modulo below from dividing by zero.
  if (reader_.hasError() || !r || r->kind != CharacterKind::Video || !r->definition.videoFrames) return;
  if (reader_.end() < reader_.position()) {
    reader_.setError();
    return;
  }
  // Frame numbers wrap around the declared count: frame 12 of a stream of 10 goes into slot 2.
  r->definition.videoFrames->put(uint16_t(frame % r->definition.videoFrameCount),
                                 reader_.data() + reader_.position(), reader_.end() - reader_.position());
}

void SwfContent::scriptLimits() {
  uint16_t recursion = reader_.readU16();
  uint16_t seconds = reader_.readU16();
  // A cut tag gives no limit and the default timeout; the error aborts the content.
  if (reader_.hasError()) recursion = seconds = 0;
  player_->setRecursionLimit(recursion);
  // The tag gives seconds and the link takes milliseconds. The largest value, 65535, becomes
  // 65535000 and still fits.
  player_->setScriptTimeout(int32_t(seconds) * 1000);
}

void SwfContent::importAssets(int32_t code) {
  SwfContent* m = movie_;
  // This older tag is ignored from SWF 8 on, where ImportAssets2 takes its place.
  if (code == tag::kImportAssets && m->swfVersion_ > 7) return;
  // Lowers the count on every way out, including the return at the limit, where it has already
  // been raised.
  struct Nesting {
    SwfPlayerLink* link;
    ~Nesting() { --link->importNesting; }
  } nesting{player_};
  // The old value is compared, so 32 nested imports may run and the next one is dropped.
  if (player_->importNesting++ > 31) return;
  int32_t tagStart = reader_.tagStart();
  const char* url = reader_.readString();
  if (!url || !*url) return;
  if (!player_->mayNavigate(m, url)) return;
  // completeImport reads the names from the tag again, perhaps long after this call, and finds it
  // by this offset.
  m->importTagStart_ = tagStart;
  int32_t level = player_->levelOfUrl(m, url);
  if (level < 0) {
    if (code == tag::kImportAssets2) {
      uint8_t load = reader_.readU8();
      reader_.skip(1);
      // These bytes are read only when no level holds the URL yet. A zero in the first one drops
      // the import instead of loading it.
      if (reader_.hasError() || load == 0) return;
      level = player_->loadImportSource(url, m->url(), m);
    } else {
      level = player_->loadImportSource(url, nullptr, m);
    }
    if (level < 0) return;
  }
  // From here on the timelines of this movie wait in processNextTag.
  m->pendingImportLevel_ = level;
  m->importRequestSent_ = false;
  SwfContent* source = player_->movieAtLevel(level);
  // A source that is already complete is resolved at once; otherwise processNextTag keeps asking.
  if (source && source != m && source->isReadyAsImportSource()) isImportResolved();
}

// Ready means that the whole image has arrived, the load did not fail, and no import of the
// source's own is pending, since names it still waits for could not be lent yet.
bool SwfContent::isReadyAsImportSource() const {
  const SwfContent* m = movie_ ? movie_ : this;
  bool complete = m->image_ && m->dataLength_ >= int32_t(m->image_->length);
  return complete && !m->loadFailed_ && m->pendingImportLevel_ < 0;
}

bool SwfContent::isImportResolved() {
  SwfContent* m = movie_;
  if (!m || m->pendingImportLevel_ < 0) return true;
  // The access check has been started but not answered, so it is not started again; completeImport
  // clears the flag.
  if (m->importRequestSent_) return false;
  SwfContent* source = player_->movieAtLevel(m->pendingImportLevel_);
  if (!source) {
    // A library that never came (its load failed, or its level was
    // unloaded) lends nothing; the importer goes on.
    if (player_->importSourceMayArrive(m->pendingImportLevel_)) return false;
    // Completing with no source ends the wait without adding a character.
    m->completeImport(nullptr, false);
    return true;
  }
  // A movie that imports from itself can never be ready by the test below, because its own import
  // is the one pending, so only its bytes are checked.
  if (source != m) {
    if (!source->isReadyAsImportSource()) return false;
  } else if (!(m->image_ && m->dataLength_ >= int32_t(m->image_->length))) {
    return false;
  }
  m->resolveImport(source);
  // Still pending here when the access check gave no answer yet.
  return m->pendingImportLevel_ < 0;
}

void SwfContent::resolveImport(SwfContent* source) {
  // Every importer goes through the URL access check, whatever its version:
  // content of SWF 5 and earlier was let in without one. An older importer
  // never takes a newer source.
  int32_t importer = swfVersion_, from = source->swfVersion();
  if (importer <= 5 && from > 5) {
    // A refusal completes the import too, with nothing lent, so the timelines play on instead of
    // waiting for good.
    completeImport(source, false);
    return;
  }
  switch (player_->checkImportAccess(this, source)) {
    case SwfPlayerLink::ImportAccess::Allowed:
      completeImport(source, true);
      break;
    case SwfPlayerLink::ImportAccess::Refused:
      completeImport(source, false);
      break;
    case SwfPlayerLink::ImportAccess::Pending:
      // The answer has to come later through completeImport; until then isImportResolved returns
      // false.
      importRequestSent_ = true;
      break;
  }
}

void SwfContent::completeImport(SwfContent* source, bool allowed) {
  SwfContent* m = movie_ ? movie_ : this;
  // A late or second answer finds nothing pending and changes nothing.
  if (m->pendingImportLevel_ < 0) return;
  // The wait ends before the result is looked at, so a refused import or an unreadable tag cannot
  // hold up the movie.
  m->pendingImportLevel_ = -1;
  m->importRequestSent_ = false;
  if (!allowed || !source) return;
  source->lendsCharacters_ = true;
  // The names and ids come from the import tag, read again where it was.
  SwfReader r;
  r.attachShared(m->reader_.buffer(), m->importTagStart_, m->dataLength_);
  int32_t code = r.readTagHeader(m->dataLength_);
  if (code != tag::kImportAssets && code != tag::kImportAssets2) return;
  // Steps over the URL and, in ImportAssets2, the two bytes behind it to reach the count.
  r.skipString();
  if (code == tag::kImportAssets2) r.skip(2);
  uint16_t count = r.readU16();
  for (uint32_t i = 0; i < count && !r.hasError(); ++i) {
    uint16_t id = r.readU16();
    const char* name = r.readString();
    if (!name || r.hasError()) break;
    CharacterRecord* target = source->findCharacterByName(name);
    // A name the source does not have is passed over and the rest are still imported. The same
    // goes for an id the importer already uses.
    if (!target) continue;
    CharacterRecord* alias = m->addCharacter(id);
    if (!alias) continue;
    alias->kind = CharacterKind::Alias;
    // The alias holds a pointer to the source's record, not a copy, and findCharacter follows it.
    // The source's record must therefore live as long as the alias is used.
    alias->body = target;
    // An exported sprite's init actions come with it (SWF 6 and later).
    if (source->swfVersion() > 5 && target->kind == CharacterKind::Sprite) source->queueInitActionsOfSprite(target);
    // The importer knows the character by that name too, in place of one
    // of its own that had it.
    if (!m->exportNames_) m->exportNames_ = new StringHashTable(16, StringHashTable::kExactMatch | StringHashTable::kOwnsKeys);
    // The table owns its keys and frees them, so it needs a heap copy of the name.
    const size_t n = std::strlen(name) + 1;
    char* key = static_cast<char*>(runtimeAlloc(n));
    std::memcpy(key, name, n);
    void* old = nullptr;
    if (m->exportNames_->get(key, &old) && old) static_cast<CharacterRecord*>(old)->exportName = nullptr;
    // On success the key belongs to the table and exportName only borrows it. On failure it is
    // still owned here and has to be freed.
    if (m->exportNames_->put(key, alias))
      alias->exportName = key;
    else
      runtimeFree(key);
  }
}

void SwfContent::queueInitActionsOfSprite(CharacterRecord* sprite) {
  // The bit is tested once, ahead of the scan, so if a sprite has several blocks all of them are
  // queued in stream order.
  if (usesActionScript3_ || !sprite || (sprite->definition.spriteFlags & 1)) return;
  // The movie's own tags, front to back: its DoInitAction blocks for that sprite.
  SwfReader scan;
  scan.attachShared(reader_.buffer(), streamStart_, dataLength_);
  for (int32_t code = scan.readTagHeader(dataLength_); code > tag::kEnd; code = scan.readTagHeader(dataLength_)) {
    // The end is taken before the body is read, and the scan goes on from there however much of
    // the body was used.
    const int32_t tagEnd = scan.end();
    if (code == tag::kDoInitAction && findCharacter(scan.readU16()) == sprite && !scan.hasError()) {
      const int32_t length = tagEnd - scan.position();
      if (length >= 0) {
        sprite->definition.spriteFlags |= 1;
        player_->queueInitActions(this, scan.data() + scan.position(), baseOffset_ + scan.position(), length);
      }
    }
    scan.setPosition(tagEnd);
  }
  if (scan.hasError()) player_->abortContent();
}

void SwfContent::doInitAction() {
  if (movie_->usesActionScript3_) return;
  CharacterRecord* sprite = movie_->findCharacter(reader_.readU16());
  if (reader_.hasError() || !sprite || sprite->kind != CharacterKind::Sprite) return;
  if (sprite->definition.spriteFlags & 1) return;
  int32_t length = reader_.end() - reader_.position();
  if (length < 0) return;
  // A rewind reads this tag again, and an importer may ask for the same actions through
  // queueInitActionsOfSprite. The bit keeps both from queueing them a second time.
  sprite->definition.spriteFlags |= 1;
  // Each sprite's init actions run once per movie.
  player_->queueInitActions(this, reader_.data() + reader_.position(), baseOffset_ + reader_.position(), length);
}

void SwfContent::readDebugId() {
  uint8_t id[16] = {};
  // Read into a local array first, so a short tag leaves the stored id as it was.
  if (reader_.readBytes(id, 16) != 16) return;
  std::memcpy(movie_->debugId_, id, sizeof id);
  Player* player = player_->scriptPlayer();
  if (PlayerDebuggerLink* link = player ? player->debuggerLink() : nullptr) link->onDebugId(movie_->debugId_);
}

void SwfContent::enableDebugger2() {
  reader_.skip(2);
  const char* password = reader_.readString();
  if (reader_.hasError() || !password) return;
  Player* player = player_->scriptPlayer();
  if (!player) return;
  // Counted for sprites and loaded movies too, ahead of the test that lets only the root go on.
  telemetryMetric(*player, ".swf.debug", int64_t(1));
  // Only the root movie's own timeline enables it (a movie loaded at run
  // time keeps the root's password); the player forwards the text and the
  // debugger compares it.
  if (this != movie_ || movie_->isLoadedMovie()) return;
  (void)player->enableDebugger(password, movie_->usesActionScript3(), url());
}

void SwfContent::defineButton(int32_t code) {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Button;
  r->tagCode = uint16_t(code);
  // The flag byte must be read before setBody, or it would become part of the body.
  if (code == tag::kDefineButton2) r->definition.buttonMenuFlag = reader_.readU8();
  setBody(r);
}

void SwfContent::attachButtonExtra(bool isColorTransform) {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  if (!r || reader_.hasError() || r->kind != CharacterKind::Button) return;
  if (reader_.end() < reader_.position()) {
    reader_.setError();
    return;
  }
  // The first tag of each kind wins.
  const uint8_t*& view = isColorTransform ? r->definition.buttonCxform : r->definition.buttonSounds;
  int32_t& length = isColorTransform ? r->definition.buttonCxformLength : r->definition.buttonSoundsLength;
  if (view) return;
  view = reader_.data() + reader_.position();
  length = reader_.end() - reader_.position();
}

void SwfContent::readJpegTables() {
  // Only the first tables that read count; a failed read leaves room for a later tag.
  if (!movie_ || movie_->jpegTables_ || reader_.end() <= reader_.position()) return;
  JpegByteReader source{reader_.data(), uint32_t(reader_.position()), uint32_t(reader_.end())};
  auto decoder = std::make_unique<JpegDecoder>();
  bool abort = false;
  if (!decoder->open(&source, &abort)) return;
  // The source is a local of this call, so the decoder must let go of it before the movie keeps
  // the decoder.
  decoder->setSource(nullptr);
  movie_->jpegTables_ = std::move(decoder);
}

void SwfContent::setFramesPerSecond(double fps) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(fps > 0) || !std::isfinite(fps)) return;
  framesPerSecond_ = fps;
  // 24.5 is stored as 6272. A rate of 1000 is past the 16-bit field and stores 65535, while
  // framesPerSecond_ keeps the 1000.
  frameRate_ = uint16_t(std::clamp(std::lround(fps * 256), 1L, 65535L));
}

// Counts the ShowFrame tags passed, so a label in front of the first one belongs to frame 0.
// Labels of frames before the starting one are skipped, and -1 means none was found in the bytes
// loaded so far.
int32_t SwfContent::findLabeledFrame(const char* label, int32_t from, bool exact) {
  if (!label || !reader_.buffer()) return -1;
  SwfReader scan;
  scan.attachShared(reader_.buffer(), streamStart_, dataLength_);
  int32_t frame = 0;
  for (;;) {
    int32_t code = scan.readTagHeader(dataLength_);
    if (code == SwfReader::kTagBroken || scan.hasError()) {
      player_->abortContent();
      return -1;
    }
    if (code == SwfReader::kTagIncomplete || code == tag::kEnd) return -1;
    if (code == tag::kShowFrame) {
      ++frame;
    } else if (code == tag::kFrameLabel && frame >= from) {
      const char* text = scan.readString();
      if (text && (exact ? std::strcmp(text, label) == 0 : strcasecmp(text, label) == 0)) return frame;
      // A damaged label does not end the search: the error is cleared and the scan goes on at the
      // tag's end.
      scan.clearError();
    }
    scan.setPosition(scan.end());
  }
}

int32_t SwfContent::runFrameActions(int32_t frame) {
  if (frame < 0 || !reader_.buffer()) return 0;
  SwfReader scan;
  scan.attachShared(reader_.buffer(), streamStart_, dataLength_);
  bool inFrame = false;  // a tag of the frame was read
  for (int32_t at = 0;;) {
    const int32_t code = scan.readTagHeader(dataLength_);
    if (code == SwfReader::kTagBroken || scan.hasError()) {
      player_->abortContent();
      return 0;
    }
    // A stream that stops inside the wanted frame still counts as found if a tag of that frame was
    // read, even with no ShowFrame to close it.
    if (code == SwfReader::kTagIncomplete || code == tag::kEnd) return inFrame ? 1 : 0;
    inFrame = at == frame;
    if (code == tag::kShowFrame) {
      // The frame's actions were queued on the way here, since they come before its ShowFrame.
      if (at == frame) return 1;
      ++at;
    } else if (code == tag::kDoAction && at == frame) {
      const int32_t length = scan.end() - scan.position();
      if (length >= 0)
        player_->queueFrameActions(this, scan.data() + scan.position(), baseOffset_ + scan.position(), length);
    }
    scan.setPosition(scan.end());
  }
}

std::vector<std::pair<int32_t, std::string>> SwfContent::streamLabels() {
  std::vector<std::pair<int32_t, std::string>> out;
  if (!reader_.buffer()) return out;
  SwfReader scan;
  scan.attachShared(reader_.buffer(), streamStart_, dataLength_);
  int32_t frame = 0;
  for (;;) {
    int32_t code = scan.readTagHeader(dataLength_);
    if (code == SwfReader::kTagBroken || scan.hasError()) {
      player_->abortContent();
      return out;
    }
    if (code == SwfReader::kTagIncomplete || code == tag::kEnd) return out;
    if (code == tag::kShowFrame) {
      ++frame;
    } else if (code == tag::kFrameLabel) {
      // The text is copied into the list, which can then outlive the image.
      if (const char* text = scan.readString()) out.emplace_back(frame, text);
      scan.clearError();
    }
    scan.setPosition(scan.end());
  }
}

void SwfContent::defineBinaryData() {
  CharacterRecord* r = movie_->addCharacter(reader_.readU16());
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::BinaryData;
  r->tagCode = tag::kDefineBinaryData;
  // Four reserved bytes lie between the id and the data.
  reader_.skip(4);
  setBody(r);
}

// The body is what follows the id (format byte, sample count, MP3 seek
// samples, data); the sound layer reads it when a Sound or a timeline plays
// it. Formats no decoder reads leave no character.
void SwfContent::defineSound(int32_t code) {
  uint16_t id = reader_.readU16();
  CharacterRecord* r = movie_->addCharacter(id);
  if (!r || reader_.hasError()) return;
  r->kind = CharacterKind::Sound;
  r->tagCode = uint16_t(code);
  // Set before the format byte is read, because the body has to include it.
  setBody(r);
  uint8_t flags = reader_.readU8();
  reader_.skip(4);
  // The high four bits are the format: 0x2F gives 2, which is MP3 and has two more bytes before
  // its data.
  const uint32_t format = flags >> 4;
  if (format == 2) reader_.skip(2);
  if (reader_.hasError()) {
    if (player_) player_->setContentAborted(true);
    // The record was added before its data was checked, so a cut sound has to be taken out again,
    // and it is destroyed rather than kept.
    movie_->removeCharacter(id, true);
    return;
  }
  // Flags above 191 are formats 12 to 15, since 192 >> 4 = 12.
  if (flags > 191 || format == 9 || format == 10) movie_->removeCharacter(id, true);
}

void SwfContent::startSound() {
  uint16_t id = reader_.readU16();
  SoundInfo info;
  reader_.readSoundInfo(&info);
  TimelineSoundHost* host = timelineSoundHost();
  // Frames passed on the way to a goto target start no sounds.
  if (reader_.hasError() || !host || (flags_ & kSeeking)) return;
  CharacterRecord* r = movie_->findCharacter(id);
  for (int hops = 0; r && r->kind == CharacterKind::Alias && hops < 8; ++hops) r = r->aliasTarget();
  if (r && r->kind == CharacterKind::Sound) host->startEventSound(*this, *r, info);
}

void SwfContent::startSoundByClass() {
  const char* name = reader_.readString();
  SoundInfo info;
  reader_.readSoundInfo(&info);
  TimelineSoundHost* host = timelineSoundHost();
  if (!name || reader_.hasError() || !host || (flags_ & kSeeking)) return;
  // The sound is named by a class, which only ActionScript 3 movies have.
  if (!(movie_->fileAttributes() & kAttrActionScript3)) return;
  CharacterRecord* r = resolveClassCharacter(name, LookupErrors::Drop);
  if (r && r->kind == CharacterKind::Sound) host->startEventSound(*this, *r, info);
}

void SwfContent::defineScalingGrid() {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  if (!r || reader_.hasError() || reader_.end() < reader_.position()) return;
  // Kept as raw bytes inside the image. A later grid for the same character replaces this one,
  // unlike the extra button tags, where the first wins.
  r->scalingGrid = reader_.data() + reader_.position();
  r->scalingGridLength = uint32_t(reader_.end() - reader_.position());
}

void SwfContent::csmTextSettings() {
  CharacterRecord* r = movie_->findCharacter(reader_.readU16());
  // findCharacter follows aliases, so settings for an imported text land on the record in the
  // source movie.
  if (!r || reader_.hasError() || reader_.end() < reader_.position()) return;
  if (r->kind != CharacterKind::StaticText && r->kind != CharacterKind::EditText) return;
  r->definition.csmSettings = reader_.data() + reader_.position();
  r->definition.csmSettingsLength = reader_.end() - reader_.position();
}

void SwfContent::exportAssets() {
  SwfContent* m = movie_;
  if (!m->exportNames_) m->exportNames_ = new StringHashTable(16, StringHashTable::kExactMatch | StringHashTable::kOwnsKeys);
  uint16_t count = reader_.readU16();
  for (uint32_t i = 0; i < count && !reader_.hasError(); ++i) {
    uint16_t id = reader_.readU16();
    // This heap copy must end in one of two ways on each path below: owned by the table or freed.
    char* name = reader_.copyString();
    if (!name) break;
    CharacterRecord* r = m->findCharacter(id);
    if (!r) {
      runtimeFree(name);
      continue;
    }
    // The name moves to the new record; the old holder of the name loses it
    // before the table frees the old key.
    void* old = nullptr;
    if (m->exportNames_->get(name, &old) && old) static_cast<CharacterRecord*>(old)->exportName = nullptr;
    // A record exported under two names is found by both, but its exportName is the later one.
    if (m->exportNames_->put(name, r))
      r->exportName = name;
    else
      runtimeFree(name);
  }
}

// ---- Dictionary --------------------------------------------------------------------------------

CharacterRecord* SwfContent::addCharacter(uint16_t id) {
  // The low bits of the id pick the bucket, which needs kBuckets to be a power of two.
  CharacterRecord*& head = dictionary_[id & (kBuckets - 1)];
  for (CharacterRecord* r = head; r; r = r->next)
    if (r->id == id) return nullptr;
  auto* r = new CharacterRecord();
  r->init(this, id, CharacterKind::Shape, 0);
  r->next = head;
  head = r;
  return r;
}

CharacterRecord* SwfContent::findCharacter(uint16_t id) const {
  CharacterRecord* r = dictionary_[id & (kBuckets - 1)];
  while (r && r->id != id) r = r->next;
  // An alias may lead to another alias. A null target ends the loop and gives null, and after 32
  // hops the id counts as not found.
  for (int hops = 0; r && r->kind == CharacterKind::Alias; ++hops) {
    if (hops == kMaxAliasHops) return nullptr;
    r = r->aliasTarget();
  }
  return r;
}

CharacterRecord* SwfContent::findCharacterByName(const char* name) const { return findCharacterByNameDepth(name, 0); }

// The movie's own names come first, then its imported movies from SWF 6 on, then the fallback
// movie. The depth limit ends a cycle among them. The result may be an alias record, which unlike
// in findCharacter is not followed.
CharacterRecord* SwfContent::findCharacterByNameDepth(const char* name, int depth) const {
  if (!name || depth > kMaxImportDepth) return nullptr;
  void* value = nullptr;
  if (exportNames_ && exportNames_->get(const_cast<char*>(name), &value) && value)
    return static_cast<CharacterRecord*>(value);
  if (swfVersion_ >= 6) {
    for (SwfContent* imported : importedMovies_)
      if (CharacterRecord* r = imported->findCharacterByNameDepth(name, depth + 1)) return r;
  }
  if (fallbackMovie_ && fallbackMovie_ != this) return fallbackMovie_->findCharacterByNameDepth(name, depth + 1);
  return nullptr;
}

void SwfContent::removeCharacter(uint16_t id, bool destroy) {
  // Walks the pointers that lead to the records, so the head of a bucket and a record in its
  // middle are unlinked in the same way.
  CharacterRecord** link = &dictionary_[id & (kBuckets - 1)];
  while (*link && (*link)->id != id) link = &(*link)->next;
  CharacterRecord* r = *link;
  if (!r) return;
  *link = r->next;
  r->next = nullptr;
  if (destroy) {
    // Every name that maps to the record leaves the table with it.
    if (exportNames_) {
      struct Removal {
        StringHashTable* table;
        CharacterRecord* record;
      } removal{exportNames_, r};
      exportNames_->forEach(
          [](void* key, void* value, void* data) {
            auto* job = static_cast<Removal*>(data);
            if (value == job->record) job->table->remove(key);
          },
          &removal);
    }
    delete r;
    return;
  }
  // A freed bitmap's pixels go once nothing shares them (nodes may still draw it).
  if (r->kind == CharacterKind::Bitmap)
    if (BitmapCharacter* pixels = bitmapCharacterOf(r)) pixels->markPurgeWhenUnshared();
  r->id = kFreedCharacterId;
  // Not deleted until the movie is, since others may still hold the pointer. Its export names stay
  // in the table and go on finding it.
  freedRecords_.push_back(r);
}

SwfContent::SoundState& SwfContent::soundState() {
  // Each timeline has its own, made on first use.
  if (!soundState_) soundState_ = std::make_unique<SoundState>();
  return *soundState_;
}

MovieCsmSettings& SwfContent::csmSettings() {
  // These settings belong to the root movie, so a change made through one sprite holds for all its
  // timelines.
  SwfContent* owner = movie_ ? movie_ : this;
  if (!owner->csmSettings_) owner->csmSettings_ = std::make_unique<MovieCsmSettings>();
  return *owner->csmSettings_;
}

// Looks without creating, so a caller must expect null for a movie that never set anything.
const MovieCsmSettings* SwfContent::csmSettingsIfAny() const {
  const SwfContent* owner = movie_ ? movie_ : this;
  return owner->csmSettings_.get();
}

int32_t SwfContent::antiAliasOverride() const {
  const MovieCsmSettings* s = csmSettingsIfAny();
  return s ? s->antiAliasOverride : 999;
}

void SwfContent::setAntiAliasOverride(int32_t value) { csmSettings().antiAliasOverride = value; }

// Walks every bucket on each call. Aliases count, while records freed without being destroyed no
// longer do.
int32_t SwfContent::characterCount() const {
  int32_t n = 0;
  for (CharacterRecord* head : dictionary_)
    for (CharacterRecord* r = head; r; r = r->next) ++n;
  return n;
}

}  // namespace qz
