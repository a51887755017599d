#pragma once
// SwfContent: the tag-stream timeline of the display list. One class serves
// two roles: the movie of a loaded SWF file (its root timeline, owner of the
// character dictionary and the export table) and the timeline of a placed
// sprite, which reads the sprite's own tags and reaches the dictionary
// through its movie.
//
// A timeline advances one tag at a time (processNextTag): definition tags
// fill the movie's dictionary, control tags change the frame. Reading never
// throws: damaged data sets the reader's error flag and aborts the player's
// content, after which every step answers kAborted.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display/swf/CharacterRecord.h"
#include "display/swf/PlaceRecord.h"
#include "display/swf/SwfReader.h"
#include "player/SoundTransformRecord.h"
#include "player/TimelineHandle.h"

namespace qz {

class StringHashTable;
class DisplayNode;
struct MovieCsmSettings;
class Player;
class PlayerVmCore;
class DisplayBitmapCache;

/// What a timeline needs of the player that plays it. The player core
/// answers for real content; tests and fuzz targets give a plain one.
class SwfPlayerLink {
 public:
  virtual ~SwfPlayerLink() = default;
  virtual bool isContentAborted() const = 0;
  virtual void setContentAborted(bool aborted) = 0;
  /// Corrupt or out-of-range data: frame, script and event processing stop.
  virtual void abortContent() { setContentAborted(true); }
  /// ScriptLimits: the recursion limit as given.
  virtual void setRecursionLimit(uint16_t limit) { (void)limit; }
  /// ScriptLimits: the script timeout in ms; the player clamps it (0: its default).
  virtual void setScriptTimeout(int32_t ms) { (void)ms; }
  /// The player whose VM core runs the content's scripts; null when there is none.
  virtual Player* scriptPlayer() const { return nullptr; }
  /// The cache the content's decoded bitmaps are accounted in, or null
  /// (then they stay until their movie goes).
  virtual std::shared_ptr<DisplayBitmapCache> bitmapCache() { return nullptr; }
  /// A line for the player's log (content that plays on with a fault).
  virtual void log(const std::string& line) { (void)line; }

  // ---- Imports (the loader's side; the defaults import nothing) ----
  /// The navigation check: may content of `movie` load `url`?
  virtual bool mayNavigate(const SwfContent* movie, const char* url) {
    (void)movie;
    (void)url;
    return false;
  }
  /// The level of a movie loaded or loading from `url` (as `importer`'s
  /// content means it), or -1.
  virtual int32_t levelOfUrl(const SwfContent* importer, const char* url) {
    (void)importer;
    (void)url;
    return -1;
  }
  /// Starts loading `url` into a new level for `importer`; its number, or -1.
  virtual int32_t loadImportSource(const char* url, const char* baseUrl, SwfContent* importer) {
    (void)url;
    (void)baseUrl;
    (void)importer;
    return -1;
  }
  virtual SwfContent* movieAtLevel(int32_t level) {
    (void)level;
    return nullptr;
  }
  /// Whether a movie may still come to `level`, which shows none now (its
  /// load is queued or under way); false lets an importer waiting for it
  /// go on without its imports.
  virtual bool importSourceMayArrive(int32_t level) {
    (void)level;
    return true;
  }
  /// The URL access check between an importer and its source.
  enum class ImportAccess { Allowed, Refused, Pending };
  /// Pending: the player answers later through SwfContent::completeImport.
  virtual ImportAccess checkImportAccess(SwfContent* importer, SwfContent* source) {
    (void)importer;
    (void)source;
    return ImportAccess::Refused;
  }
  /// A frame's action block (legacy content) at absolute `offset`, for the
  /// player's main action queue.
  virtual void queueFrameActions(SwfContent* timeline, const uint8_t* actions, int32_t offset, int32_t length) {
    (void)timeline;
    (void)actions;
    (void)offset;
    (void)length;
  }
  /// The clip actions of a clip a legacy movie of `swfVersion` placed
  /// (its PlaceObject's clip-actions field at absolute `offset`).
  virtual void attachClipActions(SwfContent* clip, const uint8_t* actions, int32_t length, int32_t offset,
                                 int32_t swfVersion) {
    (void)clip;
    (void)actions;
    (void)length;
    (void)offset;
    (void)swfVersion;
  }
  /// A clip event delivered to `clip` (legacy content): its clip actions'
  /// records for it are queued; true when any matched.
  virtual bool clipEvent(SwfContent* clip, uint32_t bit) {
    (void)clip;
    (void)bit;
    return false;
  }
  /// A sprite a legacy movie placed for good (exported as `exportName`, or
  /// null): its object is built through its registered class, or it hears
  /// its construct event.
  virtual void constructLegacyClip(SwfContent* clip, const char* exportName) {
    (void)clip;
    (void)exportName;
  }
  /// A sprite's init actions (legacy content), queued once per movie.
  virtual void queueInitActions(SwfContent* timeline, const uint8_t* actions, int32_t offset, int32_t length) {
    (void)timeline;
    (void)actions;
    (void)offset;
    (void)length;
  }
  /// Imports under way inside one another; at most 32.
  int32_t importNesting = 0;
};

/// The VM core's view of a movie: the interface's player() is answered
/// through scriptPlayerOfMovie() (SwfContent's own link is playerLink()).
class MovieScriptView : public ScriptMovie {
 public:
  Player* player() final { return scriptPlayerOfMovie(); }

