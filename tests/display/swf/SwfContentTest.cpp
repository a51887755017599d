// Movies, the character dictionary and tag dispatch: fixtures written with
// the project's SWF writer, read one tag at a time.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/swf/BitmapPixels.h"
#include "display/swf/SwfContent.h"
#include "image/BitmapCharacter.h"
#include "display/swf/VideoFrameTable.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using test::runToStop;
using test::SwfBuilder;
using test::TestPlayerLink;

/// A timeline that records the control tags handed to it.
class RecordingTimeline : public SwfContent {
 public:
  using SwfContent::SwfContent;
  // One entry for each call of a hook, in stream order, so a test can compare the whole sequence
  // at once.
  std::vector<std::string> log;

 protected:
  void onShowFrame() override {
    // The base class has to run first because it advances the frame number. The first ShowFrame
    // then logs frame0; logged before the call it would be -1.
    SwfContent::onShowFrame();
    log.push_back("frame" + std::to_string(currentFrame()));
  }
  // The hooks for placing, moving and removing log the depth and do not call the base class, so
  // these tests check dispatch without building a display list.
  void placeObject(PlaceRecord& r) override { log.push_back("place@" + std::to_string(r.depth)); }
  void moveObject(PlaceRecord& r) override { log.push_back("move@" + std::to_string(r.depth)); }
  void removeChildAtDepth(int32_t depth) override { log.push_back("remove@" + std::to_string(depth)); }
  void setBackgroundColor(uint32_t argb) override {
    char text[16];
    snprintf(text, sizeof text, "bg%08x", argb);
    log.push_back(text);
  }
  void otherControlTag(int32_t code) override { log.push_back("tag" + std::to_string(code)); }
};

// Its bounds are 0 to 200 and 0 to 100, the numbers the dictionary tests expect to read back.
swf::Shape contentSquare() { return swf::Shape::rectangle(0, 0, 200, 100, swf::Rgba{255, 0, 0, 255}); }

TEST(SwfMovie, HeaderAndFirstTag) {
  SwfBuilder swf(9, true);
  swf.file.frame = swf::Rect{0, 6400, 0, 4800};
  // The rate is 8.8 fixed point, so 0x1E00 is 30 frames per second.
  swf.file.frameRate = 0x1E00;
  swf.tags.showFrame().showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(movie.swfVersion(), 9);
  EXPECT_EQ(movie.frameRect(), (SRECT{0, 6400, 0, 4800}));
  EXPECT_EQ(movie.frameRate(), 0x1E00);
  EXPECT_EQ(movie.frameCount(), 2);
  EXPECT_TRUE(movie.usesActionScript3());
  // A top-level movie is its own movie, whereas an attached sprite answers with the movie it
  // belongs to.
  EXPECT_EQ(movie.movie(), &movie);
  // The frame number is -1 until the first ShowFrame has been read, so two of them end at index 1.
  EXPECT_EQ(movie.currentFrame(), -1);
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  EXPECT_EQ(movie.currentFrame(), 1);
  EXPECT_FALSE(player.aborted);

  SwfBuilder legacy(6, false);
  SwfContent old(&player);
  ASSERT_TRUE(legacy.open(old));
  EXPECT_FALSE(old.usesActionScript3());
}

