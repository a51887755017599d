// The camera roll and the camera UI of this machine, in a test player: the
// Pictures folder as `xdg-user-dir` finds it, an image picked through the
// player's file dialogs read back byte for byte through the promise's input
// media stream (its steps, "progress" and "complete", its reads and their
// errors), a BitmapData saved there as PNG and decoded again by ffmpeg, and
// a still of a Y4M clip camera equal to ffmpeg's conversion of the clip's
// first frame; cancel, busy, no camera and no permission.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/camera/InputMediaStream.h"
#include "media/camera/MediaBuffer.h"
#include "media/camera/PicturesFolder.h"
#include "media/video/VideoFixtures.h"
#include "memory/gc/KeptRef.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileReferenceObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"

namespace qz {
namespace {

using media::VideoFixtures;

constexpr const char* kApplication = "app:/main.swf";

/// Sets an environment variable for the test's life (unset: null), putting the old value back after.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

/// Each dialog answers the next path queued (empty: cancelled) and notes what it was shown.
struct QueuedDialogs final : storage::FileDialogs {
  std::vector<std::string> answers;
  std::string shownPath;
  std::vector<storage::FileDialogFilter> shownFilters;
  bool shownMultiple = true;
  std::vector<std::string> openFiles(bool multiple, const std::vector<storage::FileDialogFilter>& filters,
                                     const std::string& initialPath) override {
    shownMultiple = multiple;
    shownFilters = filters;
    shownPath = initialPath;
    if (answers.empty()) return {};
    std::string a = answers.front();
    answers.erase(answers.begin());
    if (a.empty()) return {};
    return {a};
  }
  std::string saveDestination(const std::string&, const std::string&) override { return {}; }
};

struct GrantingPlatform final : HeadlessPlatform {
  bool granted = true;
  int32_t permissionStatus(int32_t) override { return granted ? 562 : 564; }
};

std::vector<std::unique_ptr<platform::CaptureDevice>> noCameras() { return {}; }

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CameraRollTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    test::ApiMessagesTest::SetUp();
    // Every folder of the user is one of the test's own.
    home_.emplace("HOME", fx.path("home").c_str());
    config_.emplace("XDG_CONFIG_HOME", nullptr);
    pictures_.emplace("XDG_PICTURES_DIR", nullptr);
    std::filesystem::create_directories(fx.path("home/.config"));
    std::ofstream(fx.path("home/.config/user-dirs.dirs")) << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    std::filesystem::create_directories(picturesDir());
    auto p = std::make_unique<GrantingPlatform>();
    platform = p.get();
    world.player().setPlatform(std::move(p));
    test::inPlayer(world.player(), [&] {
      storage::FileReferenceManager::ensure(&world.player())->setDialogs(&dialogs);
    });
    platform::setCaptureDeviceLister(&noCameras);
  }
  void TearDown() override {
    test::inPlayer(world.player(), [&] { kept.clear(); });
    platform::setCaptureDeviceLister(nullptr);
    platform::setCameraClip("");
    test::ApiMessagesTest::TearDown();
    pictures_.reset();
    config_.reset();
    home_.reset();
  }
  std::string picturesDir() { return fx.path("home/Pictures"); }