 protected:
  virtual Player* scriptPlayerOfMovie() = 0;
  ~MovieScriptView() = default;
};

/// SWF tag codes the timeline dispatches on.
namespace tag {
constexpr int kEnd = 0, kShowFrame = 1, kDefineShape = 2, kFreeCharacter = 3, kPlaceObject = 4,
              kRemoveObject = 5, kDefineBits = 6, kDefineButton = 7, kJpegTables = 8, kSetBackgroundColor = 9,
              kDefineFont = 10, kDefineText = 11, kDoAction = 12, kDefineFontInfo = 13, kDefineSound = 14,
              kStartSound = 15, kDefineButtonSound = 17, kSoundStreamHead = 18, kSoundStreamBlock = 19,
              kDefineBitsLossless = 20, kDefineBitsJpeg2 = 21, kDefineShape2 = 22, kDefineButtonCxform = 23,
              kPlaceObject2 = 26, kRemoveObject2 = 28, kDefineShape3 = 32, kDefineText2 = 33, kDefineButton2 = 34,
              kDefineBitsJpeg3 = 35, kDefineBitsLossless2 = 36, kDefineEditText = 37, kDefineSprite = 39,
              kFrameLabel = 43, kSoundStreamHead2 = 45, kDefineMorphShape = 46, kDefineFont2 = 48,
              kExportAssets = 56, kImportAssets = 57, kDoInitAction = 59, kDefineVideoStream = 60, kVideoFrame = 61,
              kDefineFontInfo2 = 62, kDebugId = 63, kEnableDebugger2 = 64, kScriptLimits = 65, kSetTabIndex = 66,
              kFileAttributes = 69, kPlaceObject3 = 70, kImportAssets2 = 71, kDoAbc = 72, kDefineFontAlignZones = 73,
              kCsmTextSettings = 74, kDefineFont3 = 75, kSymbolClass = 76, kDefineScalingGrid = 78, kDoAbc2 = 82,
              kDefineShape4 = 83, kDefineMorphShape2 = 84, kPlaceImage = 85, kDefineSceneAndFrameLabelData = 86,
              kDefineBinaryData = 87, kStartSound2 = 89, kDefineBitsJpeg4 = 90, kDefineFont4 = 91,
              kEnableTelemetry = 93, kPlaceObject4 = 94, kInternalSound = 1022;
}  // namespace tag


/// The scenes and frame labels of a timeline (tag 86).
struct SceneAndLabelData {
  struct Scene {
    uint32_t frameOffset = 0;
    int64_t frameCount = 0;  ///< To the next scene's offset, the last one to the timeline's end.
    std::string name;
  };
  struct Label {
    uint32_t frame = 0;
    std::string name;
  };
  std::vector<Scene> scenes;
  std::vector<Label> labels;
};

/// Which of a movie's font-name tables a lookup reads.
enum class FontTable : uint8_t { Classic, Font4 };

class JpegDecoder;

class SwfContent : public MovieScriptView {
 public:
  /// processNextTag results.
  static constexpr int32_t kHandled = 0;
  static constexpr int32_t kWait = 1;
  static constexpr int32_t kStreamEnded = 2;
  static constexpr int32_t kBrokenHeader = -1;
  static constexpr int32_t kAborted = -5;