TEST(SwfMovie, RefusesWhatIsNotAnUncompressedImage) {
  SwfBuilder swf;
  std::vector<uint8_t> bytes = swf.bytes();
  TestPlayerLink player;
  struct Row {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each row spoils one field of a valid image, so a refusal can be traced to that field. A
  // leading C marks a compressed file, and a length of 7 is less than the 8 bytes of the fixed
  // header.
  for (Row r : {Row{"compressed", 0, 'C'}, Row{"signature", 1, 'X'}, Row{"version 0", 3, 0}, Row{"length 7", 4, 7}}) {
    std::vector<uint8_t> b = bytes;
    b[r.at] = r.value;
    // The length is four bytes, little-endian. Its upper three must be cleared as well, or the
    // value would not be 7.
    if (r.at == 4) b[5] = b[6] = b[7] = 0;
    SwfContent movie(&player);
    EXPECT_FALSE(movie.openImage(b.data(), int32_t(b.size()))) << r.what;
  }
  SwfContent cut(&player);
  // Ten bytes cover the 8 fixed ones and 2 of the rectangle, so this refusal comes from running
  // out of data and not from a bad field.
  EXPECT_FALSE(cut.openImage(bytes.data(), 10));  // the frame rectangle is cut
}

TEST(SwfDictionary, DefinitionsEnterWithTheirFields) {
  SwfBuilder swf;
  swf.tags.defineShape(1, contentSquare(), 1);
  // Version 4 carries a second rectangle for the edges without their strokes, and a flag byte. The
  // two rectangles differ here so that swapping them would show.
  swf.tags.defineShape(2, contentSquare(), 4, swf::Rect{-20, 220, -20, 120}, swf::Rect{0, 200, 0, 100}, 5);
  swf::TagStream inner;
  inner.showFrame().showFrame().showFrame().end();
  swf.tags.defineSprite(3, 3, inner);
  swf.tags.defineBinaryData(4, {9, 8, 7});
  swf.tags.defineBitsLossless(5, 1, 1, {0x00FF0000}, false);
  // The grid refers back to shape 1, which has to be defined by then. It adds to that record and
  // makes no character, so the count stays at 5.
  swf.tags.defineScalingGrid(1, swf::Rect{20, 180, 20, 80});
  swf.tags.showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  ASSERT_FALSE(player.aborted);
  EXPECT_EQ(movie.characterCount(), 5);

  const CharacterRecord* shape = movie.findCharacter(1);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->kind, CharacterKind::Shape);
  EXPECT_EQ(shape->tagCode, 2);
  EXPECT_EQ(shape->bounds, (SRECT{0, 200, 0, 100}));
  // The first shape version has no edge rectangle, so the record repeats the full bounds there.
  EXPECT_EQ(shape->edgeBounds, shape->bounds);
  EXPECT_NE(shape->scalingGrid, nullptr);

  const CharacterRecord* shape4 = movie.findCharacter(2);
  ASSERT_NE(shape4, nullptr);
  EXPECT_EQ(shape4->tagCode, 83);
  EXPECT_EQ(shape4->bounds, (SRECT{-20, 220, -20, 120}));
  EXPECT_EQ(shape4->edgeBounds, (SRECT{0, 200, 0, 100}));
  EXPECT_EQ(shape4->definition.shapeFlags, 5);

  const CharacterRecord* sprite = movie.findCharacter(3);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->kind, CharacterKind::Sprite);
  EXPECT_EQ(sprite->definition.frameCount, 3);
  // The body of a sprite is its nested tag stream, without the id and the frame count that precede
  // it in the tag.
  EXPECT_EQ(sprite->bodyLength, int32_t(inner.bytes().size()));
  EXPECT_EQ(std::memcmp(sprite->body, inner.bytes().data(), inner.bytes().size()), 0);

  const CharacterRecord* data = movie.findCharacter(4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->kind, CharacterKind::BinaryData);
  ASSERT_EQ(data->bodyLength, 3);
  EXPECT_EQ(static_cast<const uint8_t*>(data->body)[0], 9);

  // The bitmap's body is the whole tag from its (long) header.
  const CharacterRecord* bitmap = movie.findCharacter(5);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->kind, CharacterKind::Bitmap);
  // The long header is 2 bytes of code and short length followed by 4 bytes of real length.
  EXPECT_EQ(bitmap->definition.headerLength, 6);
  const auto* head = static_cast<const uint8_t*>(bitmap->body);
  // The upper ten bits of the first word are the tag code, 20 for DefineBitsLossless, and the
  // lower six are the short length. The id follows the header, at byte 6.
  EXPECT_EQ((head[0] | head[1] << 8) >> 6, 20);
  EXPECT_EQ(head[6] | head[7] << 8, 5);
}

TEST(SwfDictionary, DuplicateIdsKeepTheFirstAndChainsHoldBoth) {
  SwfBuilder swf;
  swf.tags.defineShape(5, contentSquare(), 1);
  swf.tags.defineShape(133, contentSquare(), 3);  // 133 & 0x7F = 5: the same chain
  swf.tags.defineBinaryData(5, {1});       // a second definition of 5
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  ASSERT_NE(movie.findCharacter(5), nullptr);
  EXPECT_EQ(movie.findCharacter(5)->kind, CharacterKind::Shape);
  ASSERT_NE(movie.findCharacter(133), nullptr);
  // Tag code 32 is the third shape version, so the lookup compared the whole id and did not stop
  // at the first record of the chain, which belongs to 5.
  EXPECT_EQ(movie.findCharacter(133)->tagCode, 32);
  EXPECT_EQ(movie.findCharacter(6), nullptr);
  // Three definitions but two ids: the rejected duplicate is not counted.
  EXPECT_EQ(movie.characterCount(), 2);
}

// An alias keeps a pointer to another record in its body. The records are made by hand, without a
// stream, to get chains and cycles directly.
TEST(SwfDictionary, AliasesResolveToTheirTargetAndCyclesToNothing) {
  TestPlayerLink player;
  SwfContent movie(&player);
  CharacterRecord* target = movie.addCharacter(1);
  target->kind = CharacterKind::Sprite;
  CharacterRecord* a = movie.addCharacter(2);
  a->kind = CharacterKind::Alias;
  a->body = target;
  CharacterRecord* b = movie.addCharacter(3);
  b->kind = CharacterKind::Alias;
  b->body = a;
  // The lookup follows as many links as it takes: 3 leads to 2, which leads to 1, and the caller
  // gets the sprite record and not an alias.
  EXPECT_EQ(movie.findCharacter(3), target);
  CharacterRecord* missing = movie.addCharacter(4);
  missing->kind = CharacterKind::Alias;
  // An alias without a target yields null, so callers do not have to deal with unresolved records
  // themselves.
  EXPECT_EQ(movie.findCharacter(4), nullptr);
  // Imports that point back at each other must not hang a lookup.
  CharacterRecord* x = movie.addCharacter(5);
  CharacterRecord* y = movie.addCharacter(6);
  x->kind = y->kind = CharacterKind::Alias;
  x->body = y;
  y->body = x;
  EXPECT_EQ(movie.findCharacter(5), nullptr);
}