  void as(const std::function<void()>& body) {
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl(kApplication, 30, true));
      body();
    });
  }
  /// Frames until `done` holds, the player's messages delivered in between; a generous bound for the
  /// threads that post them.
  void until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      world.run(1, 50);
      test::inPlayer(world.player(), [&] {
        // The test player runs no tick services: the browse step is taken here.
        if (auto* files = storage::FileReferenceManager::of(&world.player())) files->serviceTick(world.player());
        world.player().serviceAsyncMessages(1000);
      });
      std::this_thread::yield();
    }
    ASSERT_TRUE(done()) << "not heard in time";
  }
  /// Listens to every event type named on `target`, noting "type" or "type:detail".
  void listen(ScriptValue target, std::initializer_list<const char*> types) {
    for (const char* type : types) {
      std::string name = type;
      call(target, "addEventListener", {s(type), listener([this, name](ScriptValue e) {
             std::string line = name;
             if (name == "progress") line += ":" + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
             if (name == "error" || name == "ioError") line += ":" + text(get(e, "errorID")) + ":" + text(get(e, "text"));
             if (name == "select" || name == "complete") {
               ScriptValue data = optional(e, "data");
               if (!isUndefinedValue(data) && !isNullValue(data)) held = keep(data);
             }
             heard.push_back(line);
           })});
    }
  }
  /// Keeps `v`'s object (rooted and counted) until the test ends.
  ScriptValue keep(ScriptValue v) {
    if (isObjectValue(v) && valueObject(v))
      kept.push_back(std::make_unique<KeptRef<ScriptObject>>(world.player().collector(), valueObject(v)));
    return v;
  }
  std::string heardText() {
    std::string out;
    for (const std::string& h : heard) out += (out.empty() ? "" : " ") + h;
    return out;
  }
  ScriptValue byteArray() {
    ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(cls)};
    return cls->construct(0, argv);
  }
  static std::vector<uint8_t> bytesOf(ScriptValue array) {
    auto* data = dynamic_cast<ByteArrayCore*>(dynamic_cast<ByteArrayObject*>(valueObject(array))->dataIO());
    std::vector<uint8_t> out(data->length());
    data->setPosition(0);
    if (!out.empty()) data->read(out.data(), uint32_t(out.size()));
    return out;
  }
  /// Picks `path` through the camera roll; true with the promise in `held` once "select" was heard.
  void pick(const std::string& path) {
    dialogs.answers.push_back(path);
    as([&] {
      roll = keep(make(abc_apilib::kClass_CameraRoll));
      listen(roll, {"select", "cancel", "error"});
      call(roll, "browseForImage");
    });
    until([&] { return !heard.empty(); });
  }

  VideoFixtures fx;
  std::optional<EnvVar> home_, config_, pictures_;
  QueuedDialogs dialogs;
  GrantingPlatform* platform = nullptr;
  std::vector<std::string> heard;
  ScriptValue held = kNullObjectValue, roll = kNullObjectValue, stream = kNullObjectValue, bytes = kNullObjectValue;
  CollectorRoot holdValues{world.player().collector(), &held, sizeof held * 4};
  std::vector<std::unique_ptr<KeptRef<ScriptObject>>> kept;
};