  /// Timeline flags.
  static constexpr uint16_t kLoop = 0x0001;
  static constexpr uint16_t kPlaying = 0x0002;
  static constexpr uint16_t kEndRead = 0x0010;
  static constexpr uint16_t kSkipNextAdvance = 0x0020;
  static constexpr uint16_t kSeeking = 0x0040;
  static constexpr uint16_t kRemoved = 0x0200;
  static constexpr uint16_t kRootByGoto = 0x0800;
  static constexpr uint16_t kInSort = 0x1000;  ///< an Array sort of the movie's script runs
  static constexpr uint16_t kRequestedWhileMissing = 0x2000;

  /// FileAttributes flags: a local file's movie uses the network;
  /// ActionScript 3 content.
  static constexpr uint32_t kAttrUseNetwork = 0x01;
  static constexpr uint32_t kAttrActionScript3 = 0x08;

  /// A timeline of `player`: detached, frame -1, flags loop and playing.
  explicit SwfContent(SwfPlayerLink* player);
  virtual ~SwfContent();
  SwfContent(const SwfContent&) = delete;
  SwfContent& operator=(const SwfContent&) = delete;

  // ---- Movies -------------------------------------------------------------------------------
  /// Makes this timeline the movie of a complete uncompressed ("FWS")
  /// image: copies it, reads the header (version, frame rectangle, rate,
  /// frame count) and the first tag's FileAttributes, and positions the
  /// reader at the first tag. False (and nothing kept) for bytes that are
  /// not such an image. Compressed files are inflated by the loader first.
  bool openImage(const uint8_t* bytes, int32_t length);
  /// openImage over an image that is still arriving: the movie shares
  /// `image` (a reference is taken), of which `present` bytes are there;
  /// setDataLength follows the rest. The header and the first tag must be
  /// among them.
  bool openSharedImage(SharedByteBuffer* image, int32_t present);
  /// Makes this timeline the timeline of an instance of sprite `record` of
  /// `movie`: it reads the sprite's own tags, inside the sprite's body only.
  bool attachSprite(SwfContent* movie, const CharacterRecord* record);

  // ---- Tag stream ---------------------------------------------------------------------------
  /// Reads and handles one tag. kHandled (or frameActionState when it is
  /// not 0), kWait, kStreamEnded, kBrokenHeader or kAborted.
  int32_t processNextTag();
  /// Delivers clip event `bit` (load 0x1, enterFrame 0x2, ...) to this
  /// timeline's clip actions: a movie of the newer script layer hears load
  /// and data only; each event once until the next enterFrame. True when
  /// some action was queued.
  bool deliverClipEvent(uint32_t bit);
  /// Bytes of a tag stream up to and including its End tag's header; a
  /// negative length means unknown. A broken header aborts the content and
  /// gives 0.
  int32_t measureTagStream(const uint8_t* data, int32_t length);

  /// The frame of the first FrameLabel at or after frame `from` whose text
  /// is `label` (exactly with `exact`, else ignoring ASCII case), counting
  /// ShowFrame tags from the stream's start; -1 when there is none. A broken
  /// header aborts the content. The reader's position is kept.
  int32_t findLabeledFrame(const char* label, int32_t from, bool exact);
  /// Legacy content: queues every DoAction of frame `frame` (from 0) for the
  /// player, reading the stream from its start, the position kept. 1 when
  /// the frame was found, 0 for a negative frame or a stream that ends (or
  /// breaks, aborting the content) before it.
  int32_t runFrameActions(int32_t frame);
  /// Every FrameLabel of the stream with its frame, in stream order. A
  /// broken header aborts the content and ends the list.
  std::vector<std::pair<int32_t, std::string>> streamLabels();