TEST(SwfDictionary, ExportNamesAcrossMovies) {
  TestPlayerLink player;
  SwfBuilder lib(6, false);
  lib.tags.defineShape(1, contentSquare(), 1).defineShape(2, contentSquare(), 1);
  // The id 7 is not defined in this movie. The entry for it is skipped without stopping the rest
  // of the stream.
  lib.tags.exportAssets({{1, "star"}, {2, "star"}, {7, "ghost"}});
  SwfContent library(&player);
  ASSERT_TRUE(lib.open(library));
  ASSERT_EQ(runToStop(library), SwfContent::kStreamEnded);
  // The same name twice: the second record has it, the first loses it.
  EXPECT_EQ(library.findCharacterByName("star"), library.findCharacter(2));
  EXPECT_EQ(library.findCharacter(1)->exportName, nullptr);
  EXPECT_STREQ(library.findCharacter(2)->exportName, "star");
  EXPECT_EQ(library.findCharacterByName("ghost"), nullptr);

  SwfBuilder user6(6, false);
  SwfContent importer(&player);
  ASSERT_TRUE(user6.open(importer));
  importer.addImportedMovie(&library);
  // The importer receives the library's own record, not a copy.
  EXPECT_EQ(importer.findCharacterByName("star"), library.findCharacter(2));
  // A SWF 5 movie does not search the movies it imports.
  SwfBuilder user5(5, false);
  SwfContent old(&player);
  ASSERT_TRUE(user5.open(old));
  old.addImportedMovie(&library);
  EXPECT_EQ(old.findCharacterByName("star"), nullptr);
  // The fallback movie is consulted even by version 5, which ignores its imports.
  old.setFallbackMovie(&library);
  EXPECT_EQ(old.findCharacterByName("star"), library.findCharacter(2));
  // Movies that import each other end the search.
  library.addImportedMovie(&importer);
  // The name must be in neither movie, since a hit would end the search before it went round the
  // cycle.
  EXPECT_EQ(importer.findCharacterByName("nowhere"), nullptr);
  // An ActionScript 3 movie skips its ExportAssets.
  SwfBuilder as3(10, true);
  as3.tags.defineShape(1, contentSquare(), 1).exportAssets({{1, "star"}});
  SwfContent modern(&player);
  ASSERT_TRUE(as3.open(modern));
  ASSERT_EQ(runToStop(modern), SwfContent::kStreamEnded);
  EXPECT_EQ(modern.findCharacterByName("star"), nullptr);
}

// The movies a movie loaded, and those they loaded, depth first in load
// order: a movie recorded twice or in a cycle is walked once, one that went
// is left out, and one forgotten is no longer walked.
TEST(SwfLoadedMovies, WalkedOnceEachWhileTheyLive) {
  TestPlayerLink player;
  SwfContent root(&player), a(&player), b(&player), c(&player);
  // Turns the walk into a string of one letter per movie, so both the order and a repeated visit
  // show in one comparison. A movie outside the four prints a question mark.
  auto names = [&](SwfContent& from) {
    std::string out;
    for (SwfContent* m : from.withLoadedMovies())
      out += m == &root ? "r" : m == &a ? "a" : m == &b ? "b" : m == &c ? "c" : "?";
    return out;
  };
  EXPECT_EQ(names(root), "r");
  root.addLoadedMovie(&a);
  a.addLoadedMovie(&c);
  root.addLoadedMovie(&b);
  // Depth first means that c, loaded by a, comes before b, although b was loaded by the root
  // itself.
  EXPECT_EQ(names(root), "racb");
  EXPECT_EQ(names(a), "ac");
  // Twice, and in cycles.
  root.addLoadedMovie(&b);
  b.addLoadedMovie(&root);
  c.addLoadedMovie(&a);
  EXPECT_EQ(names(root), "racb");
  // Starting from b, the walk enters the root, then a and c, and skips b when the root's own list
  // names it again.
  EXPECT_EQ(names(b), "brac");
  // One of the two records of b goes; a goes with what it loaded.
  root.forgetLoadedMovie(b.timelineHandle());
  root.forgetLoadedMovie(a.timelineHandle());
  // The root had two records of b, and one is left. Movie c was reachable from the root through a
  // alone, so it drops out together with a.
  EXPECT_EQ(names(root), "rb");
  {
    // This movie is destroyed at the end of the block without being forgotten first. The next walk
    // has to notice that it is gone, because b still has a record of it.
    SwfContent gone(&player);
    b.addLoadedMovie(&gone);
    EXPECT_EQ(names(b), "br?");
  }
  EXPECT_EQ(names(b), "br");
  EXPECT_EQ(names(root), "rb");
}

TEST(SwfDictionary, RemovedCharactersAreKeptAsideOrDestroyed) {
  SwfBuilder swf(6, false);
  swf.tags.defineShape(1, contentSquare(), 1)
      .defineShape(2, contentSquare(), 1)
      .exportAssets({{2, "two"}, {2, "deux"}});
  swf.tags.tag(3, {1, 0});  // FreeCharacter 1
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  EXPECT_EQ(movie.findCharacter(1), nullptr);
  // The flag true destroys the record, while false, as for the freed bitmap further down, takes it
  // out of the dictionary but leaves it readable.
  movie.removeCharacter(2, true);
  EXPECT_EQ(movie.findCharacter(2), nullptr);
  EXPECT_EQ(movie.findCharacterByName("two"), nullptr);
  EXPECT_EQ(movie.findCharacterByName("deux"), nullptr);
  EXPECT_EQ(movie.characterCount(), 0);
}