// The Pictures folder against `xdg-user-dir PICTURES` run with the same home, configuration folder and
// environment: the file's line, an absolute path, escapes, the environment when the file has no (good) line,
// the home folder when neither says.
TEST_F(CameraRollTest, PicturesFolderIsWhatXdgUserDirSays) {
  struct Row {
    const char* name;
    const char* file;  // null: no user-dirs.dirs
    const char* env;   // XDG_PICTURES_DIR, null: unset
  } rows[] = {
      {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr},
      {"absolute", "  XDG_PICTURES_DIR=\"/srv/photos\"  # shared\n", nullptr},
      {"escapes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$x\"\n", nullptr},
      {"last line wins", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", nullptr},
      {"file over environment", "XDG_PICTURES_DIR=\"$HOME/file\"\n", "/env/pics"},
      {"no line: environment", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/env/pics"},
      {"no file: environment", nullptr, "/env/pics"},
      {"no file: home", nullptr, nullptr},
      {"home alone", "XDG_PICTURES_DIR=\"$HOME\"\n", nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No spaces: the reference script does not quote the folder's name.
    const std::string config = fx.path("config" + std::to_string(n++));
    std::filesystem::create_directories(config);
    if (row.file) std::ofstream(config + "/user-dirs.dirs") << row.file;
    EnvVar configVar("XDG_CONFIG_HOME", config.c_str());
    EnvVar envVar("XDG_PICTURES_DIR", row.env);
    const std::string reference =
        fx.output("env -i HOME='" + fx.path("home") + "' XDG_CONFIG_HOME='" + config + "'" +
                  (row.env ? std::string(" XDG_PICTURES_DIR='") + row.env + "'" : std::string()) +
                  " xdg-user-dir PICTURES");
    EXPECT_EQ(media::picturesFolder() + "\n", reference);
  }
  // Lines of other forms are not read as paths.
  std::string out;
  EXPECT_FALSE(media::picturesDirFromUserDirs("XDG_PICTURES_DIR=relative\nXDG_PICTURES_DIR=\"x/y\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/open\nXDG_PICTURES_DIR=\"/a\" b\n",
                                              "/h", &out));
}

// An image of the Pictures folder picked in the dialog: "select" with a promise of media type "image" and no
// file, whose stream gives the file's bytes: 20000 of them in three steps, then "complete".
TEST_F(CameraRollTest, PickedImageReadsBackThroughTheInputMediaStream) {
  // A PNG that ffmpeg wrote, padded to 20000 bytes (a reader stops at IEND).
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48 -frames:v 1 " + picturesDir() + "/shot.png"));
  std::vector<uint8_t> png = fileBytes(picturesDir() + "/shot.png");
  ASSERT_LT(png.size(), 20000u);
  std::mt19937 random(7);
  while (png.size() < 20000) png.push_back(uint8_t(random()));
  std::ofstream(picturesDir() + "/shot.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 20000);

  pick(picturesDir() + "/shot.png");
  EXPECT_EQ(heardText(), "select");
  EXPECT_EQ(dialogs.shownPath, picturesDir());
  EXPECT_FALSE(dialogs.shownMultiple);
  ASSERT_EQ(dialogs.shownFilters.size(), 1u);
  EXPECT_EQ(dialogs.shownFilters[0].extension, "*.jpg;*.jpeg;*.png;*.gif");
  heard.clear();
  as([&] {
    ScriptValue promise = held;
    EXPECT_EQ(text(get(promise, "mediaType")), "image");
    EXPECT_TRUE(isNullValue(get(promise, "file")));
    EXPECT_TRUE(isNullValue(get(promise, "relativePath")));
    listen(promise, {"progress", "complete", "ioError", "close"});
    stream = keep(call(promise, "open"));
    ASSERT_FALSE(isNullValue(stream));
    EXPECT_EQ(text(call(stream, "toString")), "[object InputMediaStream]");
  });
  until([&] { return !heard.empty() && heard.back() == "complete"; });
  EXPECT_EQ(heardText(), "progress:8192/20000 progress:16384/20000 progress:20000/20000 complete");
  as([&] {
    EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 20000);
    // Big-endian by default; a read moves on and bytesAvailable follows.
    EXPECT_EQ(uint32_t(valueToNumber(call(stream, "readUnsignedInt"))), 0x89504E47u);
    EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 19996);
    set(stream, "endian", s("littleEndian"));
    EXPECT_EQ(uint32_t(valueToNumber(call(stream, "readUnsignedInt"))), 0x0A1A0A0Du);
    bytes = keep(byteArray());
    call(stream, "readBytes", {bytes});  // length 0: everything available
    std::vector<uint8_t> whole = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> rest = bytesOf(bytes);
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(whole, png);
    EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 0);
    EXPECT_EQ(thrown([&] { call(stream, "readByte"); }), "Error #2030: End of file was encountered.");
  });
}

// Images ffmpeg wrote in each format the roll takes: the stream gives each file's bytes as they are.
TEST_F(CameraRollTest, EachFormatReadsBackAsItsFile) {
  for (const char* name : {"a.jpg", "b.png", "c.gif"}) {
    SCOPED_TRACE(name);
    const std::string path = picturesDir() + "/" + name;
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120 -frames:v 1 " + path));
    heard.clear();
    pick(path);
    ASSERT_EQ(heardText(), "select");
    heard.clear();
    as([&] {
      listen(held, {"complete", "ioError"});
      stream = keep(call(held, "open"));
    });
    until([&] { return !heard.empty() && heard.back() != "progress"; });
    ASSERT_EQ(heard.back(), "complete");
    as([&] {
      bytes = keep(byteArray());
      call(stream, "readBytes", {bytes});
    });
    EXPECT_EQ(bytesOf(bytes), fileBytes(path));
  }
}

// The stream's own rules: a script's stream has no media, reads before the data is there are refused, the
// byte order and object encoding take only their values, a close while streaming is heard once.
TEST_F(CameraRollTest, InputMediaStreamGuardsItsReadsAndClosesOnce) {
  std::vector<uint8_t> big = {0xFF, 0xD8, 0xFF};
  big.resize(100000, 0x5A);
  std::ofstream(picturesDir() + "/big.jpg", std::ios::binary).write(reinterpret_cast<const char*>(big.data()),
                                                                     std::streamsize(big.size()));
  as([&] {
    ScriptValue own = make(abc_apilib::kClass_InputMediaStream);
    call(own, "open");  // no reader: nothing
    EXPECT_EQ(thrown([&] { call(own, "readInt"); }), "Error #2029: This URLStream object does not have a stream opened.");
    EXPECT_EQ(thrown([&] { set(own, "endian", s("network")); }),
              "Error #2008: Parameter type must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { set(own, "endian", kNullObjectValue); }), "Error #2007: Parameter endian must be non-null.");
    EXPECT_EQ(thrown([&] { set(own, "objectEncoding", intToValue(1)); }),
              "Error #2008: Parameter objectEncoding must be one of the accepted values.");
    set(own, "objectEncoding", intToValue(0));
    EXPECT_EQ(valueToInt32(get(own, "objectEncoding")), 0);
    EXPECT_EQ(text(get(own, "endian")), "bigEndian");
  });
  pick(picturesDir() + "/big.jpg");
  ASSERT_EQ(heardText(), "select");
  heard.clear();
  as([&] {
    stream = keep(call(held, "getMediaStreamObject"));
    EXPECT_EQ(thrown([&] { call(stream, "readInt"); }), "Error #2029: This URLStream object does not have a stream opened.")
        << "not opened: nothing loaded";
    listen(stream, {"progress", "complete", "close", "ioError"});
    call(stream, "open");
    call(stream, "close");
  });
  until([&] { return !heard.empty() && heard.back() == "close"; });
  world.run(3, 50);
  test::inPlayer(world.player(), [&] { world.player().serviceAsyncMessages(1000); });
  size_t closes = 0;
  for (const std::string& h : heard) {
    closes += h == "close";
    EXPECT_NE(h, "complete");
  }
  EXPECT_EQ(closes, 1u) << heardText();
}

// Media of no bytes: one step of none, then "complete" (not a thread that looks for more for ever).
TEST_F(CameraRollTest, EmptyMediaCompletesAtOnce) {
  std::ofstream(fx.path("empty.png")).flush();
  as([&] {
    stream = keep(objectToValue(media::makeInputMediaStream(top, media::makeFileMediaBuffer(fx.path("empty.png")))));
    ASSERT_FALSE(isNullValue(stream));
    listen(stream, {"progress", "complete", "close", "ioError"});
    call(stream, "open");
  });
  until([&] { return !heard.empty() && heard.back() == "complete"; });
  EXPECT_EQ(heardText(), "progress:0/0 complete");
  as([&] { EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 0); });
}

// A close that comes after the thread's last step but before its "complete" was heard: "complete" alone, and
// the stream is no longer held for an answer nobody will give.
TEST_F(CameraRollTest, CloseAfterTheLastStepLetsTheStreamGo) {
  std::ofstream(fx.path("small.png")) << std::string(100, 'x');
  media::InputMediaStreamObject* made = nullptr;
  as([&] {
    made = media::makeInputMediaStream(top, media::makeFileMediaBuffer(fx.path("small.png")));
    stream = keep(objectToValue(made));
    listen(stream, {"progress", "complete", "close", "ioError"});
    call(stream, "open");
  });
  // The thread's last access, waited for with a generous bound; no message is delivered meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!made->reader()->isIdle() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(made->reader()->isIdle());
  as([&] { call(stream, "close"); });
  until([&] { return !heard.empty() && heard.back() == "complete"; });
  EXPECT_EQ(heardText(), "progress:100/100 complete");
  EXPECT_FALSE(made->reader()->holdsStream());
  // Opened again: the bytes once more from the start.
  heard.clear();
  as([&] {
    EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 100);
    call(stream, "readInt");
    call(stream, "open");
  });
  until([&] { return !heard.empty() && heard.back() == "complete"; });
  EXPECT_EQ(heardText(), "progress:100/100 complete");
  as([&] { EXPECT_EQ(valueToInt32(get(stream, "bytesAvailable")), 100); });
}