  // ---- Dictionary (on the movie) ------------------------------------------------------------
  /// A new record for id, or null when the id is already defined.
  CharacterRecord* addCharacter(uint16_t id);
  /// The record of id, following aliases; null when missing.
  CharacterRecord* findCharacter(uint16_t id) const;
  /// The record exported under name, here, in imported movies (SWF 6 and
  /// later) or in the fallback movie.
  CharacterRecord* findCharacterByName(const char* name) const;
  /// Unlinks id. With destroy the record is freed; otherwise it moves to
  /// the freed-record list, kept until the movie goes (nodes may use it).
  void removeCharacter(uint16_t id, bool destroy);
  /// Adds a movie whose exports this movie searches (imports).
  void addImportedMovie(SwfContent* movie) {
    movie->lendsCharacters_ = true;
    importedMovies_.push_back(movie);
  }
  /// The font of `name` and `style` (bit 0 bold, bit 1 italic, bit 6 small
  /// text); from SWF 9 on, other faces of the name when variants are
  /// allowed, and the movies it imports; last, for ActionScript 3, the
  /// fonts its scripts registered.
  CharacterRecord* findFontByName(const char* name, uint8_t style, FontTable table, bool tryVariants,
                                  int depth = 0) const;
  /// Character id of the fonts scripts make from bytes.
  static constexpr uint16_t kScriptFont4Id = 65519;
  /// A DefineFont4 font of the movie made from a copy of `data` (a script's bytes), entered in its CFF fonts
  /// under `name` and `style` (bit 0 bold, bit 1 italic) unless that key is taken. The record lives with the
  /// movie, outside its dictionary: every such font has the same id.
  CharacterRecord* addScriptFont4(const char* name, uint8_t style, const uint8_t* data, uint32_t length);
  /// The font character a script of `movie`'s toplevel registered under
  /// `fullName` (UTF-8) in the CFF or the normal registry, or null. The
  /// script layer installs it: the registries are script objects.
  using RegisteredFontHook = CharacterRecord* (*)(const SwfContent* movie, const char* fullName, bool cff);
  static void setRegisteredFontHook(RegisteredFontHook hook);
  /// findFontByName in the timeline's movie, then in its fallback movie.
  CharacterRecord* findFont(const char* name, uint8_t style, FontTable table) const;
  /// Offset of a font's code table from its body, or -1 when the entry
  /// after the glyph offsets lies beyond the body.
  static int32_t fontCodeTableOffset(const CharacterRecord* record);
  void setFallbackMovie(SwfContent* movie) { fallbackMovie_ = movie; }