// A whole sound file the loader wraps comes as tag 1022, read as a
// DefineSound is: its record keeps the tag code that marks it as loaded.
TEST(SwfDictionary, TheLoadersWrappedSoundIsASoundCharacter) {
  SwfBuilder swf;
  // MP3, 44 kHz, 16-bit stereo; 1152 samples; SeekSamples 0; then the frames.
  const std::vector<uint8_t> mp3 = {0x2F, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFB, 0x90, 0x00};
  std::vector<uint8_t> wrapped = {0x01, 0x00};
  wrapped.insert(wrapped.end(), mp3.begin(), mp3.end());
  swf.tags.tag(1022, wrapped);
  std::vector<uint8_t> plain = {0x02, 0x00};
  plain.insert(plain.end(), mp3.begin(), mp3.end());
  swf.tags.tag(14, plain);
  // The format is the upper four bits of the first byte after the id, so 0xC0 gives 12. The tag is
  // dropped without a record and without aborting the content.
  swf.tags.tag(1022, {0x03, 0x00, 0xC0, 0, 0, 0, 0});  // format 12: no sound
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  EXPECT_FALSE(player.aborted);
  const CharacterRecord* loaded = movie.findCharacter(1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->kind, CharacterKind::Sound);
  EXPECT_EQ(loaded->tagCode, 1022);
  // The body starts after the id, at the format byte, so it equals the 11 bytes shared by both
  // tags.
  ASSERT_EQ(loaded->bodyLength, int32_t(mp3.size()));
  EXPECT_EQ(std::memcmp(loaded->body, mp3.data(), mp3.size()), 0);
  ASSERT_NE(movie.findCharacter(2), nullptr);
  EXPECT_EQ(movie.findCharacter(2)->tagCode, 14);
  EXPECT_EQ(movie.findCharacter(3), nullptr);
}

// A freed bitmap stays for the nodes that still draw it, its pixels marked
// to go once nothing shares them.
TEST(SwfDictionary, AFreedBitmapsPixelsGoOnceUnshared) {
  SwfBuilder swf;
  swf.tags.defineBitsLossless(5, 2, 1, {0x00FF0000, 0x0000FF00}, false);
  swf.tags.showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  const CharacterRecord* bitmap = movie.findCharacter(5);
  ASSERT_NE(bitmap, nullptr);
  // Holding the pixels decodes the bitmap, which gives the record a pixel object whose flag can be
  // checked before and after the removal.
  ASSERT_NE(holdBitmapPixels(bitmap), nullptr);
  BitmapCharacter* pixels = bitmapCharacterOf(bitmap);
  ASSERT_NE(pixels, nullptr);
  EXPECT_FALSE(pixels->purgeWhenUnshared);
  // Passing false keeps the record, so the pointer taken before the removal can still be read
  // below, although the id no longer finds it.
  movie.removeCharacter(5, false);
  EXPECT_EQ(movie.findCharacter(5), nullptr);
  EXPECT_EQ(bitmapCharacterOf(bitmap), pixels) << "kept aside, not destroyed";
  EXPECT_TRUE(pixels->purgeWhenUnshared);
}

// A bitmap tag that holds nothing decodable says so once in the log, and
// nothing is said of one that decodes.
TEST(SwfDictionary, ABitmapThatCannotBeDecodedIsLoggedOnce) {
  SwfBuilder swf;
  swf.tags.defineBitsLossless(5, 2, 1, {0x00FF0000, 0x0000FF00}, false);
  // An alpha offset, then bytes that are no JPEG stream.
  swf.tags.tag(35, {6, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5, 6});
  swf.tags.showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  // The good bitmap is decoded first while the log is still empty, so a message caused by it could
  // not be mistaken for one about the broken tag.
  ASSERT_NE(holdBitmapPixels(movie.findCharacter(5)), nullptr);
  EXPECT_TRUE(player.logged.empty());
  const CharacterRecord* broken = movie.findCharacter(6);
  // The record exists although its data is useless, since reading the tag does not decode it. The
  // failure appears when the pixels are first asked for.
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(holdBitmapPixels(broken), nullptr);
  // The second request must fail like the first but add no line to the log. A node that asks again
  // and again would otherwise fill it.
  EXPECT_EQ(holdBitmapPixels(broken), nullptr);
  ASSERT_EQ(player.logged.size(), 1u);
  // A search for the prefix that may start only at position 0 checks that the message begins with
  // it.
  EXPECT_EQ(player.logged[0].rfind("bitmap character 6 (DefineBitsJPEG3, ", 0), 0u) << player.logged[0];
  EXPECT_NE(player.logged[0].find("holds no image that can be decoded"), std::string::npos) << player.logged[0];
}

