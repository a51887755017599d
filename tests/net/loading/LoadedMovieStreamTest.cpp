// The loaded-movie stream over files python wrote with its own zlib and
// lzma: every kind of body, in pieces of every size, rebuilds python's
// uncompressed file, counts the frames as they arrive, and refuses what
// it must.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory/base/SharedByteBuffer.h"
#include "net/loading/LoadedMovieStream.h"

namespace qz {
namespace {

std::string movieFixture(const std::string& name) {
  std::string path = QZ_LOADING_OUT;
  path += "/fixtures/";
  return path += name;
}

std::vector<uint8_t> readMovieFixture(const std::string& name) {
  std::ifstream in(movieFixture(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What the movie heard.
struct RecordingMovie : MovieStreamClient {
  std::vector<std::string> aborts, logs;
  int32_t headers = 0, frames = 0;
  void abortContent(const std::string& reason) override { aborts.push_back(reason); }
  void headerParsed() override { ++headers; }
  void frameCounted() override { ++frames; }
  void log(const std::string& line) override { logs.push_back(line); }
};

class LoadedMovieStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string command = std::string("python3 ") + QZ_LOADING_FIXTURES + " " + QZ_LOADING_OUT + "/fixtures";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  static std::vector<uint8_t> imageOf(const LoadedMovieStream& stream) {
    if (!stream.image()) return {};
    return std::vector<uint8_t>(stream.image()->data, stream.image()->data + stream.bytesInImage());
  }
};

TEST_F(LoadedMovieStreamTest, EveryBodyInEveryPieceSizeRebuildsTheUncompressedFile) {
  const std::vector<uint8_t> reference = readMovieFixture("movie.fws");
  ASSERT_GT(reference.size(), 1000u);
  for (const char* name : {"movie.fws", "movie.cws", "movie.zws"}) {
    const std::vector<uint8_t> file = readMovieFixture(name);
    for (size_t piece : {size_t(1), size_t(9), size_t(500), size_t(65536)}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
      RecordingMovie movie;
      LoadedMovieStream stream(&movie);
      int32_t framesBeforeComplete = -1;
      for (size_t at = 0; at < file.size(); at += piece) {
        stream.receiveData(file.data() + at, std::min(piece, file.size() - at));
        if (!stream.imageComplete()) framesBeforeComplete = stream.framesLoaded();
      }
      stream.dataComplete();
      EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
      EXPECT_EQ(stream.contentKind(), MovieContentKind::SwfOrText);
      EXPECT_TRUE(movie.aborts.empty());
      EXPECT_TRUE(movie.logs.empty()) << movie.logs.front();
      ASSERT_TRUE(stream.imageComplete());
      EXPECT_EQ(imageOf(stream), reference);
      EXPECT_EQ(stream.swfVersion(), 15u);
      EXPECT_TRUE(stream.isAs3());
      EXPECT_EQ(stream.frameCount(), 6);
      EXPECT_EQ(stream.frameRate(), 24.0);
      int32_t w = 0, h = 0;
      ASSERT_TRUE(stream.frameSizeInPixels(w, h));
      EXPECT_EQ(w, 400);
      EXPECT_EQ(h, 300);
      EXPECT_EQ(stream.framesLoaded(), LoadedMovieStream::kAllFramesLoaded);
      EXPECT_EQ(movie.frames, 6);
      EXPECT_EQ(movie.headers, 1);
      // Small pieces: frames were counted, and the first frame could be
      // shown, before the whole file was there.
      if (piece < 1000) {
        EXPECT_GE(framesBeforeComplete, 3);
      }
    }
  }
}

TEST_F(LoadedMovieStreamTest, AnUncompressedFileByteByByteWaitsForEachStep) {
  const std::vector<uint8_t> file = readMovieFixture("movie.fws");
  RecordingMovie movie;
  LoadedMovieStream stream(&movie);
  for (size_t n = 1; n <= 40; ++n) {
    stream.receiveData(&file[n - 1], 1);
    SCOPED_TRACE(n);
    // The image exists from the 8th byte; the header parse needs 21; the
    // first tag more than 34.
    EXPECT_EQ(stream.image() != nullptr, n >= 8);
    EXPECT_EQ(stream.headerParsed(), n >= 21);
    EXPECT_EQ(stream.firstTagChecked(), n > 34);
    EXPECT_EQ(stream.firstFrameReady(), n >= 21);
  }
  EXPECT_EQ(stream.imageLength(), int32_t(file.size()));
  EXPECT_EQ(stream.framesLoaded(), -1);
}

TEST_F(LoadedMovieStreamTest, HeaderLengthsThatDisagreeWithTheBodyLoadWithALogLine) {
  const std::vector<uint8_t> reference = readMovieFixture("movie.fws");
  for (const char* kind : {"fws", "cws", "zws"}) {
    for (size_t piece : {size_t(7), size_t(1) << 20}) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(piece));
      // Longer than the header says: the image ends at the header's length.
      {
        const std::vector<uint8_t> file = readMovieFixture(std::string("long.") + kind);
        RecordingMovie movie;
        LoadedMovieStream stream(&movie);
        for (size_t at = 0; at < file.size(); at += piece)
          stream.receiveData(file.data() + at, std::min(piece, file.size() - at));
        stream.dataComplete();
        EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
        ASSERT_TRUE(stream.imageComplete());
        std::vector<uint8_t> expected(reference.begin(), reference.end() - 40);
        expected[4] = uint8_t(reference.size() - 40);
        expected[5] = uint8_t((reference.size() - 40) >> 8);
        EXPECT_EQ(imageOf(stream), expected);
        EXPECT_FALSE(stream.endedShort());
        ASSERT_EQ(movie.logs.size(), 1u);
        EXPECT_NE(movie.logs[0].find("past the"), std::string::npos) << movie.logs[0];
      }
      // Shorter than the header says: what is there plays, the end is noted.
      {
        const std::vector<uint8_t> file = readMovieFixture(std::string("short.") + kind);
        RecordingMovie movie;
        LoadedMovieStream stream(&movie);
        for (size_t at = 0; at < file.size(); at += piece)
          stream.receiveData(file.data() + at, std::min(piece, file.size() - at));
        stream.dataComplete();
        EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
        EXPECT_TRUE(stream.endedShort());
        EXPECT_EQ(stream.bytesInImage(), int32_t(reference.size()));
        EXPECT_EQ(movie.frames, 6);
        EXPECT_TRUE(stream.firstFrameReady());
        ASSERT_EQ(movie.logs.size(), 1u);
        EXPECT_NE(movie.logs[0].find("ends after " + std::to_string(reference.size())), std::string::npos)
            << movie.logs[0];
      }
    }
  }
}

TEST_F(LoadedMovieStreamTest, HeadersThatAreRefused) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    MovieLoadStatus status;
  };
  const std::vector<uint8_t> v12 = readMovieFixture("v12.zws");
  const Row rows[] = {
      {"bad signature", {'F', 'W', 'X', 10, 30, 0, 0, 0}, MovieLoadStatus::NotSwf},
      {"version 0", {'F', 'W', 'S', 0, 30, 0, 0, 0}, MovieLoadStatus::NotSwf},
      {"length 7", {'F', 'W', 'S', 10, 7, 0, 0, 0}, MovieLoadStatus::NotSwf},
      // A header may claim anything: past what an image can be, the load
      // fails and the process goes on.
      {"length 4 GB", {'F', 'W', 'S', 10, 0xFF, 0xFF, 0xFF, 0xFF}, MovieLoadStatus::OutOfMemory},
      {"LZMA before 13", v12, MovieLoadStatus::BadBody},
      {"damaged zlib", {'C', 'W', 'S', 10, 100, 0, 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF}, MovieLoadStatus::BadBody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.receiveData(row.bytes.data(), row.bytes.size());
    stream.dataComplete();
    EXPECT_EQ(stream.loadStatus(), row.status);
    EXPECT_FALSE(stream.firstFrameReady());
    EXPECT_TRUE(movie.aborts.empty());
  }
  // A header of 8 is accepted: an empty body.
  const uint8_t empty[] = {'F', 'W', 'S', 10, 8, 0, 0, 0};
  LoadedMovieStream stream(nullptr);
  stream.receiveData(empty, sizeof empty);
  EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
  EXPECT_TRUE(stream.imageComplete());
}

// A zlib body that is all text: header 78 01, a stored final block whose
// length bytes are themselves UTF-8 (78 C2 87 3D: 'x', U+0087, '='), then
// `count` letters of its 49784.
std::vector<uint8_t> cwsOfText(size_t count) {
  std::vector<uint8_t> file = {'C', 'W', 'S', 10, 0x00, 0x00, 0x01, 0x00, 0x78, 0x01, 0x01, 0x78, 0xC2, 0x87, 0x3D};
  for (size_t i = 0; i < count; ++i) file.push_back(uint8_t('a' + i % 26));
  return file;
}

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4;
}