// A file that cannot be read when its stream opens (it went meanwhile): "ioError" 2032, and the stream has no
// reader after it.
TEST_F(CameraRollTest, MediaThatCannotBeReadIsAnIoError) {
  as([&] {
    stream = keep(objectToValue(media::makeInputMediaStream(top, media::makeFileMediaBuffer(fx.path("gone.png")))));
    listen(stream, {"progress", "complete", "close", "ioError"});
    call(stream, "open");
  });
  until([&] { return !heard.empty(); });
  EXPECT_EQ(heardText(), "ioError:2032:Error #2032: Stream Error.");
  as([&] {
    EXPECT_EQ(thrown([&] { call(stream, "readByte"); }), "Error #2029: This URLStream object does not have a stream opened.");
  });
}

// Nothing picked, a file that is no image, and a second browse while one is open.
TEST_F(CameraRollTest, CancelNonImageAndBusy) {
  pick("");
  EXPECT_EQ(heardText(), "cancel");
  heard.clear();
  std::ofstream(picturesDir() + "/notes.txt") << "not a picture";
  pick(picturesDir() + "/notes.txt");
  EXPECT_EQ(heardText(), "cancel");
  heard.clear();
  pick(picturesDir() + "/missing.png");
  EXPECT_EQ(heardText(), "cancel");
  heard.clear();
  dialogs.answers = {"", ""};
  as([&] {
    roll = keep(make(abc_apilib::kClass_CameraRoll));
    listen(roll, {"select", "cancel", "error"});
    call(roll, "browseForImage");
    call(roll, "browseForImage");
  });
  until([&] { return heard.size() >= 2; });
  EXPECT_EQ(heardText(), "error:2041:Error #2041: Only one file browsing session may be performed at a time. cancel");
}