TEST(SwfDictionary, VideoFramesLandInTheirSlots) {
  SwfBuilder swf;
  swf::ByteWriter stream;
  stream.u16(9);      // id
  stream.u16(4);      // NumFrames
  stream.u16(160);    // width
  stream.u16(120);    // height
  stream.u8(0x07);    // flags: bit 0 is dropped
  stream.u8(2);       // codec
  swf.tags.tag(60, stream.data());
  // Writes one frame tag: the id of the stream, the frame number, and a single byte of data that
  // identifies the frame.
  auto frame = [&](uint16_t n, uint8_t payload) {
    swf::ByteWriter w;
    w.u16(9);
    w.u16(n);
    w.u8(payload);
    swf.tags.tag(61, w.data());
  };
  frame(1, 0xA1);
  frame(6, 0xB2);  // NumFrames + 2 lands in slot 2
  frame(1, 0xC3);  // replaces slot 1
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  const CharacterRecord* video = movie.findCharacter(9);
  ASSERT_NE(video, nullptr);
  // Sizes are given in pixels and bounds in twips, 20 to a pixel: 160 * 20 = 3200 and 120 * 20 =
  // 2400.
  EXPECT_EQ(video->bounds, (SRECT{0, 3200, 0, 2400}));
  EXPECT_EQ(video->definition.videoFlags, 0x06);
  EXPECT_EQ(video->definition.videoCodec, 2);
  ASSERT_NE(video->definition.videoFrames, nullptr);
  // Three frame tags fill two slots, since the third has the number of the first.
  EXPECT_EQ(video->definition.videoFrames->size(), 2u);
  const VideoFrameSlot* one = video->definition.videoFrames->find(1);
  ASSERT_NE(one, nullptr);
  // The length counts the data behind the id and the frame number, here one byte.
  EXPECT_EQ(one->length, 1);
  EXPECT_EQ(one->data[0], 0xC3);
  ASSERT_NE(video->definition.videoFrames->find(2), nullptr);
  EXPECT_EQ(video->definition.videoFrames->find(2)->data[0], 0xB2);
  // No tag used the number 0, and an empty slot is reported as null.
  EXPECT_EQ(video->definition.videoFrames->find(0), nullptr);
}

TEST(SwfDispatch, ControlTagsInStreamOrder) {
  SwfBuilder swf;
  swf.tags.setBackgroundColor(swf::Rgba{1, 2, 3});
  swf.tags.defineShape(1, contentSquare(), 1);
  swf.tags.frameLabel("start");
  swf.tags.placeObject(1, 1, swf::Matrix{});
  // The three forms of the place tag all reach the same hook, so a subclass has one method to
  // override for them.
  swf.tags.placeObject2({.depth = 2, .characterId = 1});
  swf.tags.placeObject2({.version = 3, .depth = 3, .characterId = 1});
  swf.tags.tag(12, {0});  // DoAction
  swf.tags.showFrame();
  swf.tags.removeObject(1, 1);
  swf.tags.removeObject2(2);
  // These codes have no entry in the expected log: they are stepped over by their length, and the
  // ShowFrame behind them is still read.
  for (int code : {67, 68, 80, 81, 254, 500}) swf.tags.tag(uint16_t(code), {1, 2});
  swf.tags.showFrame();
  TestPlayerLink player;
  RecordingTimeline movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);  // FileAttributes
  // This call and the next two read the background colour, the shape and the frame label. Stopping
  // here lets the label be checked before the ShowFrame that ends its frame.
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);
  ASSERT_NE(movie.frameLabel(), nullptr);
  EXPECT_STREQ(movie.frameLabel(), "start");
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  std::string joined;
  for (const std::string& s : movie.log) joined += s + " ";
  // The shape and the label leave no trace because they are not control tags passed to a hook. The
  // colour was given without alpha and arrives opaque, as ff010203.
  EXPECT_EQ(joined, "bgff010203 place@1 place@2 place@3 tag12 frame0 remove@1 remove@2 frame1 ");
  EXPECT_FALSE(player.aborted);
  // After End every call answers that the stream has ended.
  EXPECT_EQ(movie.processNextTag(), SwfContent::kStreamEnded);
}

TEST(SwfDispatch, LoadedMovieTimelineOnlyCollectsDefinitions) {
  SwfBuilder swf;
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.defineShape(1, contentSquare(), 1);
  swf.tags.showFrame();
  TestPlayerLink player;
  RecordingTimeline movie(&player);
  ASSERT_TRUE(swf.open(movie));
  // Has to be set before the first tag is read, as it decides whether control tags are acted on or
  // skipped.
  movie.setLoadedMovie(true);
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  EXPECT_TRUE(movie.log.empty());
  EXPECT_NE(movie.findCharacter(1), nullptr);
  // ShowFrame is skipped as well, so the frame number does not move even though the stream is read
  // to its end.
  EXPECT_EQ(movie.currentFrame(), -1);
}