// A header may claim up to 2 GB: what the image costs is what arrives.
TEST_F(LoadedMovieStreamTest, AHeaderClaimingGigabytesCostsOnlyWhatArrives) {
  std::vector<uint8_t> file = readMovieFixture("movie.fws");
  const uint32_t claimed = 0x7F000000u;
  for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(claimed >> (8 * i));
  const long before = residentKilobytes();
  {
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.receiveData(file.data(), file.size());
    EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
    EXPECT_EQ(stream.imageLength(), int32_t(claimed));
    EXPECT_EQ(stream.bytesInImage(), int32_t(file.size()));
    EXPECT_EQ(movie.frames, 6);
    EXPECT_LT(residentKilobytes() - before, 8 * 1024) << "the claimed length was committed";
    stream.dataComplete();
    EXPECT_TRUE(stream.endedShort());
  }
}

TEST_F(LoadedMovieStreamTest, TextPosingAsACompressedMovieIsAborted) {
  // 4096 compressed bytes of valid UTF-8 that inflate: aborted once they
  // are scanned, never shown.
  {
    std::vector<uint8_t> text = cwsOfText(6000);
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    size_t at = 0;
    for (; at < text.size() && movie.aborts.empty(); at += 1000) {
      EXPECT_FALSE(stream.firstFrameReady());
      stream.receiveData(text.data() + at, std::min<size_t>(1000, text.size() - at));
    }
    EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
    EXPECT_EQ(movie.aborts.size(), 1u);
    EXPECT_EQ(at, 5000u);  // the piece that took the scan past 4096 bytes
    EXPECT_FALSE(stream.firstFrameReady());
  }
  // Text that fails to inflate at once: the load fails, and the guard,
  // still undecided, aborts the content at the end.
  {
    std::vector<uint8_t> text = {'C', 'W', 'S', 10, 0x00, 0x00, 0x01, 0x00};
    for (int i = 0; i < 5000; ++i) text.push_back(uint8_t('a' + i % 26));
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.receiveData(text.data(), text.size());
    EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::BadBody);
    EXPECT_TRUE(movie.aborts.empty());
    stream.dataComplete();
    EXPECT_EQ(movie.aborts.size(), 1u);
  }
  // 100 bytes of UTF-8 that inflate: undecided at the end, aborted then.
  {
    std::vector<uint8_t> text = cwsOfText(93);
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.receiveData(text.data(), text.size());
    EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Good);
    EXPECT_TRUE(stream.textGuardActive());
    EXPECT_FALSE(stream.firstFrameReady());
    EXPECT_TRUE(movie.aborts.empty());
    stream.dataComplete();
    EXPECT_EQ(movie.aborts.size(), 1u);
  }
  // Declared a movie by its response: never scanned as text.
  {
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.setResponseHeaders("Content-Type: application/x-drumbelix-pryle\r\n");
    const std::vector<uint8_t> file = readMovieFixture("movie.cws");
    stream.receiveData(file.data(), file.size());
    EXPECT_FALSE(stream.textGuardActive());
    stream.dataComplete();
    EXPECT_TRUE(movie.aborts.empty());
  }
}