// A BitmapData saved into the Pictures folder as a new PNG each time, decoded again by ffmpeg to the same
// pixels; "complete" comes after the call.
TEST_F(CameraRollTest, AddedBitmapDataIsANewPngInPictures) {
  std::ofstream(picturesDir() + "/image-0001.png") << "someone else's";
  std::vector<uint32_t> pixels(40 * 30);
  as([&] {
    EXPECT_TRUE(valueToBoolean(get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_CameraRoll))),
                                   "supportsAddBitmapData")));
    ScriptValue bitmap =
        make(abc_apilib::kClass_BitmapData, {intToValue(40), intToValue(30), booleanToValue(false), intToValue(0)});
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 40; x++) {
        const uint32_t c = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | uint32_t((x * y) & 0xFF);
        pixels[size_t(y) * 40 + size_t(x)] = c;
        call(bitmap, "setPixel32", {intToValue(x), intToValue(y), doubleToValue(core, c)});
      }
    roll = keep(make(abc_apilib::kClass_CameraRoll));
    listen(roll, {"complete", "error"});
    call(roll, "addBitmapData", {bitmap});
    EXPECT_TRUE(heard.empty()) << "the answer comes later";
    call(roll, "addBitmapData", {bitmap});
  });
  until([&] { return heard.size() >= 2; });
  EXPECT_EQ(heardText(), "complete complete");
  EXPECT_EQ(fileBytes(picturesDir() + "/image-0001.png").size(), 14u) << "an existing file is left alone";
  for (const char* name : {"image-0002.png", "image-0003.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fx.output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + picturesDir() +
                        "/" + name),
              "png,40,30\n");
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + picturesDir() + "/" + name + " -f rawvideo -pix_fmt bgra " +
                       fx.path("back.bgra")));
    const std::vector<uint8_t> back = fx.read("back.bgra");
    ASSERT_EQ(back.size(), pixels.size() * 4);
    EXPECT_EQ(std::memcmp(back.data(), pixels.data(), back.size()), 0);
  }
}

// A Pictures folder that cannot be written (here a file stands where it should be): "error" 2038.
TEST_F(CameraRollTest, APictureThatCannotBeWrittenIsAnIoError) {
  std::filesystem::remove(picturesDir());
  std::ofstream(picturesDir()) << "a file";
  as([&] {
    ScriptValue bitmap = make(abc_apilib::kClass_BitmapData, {intToValue(4), intToValue(4)});
    roll = keep(make(abc_apilib::kClass_CameraRoll));
    listen(roll, {"complete", "error"});
    call(roll, "addBitmapData", {bitmap});
  });
  until([&] { return !heard.empty(); });
  EXPECT_EQ(heardText(), "error:2038:Error #2038: File I/O Error.");
  EXPECT_EQ(fileBytes(picturesDir()).size(), 6u);
}

// Without the photo-library permission nothing is asked of the folder or the dialog.
TEST_F(CameraRollTest, DeniedPermissionThrows) {
  platform->granted = false;
  as([&] {
    roll = keep(make(abc_apilib::kClass_CameraRoll));
    EXPECT_EQ(thrown([&] { call(roll, "browseForImage"); }), "Error #3800: This call requires CameraRoll permission.");
    ScriptValue bitmap = make(abc_apilib::kClass_BitmapData, {intToValue(2), intToValue(2)});
    EXPECT_EQ(thrown([&] { call(roll, "addBitmapData", {bitmap}); }),
              "Error #3800: This call requires CameraRoll permission.");
    ScriptValue ui = make(abc_apilib::kClass_CameraUI);
    EXPECT_EQ(thrown([&] { call(ui, "launch", {s("image")}); }), "Error #3800: This call requires CameraUI permission.");
  });
  EXPECT_TRUE(std::filesystem::is_empty(picturesDir()));
}