  // ---- State --------------------------------------------------------------------------------
  SwfPlayerLink* playerLink() const { return player_; }
  SwfContent* movie() const { return movie_; }
  SwfReader& reader() { return reader_; }
  uint16_t flags() const { return flags_; }
  void setFlags(uint16_t f) { flags_ = f; }
  int32_t currentFrame() const { return currentFrame_; }
  int32_t frameCount() const { return frameCount_; }
  int32_t dataLength() const { return dataLength_; }
  /// Lowers the bytes available (the loader's progress; tests cut streams with it).
  void setDataLength(int32_t n) { dataLength_ = n; }
  int32_t streamStart() const { return streamStart_; }
  /// The first byte of the movie's uncompressed image (null before one):
  /// where a sprite made by script with no tags of its own points.
  const uint8_t* imageStart() const;
  int16_t frameActionState() const { return frameActionState_; }
  const char* frameLabel() const { return frameLabel_; }
  int32_t firstAbcTagOffset() const { return firstAbcTagOffset_; }
  int32_t swfVersion() const override { return swfVersion_; }
  bool usesActionScript3() const { return usesActionScript3_; }
  void setUsesActionScript3(bool on) { usesActionScript3_ = on; }
  uint32_t fileAttributes() const { return fileAttributes_; }
  const SRECT& frameRect() const { return frameRect_; }
  /// DebugID's 16 bytes (zero until one is read).
  const uint8_t* debugId() const { return debugId_; }
  /// The header's rate, 8.8 frames per second.
  uint16_t frameRate() const { return frameRate_; }
  /// The rate the timeline plays at, frames per second: the header's until
  /// Stage.frameRate sets another (which the header's field cannot hold:
  /// 0.01, or above 255.99).
  double framesPerSecond() const { return framesPerSecond_; }
  /// A finite positive rate; anything else is ignored.
  void setFramesPerSecond(double fps);
  /// Stage.frameRate in 8.8 frames per second.
  void setFrameRate(uint16_t rate) { setFramesPerSecond(rate / 256.0); }
  /// The movie's shared JPEG tables (its first JPEGTables that could be
  /// read), which DefineBits images use; null without them.
  JpegDecoder* jpegTables() const { return movie_ ? movie_->jpegTables_.get() : nullptr; }
  bool isLoadedMovie() const { return loadedMovie_; }
  void setLoadedMovie(bool on) { loadedMovie_ = on; }
  /// Content a Loader loaded: a block of it that fails to load fails that
  /// content alone, never the content that loaded it.
  bool isLoaderContent() const { return loaderContent_; }
  void setLoaderContent(bool on) { loaderContent_ = on; }
  /// The movie stands for a loaded picture (a SWF made around it): a
  /// playing ActionScript 3 timeline of it whose tag is cut off within its
  /// last frame ends there instead of waiting for more.
  bool isImageContent() const { return imageContent_; }
  void setImageContent(bool on) { imageContent_ = on; }
  /// Another movie took characters of this one (an import): it must not go
  /// before that one.
  bool lendsCharacters() const { return lendsCharacters_; }
  /// The timeline's handle, made with the timeline's own reference on first use.
  TimelineHandle* timelineHandle();
  /// Whether anything but the timeline itself holds its handle (a load, a
  /// context, a script object).
  bool handleHeld() const { return handle_ && handle_->refs > 1; }
  /// Display nodes that show a character of this movie (its root included).
  int32_t nodesShowing() const { return handle_ ? handle_->nodes : 0; }
  /// Its loader let go of it: from now on its domain, code context and
  /// symbol classes live only while something reaches them (its code, a
  /// node showing it, a domain of later content).
  void holdScriptsWeakly();
  /// Whether its code or its symbol classes may still run or make its
  /// symbols (false for a movie that never had any).
  bool scriptsReachable() const;
  /// Marks what a movie held weakly keeps for its scripts: a node showing
  /// it keeps them (its timeline may make the movie's symbols).
  void shadeScripts(GC* gc) const;
  /// `node`, showing this movie, is being destroyed.
  virtual void nodeGone(DisplayNode* node) { (void)node; }
  /// The slot of the timeline in the player's timeline list, or -1.
  int32_t listSlot() const { return listSlot_; }
  void setListSlot(int32_t slot) { listSlot_ = slot; }
  // ---- Imports ------------------------------------------------------------------------------
  /// True when the movie waits for no import (completing one whose source is ready).
  bool isImportResolved();
  /// Loaded completely, not failed, and waiting for no import itself.
  bool isReadyAsImportSource() const;
  /// The level whose movie an import waits for, or -1.
  int32_t pendingImportLevel() const { return movie_ ? movie_->pendingImportLevel_ : -1; }
  /// Ends the pending import: with `allowed` the imported names become
  /// aliases of the source's exported characters.
  void completeImport(SwfContent* source, bool allowed);
  void setLoadFailed(bool failed) { loadFailed_ = failed; }
  /// The movie's stream has ended with the bytes it has: a tag cut off at
  /// their end is never completed, so each timeline ends there instead of
  /// waiting for more.
  void endStreamAtData() { (movie_ ? movie_ : this)->streamEnded_ = true; }
  bool streamEnded() const { return (movie_ ? movie_ : this)->streamEnded_; }

  // ---- Loaded movies (on the movie) ---------------------------------------------------------
  /// Records `child` as a movie this movie loaded, until forgetLoadedMovie.
  /// Held through the child's handle: a child that goes is left out, never followed.
  void addLoadedMovie(SwfContent* child);
  /// The movie of handle `child` is no longer one this movie loaded.
  void forgetLoadedMovie(TimelineHandle* child);
  /// This movie, then, depth first in load order, the live movies it loaded
  /// and those they loaded, each once.
  std::vector<SwfContent*> withLoadedMovies();

  /// The scenes and labels tag 86 gave; null when none did or it named no scene.
  const SceneAndLabelData* sceneData() const { return sceneData_.get(); }
  /// Number of characters in the dictionary.
  int32_t characterCount() const;

  /// What the timeline's sounds play through (Sprite.soundTransform); made
  /// on first use, the identity until then.
  struct SoundState {
    SoundTransformRecord transform;
    /// The media layer's record of the streams' sound on the clip: its
    /// stream sound, which the live audio of the streams attached to it
    /// (attachAudio) plays through, and the streams that read the clip. Goes
    /// with the timeline, and the streams forget the clip as it goes; they
    /// keep their own references to the sound.
    std::shared_ptr<void> streamSound;
  };
  const SoundState* soundStateIfAny() const { return soundState_.get(); }
  SoundState& soundState();

  /// Back to before the first frame, at the stream's start, End not read.
  void rewindToStart();