TEST_F(LoadedMovieStreamTest, KindsOfContentAndAttachments) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t version;
    MovieContentKind kind;
  };
  const Row rows[] = {
      {"JPEG for any version", {0xFF, 0xD8, 0xFF, 0xE0}, 6, MovieContentKind::Jpeg},
      {"PNG for 8", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8, MovieContentKind::Png},
      {"PNG not for 7", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 7, MovieContentKind::Undecided},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, 10, MovieContentKind::Gif},
      {"JPEG XR", {0x49, 0x49, 0xBC, 0x01}, 10, MovieContentKind::JpegXr},
      {"ZTF", {'Z', 'T', 'F', 1}, 10, MovieContentKind::Ztf},
      {"markup", {'<', '?', 'x', 'm', 'l'}, 10, MovieContentKind::SwfOrText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MovieStreamSetup setup;
    setup.governingVersion = row.version;
    LoadedMovieStream stream(nullptr, setup);
    stream.receiveData(row.bytes.data(), row.bytes.size());
    EXPECT_EQ(stream.contentKind(), row.kind);
  }
  // An HTML page: a Loader's load fails on it; a root movie keeps it for
  // the page wrapper.
  const std::string page = "<!DOCTYPE html><html><body>hello</body></html>";
  for (bool root : {false, true}) {
    MovieStreamSetup setup;
    setup.rootMovie = root;
    LoadedMovieStream stream(nullptr, setup);
    stream.receiveData(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    stream.dataComplete();
    EXPECT_EQ(stream.contentKind(), root ? MovieContentKind::HtmlPage : MovieContentKind::Undecided);
    EXPECT_EQ(stream.loadStatus(), root ? MovieLoadStatus::Good : MovieLoadStatus::NotSwf);
    EXPECT_EQ(stream.prefix().size(), root ? page.size() : 0u);
  }
  // A movie sent as an attachment is refused.
  RecordingMovie movie;
  MovieStreamSetup setup;
  setup.url = "http://127.0.0.1/a.swf";
  LoadedMovieStream stream(&movie, setup);
  stream.setResponseHeaders("Content-Type: text/plain\r\nContent-Disposition: Attachment; filename=a.swf\r\n");
  const std::vector<uint8_t> file = readMovieFixture("movie.fws");
  stream.receiveData(file.data(), file.size());
  EXPECT_EQ(stream.loadStatus(), MovieLoadStatus::Attachment);
  EXPECT_TRUE(stream.refused());
  EXPECT_EQ(stream.image(), nullptr);
  ASSERT_EQ(movie.logs.size(), 1u);
  EXPECT_EQ(movie.logs[0],
            "The attempted load of http://127.0.0.1/a.swf failed as it had a Content-Disposition of attachment set.");
}