TEST(SwfDispatch, MissingDataWaitsAndRereadsTheSameTag) {
  SwfBuilder swf;
  swf.tags.defineBinaryData(1, std::vector<uint8_t>(100, 7));
  swf.tags.showFrame();
  std::vector<uint8_t> bytes = swf.bytes();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(movie.openImage(bytes.data(), int32_t(bytes.size())));
  ASSERT_EQ(movie.processNextTag(), SwfContent::kHandled);  // FileAttributes
  int32_t full = movie.dataLength();
  // The position of the definition's header, taken after FileAttributes, is where the reader must
  // stand again once the call gives up.
  int32_t start = movie.reader().position();
  // The 100 bytes of data do not fit the short length form, so the header takes 6 bytes, and 34
  // bytes of the body are there.
  movie.setDataLength(start + 40);  // header complete, body partly loaded
  movie.setFlags(uint16_t(movie.flags() & ~SwfContent::kPlaying));
  EXPECT_EQ(movie.processNextTag(), SwfContent::kWait);
  // The reader goes back to the header, so the next call can read the tag from its beginning. If
  // it stayed behind the header, body bytes would be taken for a tag.
  EXPECT_EQ(movie.reader().position(), start);
  EXPECT_TRUE(movie.flags() & SwfContent::kRequestedWhileMissing);
  // Nothing enters the dictionary from a partial tag, so rereading it does not meet its own id as
  // a duplicate.
  EXPECT_EQ(movie.findCharacter(1), nullptr);
  movie.setDataLength(full);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);
  ASSERT_NE(movie.findCharacter(1), nullptr);
  EXPECT_EQ(movie.findCharacter(1)->bodyLength, 100);
}

// A picture's movie of the newer script layer whose playing timeline meets
// a tag cut off within its last frame ends there; any other movie, or a
// timeline that does not play, waits for the rest.
TEST(SwfDispatch, ACutPictureMovieEndsInItsLastFrame) {
  // All four combinations run, because only a picture that is also playing may end early. The
  // other three must keep waiting.
  for (bool picture : {true, false}) {
    for (bool playing : {true, false}) {
      SwfBuilder swf;  // ActionScript 3, one frame
      swf.tags.showFrame();
      std::vector<uint8_t> bytes = swf.bytes();
      TestPlayerLink player;
      SwfContent movie(&player);
      ASSERT_TRUE(movie.openImage(bytes.data(), int32_t(bytes.size())));
      ASSERT_TRUE(movie.usesActionScript3());
      movie.setImageContent(picture);
      while (movie.currentFrame() < 0) ASSERT_EQ(movie.processNextTag(), SwfContent::kHandled);
      // An End header is two bytes and one of them is available, so the tag cannot even be
      // identified.
      movie.setDataLength(movie.reader().position() + 1);  // the End tag's header cut
      if (!playing) movie.setFlags(uint16_t(movie.flags() & ~SwfContent::kPlaying));
      EXPECT_EQ(movie.processNextTag(), picture && playing ? SwfContent::kStreamEnded : SwfContent::kWait)
          << picture << playing;
    }
  }
}

TEST(SwfDispatch, BrokenHeaderAbortsTheContent) {
  SwfBuilder swf;
  // The first two bytes form 0x027F: code 9 in the upper ten bits and 63 in the lower six, which
  // announces a 32-bit length.
  swf.tags.raw({0x7F, 0x02, 0x00, 0x00, 0x00, 0x80});  // long length -2^31
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie, false));
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);  // FileAttributes
  // The call that meets the header names the cause, and later calls answer just that the content
  // is aborted. The player is told once.
  EXPECT_EQ(movie.processNextTag(), SwfContent::kBrokenHeader);
  EXPECT_EQ(player.abortCalls, 1);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kAborted);
}

// A definition whose record runs past its tag aborts the content without
// reading the next tag; the character it created stays.
TEST(SwfDispatch, RecordPastItsTagAbortsWithoutReadingTheNext) {
  // The top five bits of 0xF8 are 31, so the rectangle needs 5 + 4 * 31 = 129 bits, and the tag
  // has 8 left. Without the limit at the tag's end, the reader would take the bits of the next
  // shape.
  SwfBuilder swf;
  swf.tags.tag(2, {1, 0, 0xF8});  // DefineShape 1 whose RECT claims 31-bit fields
  swf.tags.defineShape(2, contentSquare(), 1);
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kAborted);
  EXPECT_TRUE(player.aborted);
  ASSERT_NE(movie.findCharacter(1), nullptr);
  // The bounds stay zero instead of keeping the fields read before the data ran out.
  EXPECT_EQ(movie.findCharacter(1)->bounds, (SRECT{0, 0, 0, 0}));
  EXPECT_EQ(movie.findCharacter(2), nullptr);
  EXPECT_EQ(movie.frameActionState(), SwfContent::kAborted);
  EXPECT_EQ(movie.processNextTag(), SwfContent::kAborted);
}

TEST(SwfDispatch, FrameLabelWithoutItsZeroAborts) {
  SwfBuilder swf;
  swf.tags.tag(43, {'a', 'b'});
  // The body of this tag contains zeros. A label read beyond its own tag would find its end here
  // and succeed, so the abort shows that the string is confined to its tag.
  swf.tags.tag(9, {0, 0, 0});
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(runToStop(movie), SwfContent::kAborted);
  EXPECT_EQ(movie.frameLabel(), nullptr);
}