  // ---- Anti-aliasing settings (on the movie) ------------------------------------------------
  /// The movie's own tables, override and maximal level, made on first use.
  MovieCsmSettings& csmSettings();
  /// Null until something set them.
  const MovieCsmSettings* csmSettingsIfAny() const;
  /// 999 (the version decides), 1 on or 0 off.
  int32_t antiAliasOverride() const;
  void setAntiAliasOverride(int32_t value);
  /// Draws the movie's root display again in the next frame (its settings
  /// changed); a timeline without display nodes has nothing to draw.
  virtual void invalidateDisplayRoot() {}
  /// The embedded video players of the timeline's node and its children play or stop.
  virtual void setEmbeddedVideoPlaying(bool play) { (void)play; }

  // ---- Scripts (ScriptMovie, answered by the movie) -----------------------------------------
  ScriptMovie* rootMovie() override { return movie_; }
  ScriptDomainRecord* exactDomainRecord() override { return movie_ ? movie_->domainRecord_ : nullptr; }
  /// The movie's script state, made on first use on the script player's collector.
  MovieScriptState& scriptState() override;
  const char* url() const override { return movie_ ? movie_->url_.c_str() : ""; }
  /// The character of the movie's root timeline (kind 98, id 0, not in the dictionary).
  ScriptCharacter* rootCharacter() override { return movie_ ? &movie_->rootCharacter_ : nullptr; }
  void setDomainRecord(ScriptDomainRecord* record) { domainRecord_ = record; }
  void setUrl(const char* url) { url_ = url ? url : ""; }
  /// The script player's VM core, made on first use; null without a script player.
  PlayerVmCore* playerVmCore();

 protected:
  // Control tags whose Parts come with later steps. The defaults do what
  // this step needs (ShowFrame counts the frame); a timeline that owns
  // display nodes overrides them.
  virtual void onShowFrame();
  /// Decodes the ABC and SymbolClass tags of the frame being read.
  virtual void decodeFrameAbcTags();
  /// True while a numbered legacy level is loaded (ABC tags then wait).
  virtual bool ignoresAbcTags() const { return false; }
  /// A placement read from PlaceObject (no move flag) or a move.
  virtual void placeObject(PlaceRecord& record) { (void)record; }
  virtual void moveObject(PlaceRecord& record) { (void)record; }
  virtual void removeChildAtDepth(int32_t depth) { (void)depth; }
  virtual void setTabIndex(int32_t depth, int32_t index) {
    (void)depth;
    (void)index;
  }
  /// What a class lookup by name does with an error of its own: a sound
  /// started by class name drops it, a placing reports it as uncaught.
  enum class LookupErrors : uint8_t { Drop, Report };
  /// The character bound to the ActionScript 3 class `name`, or null. May
  /// run script code (the class's defining script).
  virtual CharacterRecord* resolveClassCharacter(const char* name, LookupErrors errors) {
    (void)name;
    (void)errors;
    return nullptr;
  }
  virtual void setBackgroundColor(uint32_t argb) { (void)argb; }
  virtual void otherControlTag(int32_t code) { (void)code; }
  Player* scriptPlayerOfMovie() override { return player_ ? player_->scriptPlayer() : nullptr; }

 private:
  static constexpr int kBuckets = 128;
  // Movies import one another; searches by name stop at this depth.
  static constexpr int kMaxImportDepth = 16;