// No camera: not supported, and a launch is heard as "unavailable" (2014), as a video is on this machine.
TEST_F(CameraRollTest, CameraUiWithoutCameraIsUnavailable) {
  as([&] {
    EXPECT_FALSE(valueToBoolean(get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_CameraUI))),
                                    "isSupported")));
    ScriptValue ui = make(abc_apilib::kClass_CameraUI);
    listen(ui, {"complete", "error", "cancel"});
    call(ui, "launch", {s("image")});
    EXPECT_EQ(thrown([&] { call(ui, "launch", {s("IMAGE")}); }), "Error #2004: One of the parameters is invalid.");
  });
  EXPECT_EQ(heardText(), "error:2014:unavailable");
}

// A still of the clip camera: "complete" with a promise over a PNG equal to ffmpeg's conversion of the clip's
// first frame (within 1 a channel); a second launch while one is under way is "busy"; a video is unavailable.
TEST_F(CameraRollTest, CameraUiStillIsTheClipsFirstFrame) {
  constexpr int kW = 96, kH = 64;
  const std::string clip = fx.path("cam.y4m");
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 3 -pix_fmt yuv420p "
                     "-f yuv4mpegpipe " + clip));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + clip +
                     " -frames:v 1 -vf scale=flags=neighbor+accurate_rnd+full_chroma_int,format=yuv444p,"
                     "scale=flags=accurate_rnd -f rawvideo -pix_fmt bgra " + fx.path("ref.bgra")));
  const std::vector<uint8_t> ref = fx.read("ref.bgra");
  ASSERT_EQ(ref.size(), size_t(kW) * kH * 4);
  platform::setCaptureDeviceLister(nullptr);
  platform::setCameraClip(clip);
  as([&] {
    EXPECT_TRUE(valueToBoolean(get(objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_CameraUI))),
                                   "isSupported")));
    ScriptValue ui = make(abc_apilib::kClass_CameraUI), other = make(abc_apilib::kClass_CameraUI);
    listen(ui, {"complete", "error", "cancel"});
    listen(other, {"complete", "error", "cancel"});
    call(ui, "launch", {s("image")});
    call(other, "launch", {s("image")});
    call(other, "launch", {s("video")});
  });
  until([&] { return heard.size() >= 3; });
  EXPECT_EQ(heardText(),
            "error:2041:busy error:2014:unavailable complete");
  heard.clear();
  as([&] {
    EXPECT_EQ(text(get(held, "mediaType")), "image");
    EXPECT_TRUE(isNullValue(get(held, "file")));
    listen(held, {"complete", "ioError"});
    stream = keep(call(held, "open"));
  });
  until([&] { return !heard.empty(); });
  ASSERT_EQ(heardText(), "complete");
  as([&] {
    bytes = keep(byteArray());
    call(stream, "readBytes", {bytes});
  });
  const std::vector<uint8_t> png = bytesOf(bytes);
  std::ofstream(fx.path("still.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                             std::streamsize(png.size()));
  EXPECT_EQ(fx.output("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                      fx.path("still.png")),
            "png,96,64\n");
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("still.png") + " -f rawvideo -pix_fmt bgra " +
                     fx.path("still.bgra")));
  const std::vector<uint8_t> still = fx.read("still.bgra");
  ASSERT_EQ(still.size(), ref.size());
  int worst = 0;
  for (size_t i = 0; i < ref.size(); i++) worst = std::max(worst, std::abs(int(still[i]) - int(ref[i])));
  EXPECT_LE(worst, 1);
  // The camera is free again.
  heard.clear();
  as([&] {
    ScriptValue again = make(abc_apilib::kClass_CameraUI);
    listen(again, {"complete", "error"});
    call(again, "launch", {s("image")});
  });
  until([&] { return !heard.empty(); });
  EXPECT_EQ(heardText(), "complete");
}

}  // namespace
}  // namespace qz