TEST(SwfSprite, TimelineReadsOnlyItsOwnBody) {
  swf::TagStream inner;
  inner.defineShape(7, contentSquare(), 1);
  inner.placeObject2({.depth = 1, .characterId = 7});
  inner.showFrame();
  // A tag that says it is longer than what is left of the sprite.
  inner.raw({0x7F, 0x02, 0x40, 0x00, 0x00, 0x00});
  SwfBuilder swf;
  swf.tags.defineSprite(3, 1, inner);
  // Gives the movie more than 64 bytes behind the sprite. A timeline that checked lengths against
  // the whole movie would accept the overlong tag and read on into this data.
  swf.tags.defineBinaryData(9, std::vector<uint8_t>(80, 0x40));
  swf.tags.showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);  // FileAttributes
  EXPECT_EQ(movie.processNextTag(), SwfContent::kHandled);  // DefineSprite
  RecordingTimeline sprite(&player);
  // The movie has been read just far enough to define sprite 3, which is all that attaching needs.
  ASSERT_TRUE(sprite.attachSprite(&movie, movie.findCharacter(3)));
  EXPECT_EQ(sprite.frameCount(), 1);
  // The sprite's end counts as the end of the data, so the overlong tag looks like one that has
  // not fully arrived.
  EXPECT_EQ(runToStop(sprite), SwfContent::kWait);
  EXPECT_EQ(sprite.currentFrame(), 0);
  // The sprite's definitions enter its movie's dictionary.
  ASSERT_NE(movie.findCharacter(7), nullptr);
  // Lookups from a sprite therefore go through movie(), as the next line does.
  EXPECT_EQ(sprite.findCharacter(7), nullptr);  // a sprite timeline keeps none of its own
  EXPECT_EQ(sprite.movie()->findCharacter(7), movie.findCharacter(7));
  EXPECT_EQ(sprite.log, (std::vector<std::string>{"place@1", "frame0"}));
  EXPECT_FALSE(player.aborted);
}

TEST(SwfSprite, DeepNestingIsReadWithoutRecursion) {
  // Sprites nested 1000 deep, each the only tag of the one around it.
  constexpr int kDepth = 1000;
  swf::TagStream body;
  body.showFrame().end();
  // Built from the inside out: the innermost body is wrapped as sprite 1000, and the loop ends at
  // 2. Sprite 1 is added as a tag of the movie itself.
  for (int id = kDepth; id >= 2; --id) {
    swf::TagStream outer;
    outer.defineSprite(uint16_t(id), 1, body).showFrame().end();
    body = outer;
  }
  SwfBuilder swf;
  swf.tags.defineSprite(1, 1, body).showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  // Just sprite 1 is defined after this run. A nested body is stored unread, so the depth of the
  // nesting costs no stack.
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  // Each level's timeline defines the next one down.
  for (int id = 1; id < kDepth; ++id) {
    SwfContent level(&player);
    // The ids must go upwards, because sprite id + 1 enters the movie's dictionary when level id
    // is read. The last pass reads 999 and defines 1000.
    ASSERT_TRUE(level.attachSprite(&movie, movie.findCharacter(uint16_t(id)))) << id;
    ASSERT_EQ(runToStop(level), SwfContent::kStreamEnded) << id;
  }
  EXPECT_EQ(movie.characterCount(), kDepth);
  EXPECT_FALSE(player.aborted);
}