  bool adoptImage(SharedByteBuffer* image, int32_t present);
  bool handleDefinitionTag(int32_t code);
  void handleControlTag(int32_t code);
  /// Body from the position to the tag's end (error when the end lies before).
  void setBody(CharacterRecord* record);
  void defineShape(int32_t code);
  void defineMorphShape(int32_t code);
  void defineBits(int32_t code);
  void defineText(int32_t code);
  void defineEditText();
  void defineSprite();
  void defineSceneAndLabels();
  void defineVideoStream();
  void videoFrame();
  void defineBinaryData();
  /// DefineSound, and the loader's wrapped sound file (1022: the same record, marked by its tag code).
  void defineSound(int32_t code);
  void startSound();
  void startSoundByClass();
  void defineScalingGrid();
  void csmTextSettings();
  void exportAssets();
  void removeObjectTag(int32_t code);
  void scriptLimits();
  void importAssets(int32_t code);
  void doInitAction();
  /// Queues this movie's DoInitAction blocks of `sprite` (an export an importer took), once.
  void queueInitActionsOfSprite(CharacterRecord* sprite);
  void resolveImport(SwfContent* source);
  void readDebugId();
  void enableDebugger2();
  void defineButton(int32_t code);
  void attachButtonExtra(bool isColorTransform);
  void readJpegTables();
  void defineFont();
  void defineFont2(int32_t code);
  void defineFont4();
  void defineFontInfo(int32_t code);
  void defineFontAlignZones();
  /// A length byte and that many name bytes; false (content aborted) when cut.
  bool readFontName(char (&name)[256]);
  void registerFontName(CharacterRecord* record, uint8_t style, const char* name);
  void placeObjectTag();
  void placeObject2Tag(int version);
  void placeImageTag();
  void setTabIndexTag();
  /// A private bitmap-data character over bitmap `bitmap`, or null when it is not a bitmap.
  std::unique_ptr<CharacterRecord> wrapImage(CharacterRecord* bitmap);
  CharacterRecord* findCharacterByNameDepth(const char* name, int depth) const;
  /// The frame's DoABC and DoABC2 blocks into the VM core; false when nothing was looked at.
  void loadFrameAbcBlocks(PlayerVmCore* core);
  /// The frame's SymbolClass entries; false when a binding failed.
  bool bindFrameSymbolClasses(PlayerVmCore* core);

  SwfReader reader_;               ///< Over the stream; shares the movie's image.
  uint16_t flags_ = 0;
  SwfPlayerLink* player_;
  int16_t frameActionState_ = 0;
  SwfContent* movie_ = nullptr;    ///< This timeline for a movie.
  SwfContent* fallbackMovie_ = nullptr;
  int32_t currentFrame_ = -1;
  int32_t streamStart_ = 0;
  int32_t dataLength_ = 0;
  int32_t frameCount_ = 0;
  int32_t firstAbcTagOffset_ = -1;
  const char* frameLabel_ = nullptr;  ///< Inside the image.
  std::unique_ptr<SceneAndLabelData> sceneData_;
  std::unique_ptr<SoundState> soundState_;
  std::unique_ptr<MovieCsmSettings> csmSettings_;  ///< On the movie.
  TimelineHandle* handle_ = nullptr;
  // Import state of a movie.
  int32_t pendingImportLevel_ = -1;
  bool importRequestSent_ = false;
  bool loadFailed_ = false;
  bool streamEnded_ = false;  ///< on the movie: no byte comes after dataLength_
  int32_t importTagStart_ = 0;  ///< The import tag's header offset.
  int32_t listSlot_ = -1;

  // Movie fields.
  SharedByteBuffer* image_ = nullptr;  ///< The uncompressed image, owned by the movie.
  int32_t baseOffset_ = 0;             ///< Offset of the stream in the file.
  bool loadedMovie_ = false;
  uint32_t deliveredClipEvents_ = 0;  ///< since the last enterFrame
  bool loaderContent_ = false;
  bool imageContent_ = false;
  bool lendsCharacters_ = false;
  bool usesActionScript3_ = false;
  uint32_t fileAttributes_ = 0;
  int32_t swfVersion_ = 0;
  SRECT frameRect_ = {0, 0, 0, 0};
  uint16_t frameRate_ = 0;
  double framesPerSecond_ = 0;
  std::unique_ptr<JpegDecoder> jpegTables_;
  uint8_t debugId_[16] = {};
  CharacterRecord* dictionary_[kBuckets] = {};
  std::vector<CharacterRecord*> freedRecords_;  ///< Left by FreeCharacter; freed with the movie.
  std::vector<CharacterRecord*> scriptFonts_;   ///< Made by addScriptFont4; freed with the movie.
  StringHashTable* exportNames_ = nullptr;      ///< Name -> record; owns its keys.
  StringHashTable* fontsByName_ = nullptr;      ///< Style byte + name -> font record; owns its keys.
  StringHashTable* fonts4ByName_ = nullptr;     ///< The same for DefineFont4 fonts.
  std::vector<SwfContent*> importedMovies_;
  std::vector<TimelineHandle*> loadedMovies_;  ///< One reference each, let go with the movie.
  std::set<int32_t> processedTags_;  ///< Body offsets of ABC and SymbolClass tags handled once.
  // Script fields of a movie.
  CharacterRecord rootCharacter_;
  ScriptDomainRecord* domainRecord_ = nullptr;
  std::unique_ptr<MovieScriptState> scriptState_;
  std::string url_;
};

}  // namespace qz