TEST_F(LoadedMovieStreamTest, ActionScript3RulesOfTheFirstTag) {
  std::vector<uint8_t> file = readMovieFixture("movie.fws");
  // An ActionScript 3 movie of version 8 is aborted.
  {
    std::vector<uint8_t> v8 = file;
    v8[3] = 8;
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    stream.receiveData(v8.data(), v8.size());
    EXPECT_EQ(movie.aborts.size(), 1u);
  }
  // A worker runs ActionScript 3 only.
  {
    std::vector<uint8_t> legacy = file;
    // FileAttributes is the first tag after the rectangle, rate and count; clear its AS3 flag.
    size_t attributes = 8 + (5 + 4 * (legacy[8] >> 3) + 7) / 8 + 4 + 2;
    ASSERT_EQ(legacy[attributes], 0x08);
    legacy[attributes] = 0;
    MovieStreamSetup setup;
    setup.workerPlayer = true;
    RecordingMovie movie;
    LoadedMovieStream stream(&movie, setup);
    stream.receiveData(legacy.data(), legacy.size());
    EXPECT_EQ(movie.aborts.size(), 1u);
    EXPECT_FALSE(stream.isAs3());
  }
}

// A reset stream takes a second load as a new one would: after a refused
// attachment, after text that was no movie, and after a whole compressed
// movie, the next file gives the same image, header, counts and kind as a
// fresh stream; an image a timeline still holds stays with it.
TEST_F(LoadedMovieStreamTest, AResetStreamLoadsTheNextFileAsANewOneWould) {
  const std::vector<uint8_t> cws = readMovieFixture("movie.cws");
  const std::vector<uint8_t> zws = readMovieFixture("movie.zws");
  const std::vector<uint8_t> text = {'<', 'h', 't', 'm', 'l', '>', ' ', 'n', 'o', ' ', 'm', 'o', 'v', 'i', 'e'};
  ASSERT_GT(cws.size(), 100u);
  RecordingMovie fresh;
  LoadedMovieStream reference(&fresh);
  reference.setExpectedLength(int32_t(zws.size()));
  reference.receiveData(zws.data(), zws.size());
  reference.dataComplete();
  ASSERT_TRUE(reference.imageComplete());
  auto first = [&](LoadedMovieStream& s, int which) {
    if (which == 0) {
      s.setResponseHeaders("Content-Type: application/x-drumbelix-pryle\r\nContent-Disposition: attachment\r\n");
      s.receiveData(cws.data(), 64);
    } else if (which == 1) {
      s.receiveData(text.data(), text.size());
      s.dataComplete();
    } else {
      s.setExpectedLength(int32_t(cws.size()));
      s.receiveData(cws.data(), cws.size());
      s.dataComplete();
    }
  };
  for (int which : {0, 1, 2}) {
    SCOPED_TRACE(which);
    RecordingMovie movie;
    LoadedMovieStream stream(&movie);
    first(stream, which);
    SharedByteBuffer* held = stream.image();
    if (held) held->retain();
    const std::vector<uint8_t> before = imageOf(stream);
    stream.reset();
    EXPECT_EQ(stream.image(), nullptr);
    EXPECT_EQ(stream.imageLength(), -1);
    EXPECT_EQ(stream.framesLoaded(), -1);
    EXPECT_EQ(stream.contentKind(), MovieContentKind::Undecided);
    EXPECT_FALSE(stream.refused());
    EXPECT_TRUE(stream.contentType().empty());
    if (held) {
      EXPECT_EQ(std::vector<uint8_t>(held->data, held->data + before.size()), before) << "the holder's image stays";
      held->release();
    }
    const int32_t headersBefore = movie.headers, framesBefore = movie.frames;
    stream.setExpectedLength(int32_t(zws.size()));
    stream.receiveData(zws.data(), zws.size());
    stream.dataComplete();
    EXPECT_EQ(imageOf(stream), imageOf(reference));
    EXPECT_EQ(stream.loadStatus(), reference.loadStatus());
    EXPECT_EQ(stream.contentKind(), reference.contentKind());
    EXPECT_EQ(stream.swfVersion(), reference.swfVersion());
    EXPECT_EQ(stream.frameCount(), reference.frameCount());
    EXPECT_EQ(stream.framesLoaded(), reference.framesLoaded());
    EXPECT_EQ(stream.bytesReceived(), reference.bytesReceived());
    EXPECT_EQ(stream.isAs3(), reference.isAs3());
    EXPECT_EQ(movie.headers - headersBefore, fresh.headers);
    EXPECT_EQ(movie.frames - framesBefore, fresh.frames);
  }
}

TEST(LoadedMovieRecordsTest, ApiVersionsAndFontStyleVariants) {
  struct Row {
    uint32_t swf;
    int32_t api;
  };
  for (const Row& row : {Row{9, 0}, Row{10, 1}, Row{11, 2}, Row{44, 35}, Row{45, 37}, Row{49, 37}, Row{50, 36},
                         Row{51, 37}, Row{255, 37}}) {
    EXPECT_EQ(apiVersionForSwf(row.swf), row.api) << row.swf;
  }
  struct Variant {
    int32_t style, kind, next;
  };
  for (const Variant& v : {Variant{1, 1, 3}, Variant{2, 1, 3}, Variant{3, 1, 1}, Variant{0, 1, 2}, Variant{1, 2, 2},
                           Variant{2, 2, 1}, Variant{3, 2, 2}, Variant{7, 2, 3}, Variant{2, 0, 0}, Variant{4, 0, 1},
                           Variant{5, 3, 5}}) {
    EXPECT_EQ(fontStyleVariant(v.style, v.kind), v.next) << v.style << " " << v.kind;
  }
}

}  // namespace
}  // namespace qz