TEST(SwfDispatch, MeasureTagStream) {
  swf::TagStream t;
  t.showFrame().tag(9, {1, 2, 3}).end().tag(9, {4});
  TestPlayerLink player;
  SwfContent movie(&player);
  const std::vector<uint8_t>& b = t.bytes();
  // ShowFrame takes 2 bytes, the tag with three bytes of data 5, and End 2. What follows End is
  // not counted.
  EXPECT_EQ(movie.measureTagStream(b.data(), int32_t(b.size())), 2 + 5 + 2);
  // A negative length measures as 0 without aborting the content, unlike the broken header below,
  // which also gives 0 but aborts.
  EXPECT_EQ(movie.measureTagStream(b.data(), -1), 0);
  EXPECT_FALSE(player.aborted);
  std::vector<uint8_t> broken = {0x7F, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(movie.measureTagStream(broken.data(), int32_t(broken.size())), 0);
  EXPECT_TRUE(player.aborted);
}

TEST(SwfDispatch, FindLabeledFrame) {
  SwfBuilder swf;
  swf.tags.frameLabel("intro").showFrame();
  swf.tags.showFrame();
  swf.tags.frameLabel("Loop").showFrame();
  swf.tags.frameLabel("intro").showFrame();
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(movie.processNextTag(), SwfContent::kHandled);
  // The search walks over tags ahead of the reader, so the place is kept to check that normal
  // reading can go on from there afterwards.
  int32_t position = movie.reader().position();
  EXPECT_EQ(movie.findLabeledFrame("intro", 0, true), 0);
  EXPECT_EQ(movie.findLabeledFrame("intro", 1, true), 3);  // the first at or after frame 1
  // The last argument asks for an exact match of case. With it "loop" does not find "Loop", and
  // without it the label is found in frame 2.
  EXPECT_EQ(movie.findLabeledFrame("loop", 0, true), -1);
  EXPECT_EQ(movie.findLabeledFrame("loop", 0, false), 2);
  EXPECT_EQ(movie.findLabeledFrame("outro", 0, false), -1);
  EXPECT_EQ(movie.reader().position(), position);
  EXPECT_FALSE(player.aborted);
  SwfBuilder broken;
  // A ShowFrame header with a long length of -1. The search has to step over it by its length, so
  // it aborts the content just as normal reading would.
  broken.tags.showFrame().raw({0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  SwfContent bad(&player);
  ASSERT_TRUE(broken.open(bad, false));
  EXPECT_EQ(bad.findLabeledFrame("x", 0, false), -1);
  EXPECT_TRUE(player.aborted);
}

TEST(SwfDictionary, ButtonsAndTheirAttachments) {
  SwfBuilder swf;
  swf.tags.tag(7, {1, 0, 0xAA, 0xBB});      // DefineButton 1
  // The byte after the id holds the flags and goes into buttonMenuFlag. The body is what follows
  // it, 3 bytes, whereas the older button tag has no flags and keeps both of its bytes.
  swf.tags.tag(34, {2, 0, 0x01, 0, 0, 0xCC});  // DefineButton2 2, track as menu
  swf.tags.tag(17, {1, 0, 0x11});            // sounds of 1
  // The first sounds stay in place, so the record still shows 0x11 with a length of 1.
  swf.tags.tag(17, {1, 0, 0x22});            // a second one changes nothing
  swf.tags.tag(23, {2, 0, 0x33, 0x44});      // colour transform of 2
  swf.tags.defineShape(3, contentSquare(), 1);
  // Shape 3 exists, so this checks that the kind of the character is tested and not just its
  // presence.
  swf.tags.tag(23, {3, 0, 0x55});            // not a button: ignored
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  ASSERT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  ASSERT_FALSE(player.aborted);
  const CharacterRecord* one = movie.findCharacter(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->kind, CharacterKind::Button);
  EXPECT_EQ(one->definition.buttonMenuFlag, 0);
  EXPECT_EQ(one->bodyLength, 2);
  ASSERT_EQ(one->definition.buttonSoundsLength, 1);
  EXPECT_EQ(one->definition.buttonSounds[0], 0x11);
  // An attachment that did not come stays null, so users of the record can tell it from an empty
  // one.
  EXPECT_EQ(one->definition.buttonCxform, nullptr);
  const CharacterRecord* two = movie.findCharacter(2);
  EXPECT_EQ(two->tagCode, 34);
  EXPECT_EQ(two->definition.buttonMenuFlag, 1);
  EXPECT_EQ(two->bodyLength, 3);
  ASSERT_EQ(two->definition.buttonCxformLength, 2);
  EXPECT_EQ(two->definition.buttonCxform[1], 0x44);
  EXPECT_EQ(movie.findCharacter(3)->definition.buttonCxform, nullptr);
}

/// A player link that records the script limits it is given.
class LimitsLink : public TestPlayerLink {
 public:
  void setRecursionLimit(uint16_t limit) override { recursion = limit; }
  void setScriptTimeout(int32_t ms) override { timeout = ms; }
  // Starts at -1 to mean that the setter was not called. Zero would not do, because a cut tag sets
  // both limits to 0.
  int32_t recursion = -1;
  int32_t timeout = -1;
};

TEST(SwfDispatch, ScriptLimitsAndDebugIdAndNoOtherTagSetsLimits) {
  SwfBuilder swf;
  // Both values are little-endian words, 0x0100 = 256 and 0x000A = 10. The player receives the
  // time in milliseconds, hence 10000.
  swf.tags.tag(65, {0x00, 0x01, 0x0A, 0x00});  // 256 levels, 10 s
  std::vector<uint8_t> id;
  for (int i = 0; i < 16; ++i) id.push_back(uint8_t(0xA0 + i));
  swf.tags.tag(63, id);
  LimitsLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  EXPECT_EQ(runToStop(movie), SwfContent::kStreamEnded);
  EXPECT_EQ(player.recursion, 256);
  EXPECT_EQ(player.timeout, 10000);
  EXPECT_EQ(std::memcmp(movie.debugId(), id.data(), 16), 0);

  // A DefineSound or a JPEGTables is no ScriptLimits: their bytes set no limits.
  SwfBuilder others;
  others.tags.tag(14, {0x01, 0x00, 0x3F, 0x10, 0x00, 0x00, 0x00, 0x00});
  // Taken for script limits, these bytes would give 512 levels and 5 seconds, so a mix-up of the
  // tags would show in the recorded values.
  others.tags.tag(8, {0x00, 0x02, 0x05, 0x00});
  LimitsLink untouched;
  SwfContent withOthers(&untouched);
  ASSERT_TRUE(others.open(withOthers));
  EXPECT_EQ(runToStop(withOthers), SwfContent::kStreamEnded);
  EXPECT_EQ(untouched.recursion, -1);
  EXPECT_EQ(untouched.timeout, -1);
  EXPECT_EQ(withOthers.jpegTables(), nullptr) << "tables that do not read are not kept";

  SwfBuilder cut;
  // The recursion limit is complete and the timeout lacks its second byte. Reading past the tag
  // aborts the content, and both limits arrive as 0, so the complete one is not applied on its
  // own.
  cut.tags.tag(65, {0x00, 0x01, 0x0A});
  LimitsLink other;
  SwfContent short_(&other);
  ASSERT_TRUE(cut.open(short_));
  EXPECT_EQ(runToStop(short_), SwfContent::kAborted);
  EXPECT_EQ(other.recursion, 0);
  EXPECT_EQ(other.timeout, 0);
}

}  // namespace
}  // namespace qz
