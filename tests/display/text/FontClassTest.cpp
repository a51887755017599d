// The Font class over a movie's fonts, as the movie's code calls it: the
// constants of FontType and FontStyle; enumerateFonts listing the movie's
// named fonts once per name and style, with those of the movies it loaded
// (by Loaders, on the player's frames) while they stay loaded, and the
// registered fonts, sorted by name ignoring case; registerFont keeping one
// entry per full name, and lookups by name ending in the registered fonts
// (after the movie's own); the getters filled from the font bound to the class;
// hasGlyphs through the font's code table; the errors for null, unbound
// classes and byte arrays; and font-engine failures raised as the player's
// script errors.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/text/MovieCode.h"
#include "display/text/StaticTextImages.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fonts/DeviceFonts.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/engine/EngineContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using namespace abc_apilib;

const std::string kFontClassFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kDigits = {'+', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '='};

// Shape-record fonts "DejaVu Sans" regular (1, and again as 5) and "alpha"
// bold (3); CFF fonts "Heros" regular (4) and a nameless italic one (6); a
// shape (7) that is no font; with `notdefBold` also a CFF "Builtin-Notdef" bold (8).
test::SwfBuilder fontMovie(bool notdefBold = false) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 2000, 0, 2000};
  swf.file.frameRate = 10 << 8;
  const swf::FontSource source = swf::readFontSource(kFontClassFonts + "DejaVuSans.glyphs");
  swf::FontTagOptions regular;
  regular.name = "DejaVu Sans";
  swf::FontTagOptions bold;
  bold.name = "alpha";
  bold.bold = true;
  swf.tags.tag(75, swf::defineFontBody(1, source, regular, kDigits));
  swf.tags.tag(75, swf::defineFontBody(3, source, bold, kDigits));
  const std::vector<uint8_t> otf = swf::readFileBytes(kFontClassFonts + "TeXGyreHeros-Regular.otf");
  swf.tags.tag(91, swf::defineFont4Body(4, "Heros", otf));
  swf.tags.tag(75, swf::defineFontBody(5, source, regular, kDigits));
  swf.tags.tag(91, swf::defineFont4Body(6, "", otf, false, true));
  swf.tags.defineShape(7, swf::Shape::rectangle(0, 0, 100, 100, {0, 0, 0, 255}), 1);
  if (notdefBold) swf.tags.tag(91, swf::defineFont4Body(8, "Builtin-Notdef", otf, true));
  swf.tags.showFrame();
  return swf;
}

// The stage world over the font movie; calls run as the movie's code.
struct FontWorld : test::StageWorld {
  explicit FontWorld(const char* rootUrl = "app:/main.swf", bool notdefBold = false)
      : StageWorld(fontMovie(notdefBold), 100, 100, View::Plain, rootUrl) {}
  void start() { tick(); }
  // Runs `body` as the root movie's code; what it threw, if anything.
  template <class Body>
  test::Thrown asMovie(Body&& body) {
    return test::asMovie(*this, std::forward<Body>(body));
  }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  ScriptValue cls(int32_t index) { return objectToValue(top()->apiClasses()->get(uint32_t(index))); }
  ScriptValue newFont() {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(kClass_Font));
    ScriptValue argv[1] = {objectToValue(c)};
    return c->construct(0, argv);
  }
  // "name/style/type" of each font of an Array, space-separated.
  std::string describe(ScriptValue fonts) {
    std::string out;
    int32_t n = valueToInt32(get(fonts, "length"));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue f = top()->getPublicProperty(fonts, core()->internUintString(uint32_t(i)));
      out += (i ? " " : "") + text(get(f, "fontName")) + "/" + text(get(f, "fontStyle")) + "/" +
             text(get(f, "fontType"));
    }
    return out;
  }
};

TEST(FontClassTest, TypeAndStyleConstants) {
  FontWorld w;
  w.start();
  struct Row {
    int32_t cls;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {kClass_FontType, "EMBEDDED", "embedded"},  {kClass_FontType, "EMBEDDED_CFF", "embeddedCFF"},
      {kClass_FontType, "DEVICE", "device"},      {kClass_FontStyle, "REGULAR", "regular"},
      {kClass_FontStyle, "BOLD", "bold"},         {kClass_FontStyle, "ITALIC", "italic"},
      {kClass_FontStyle, "BOLD_ITALIC", "boldItalic"},
  };
  for (const Row& r : rows) {
    std::string got;
    test::Thrown t = w.asMovie([&] { got = w.text(w.get(w.cls(r.cls), r.name)); });
    EXPECT_FALSE(t.thrown) << r.name;
    EXPECT_EQ(got, r.value) << r.name;
  }
}

TEST(FontClassTest, EnumerateListsTheMoviesNamedFontsOnceByName) {
  FontWorld w;
  w.start();
  std::string listed, withDevice;
  int32_t deviceCount = 0;
  bool deviceHasGlyphs = true;
  test::Thrown t = w.asMovie([&] {
    listed = w.describe(w.call(w.cls(kClass_Font), "enumerateFonts"));
    // Every Font the call makes may collect: with a try to finish the cycle
    // at each allocation, the ones it made before are all still there.
    GC* gc = w.world.player().collector();
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::FinishTries);
    ScriptValue all = w.call(w.cls(kClass_Font), "enumerateFonts", {kTrueValue});
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
    withDevice = w.describe(all);
    const int32_t n = valueToInt32(w.get(all, "length"));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue f = w.top()->getPublicProperty(all, w.core()->internUintString(uint32_t(i)));
      if (w.text(w.get(f, "fontType")) != "device") continue;
      ++deviceCount;
      if (w.text(w.get(f, "fontName")) == "DejaVu Sans")
        deviceHasGlyphs = valueToBoolean(w.call(f, "hasGlyphs", {w.s("")}));
    }
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  // The second "DejaVu Sans" regular is not listed again; the nameless CFF font is "Builtin-Notdef".
  EXPECT_EQ(listed,
            "alpha/bold/embedded Builtin-Notdef/italic/embeddedCFF DejaVu Sans/regular/embedded "
            "Heros/regular/embeddedCFF");
  // With the device's families (fontconfig's), sorted in among them ignoring case.
  EXPECT_EQ(deviceCount, int32_t(deviceFontFamilies().size()));
  EXPECT_GT(deviceCount, 0);
  EXPECT_NE(withDevice.find("DejaVu Sans/regular/embedded DejaVu Sans/regular/device"), std::string::npos)
      << withDevice;
  EXPECT_NE(withDevice.find("Builtin-Notdef/italic/embeddedCFF"), std::string::npos);
  // A device font has no glyphs the player knows of, not even for the empty string.
  EXPECT_FALSE(deviceHasGlyphs);
}

// The player setting keeps the device's families from content that is
// neither the application's nor trusted; the application's content still
// lists them.
TEST(FontClassTest, TheSettingKeepsDeviceFontsFromOtherContent) {
  struct Case {
    const char* url;
    bool disabled;
    bool listed;
  };
  for (Case c : {Case{"app:/main.swf", true, true}, Case{"http://site.example/main.swf", true, false},
                 Case{"http://site.example/main.swf", false, true}}) {
    SCOPED_TRACE(std::string(c.url) + (c.disabled ? " disabled" : " allowed"));
    FontWorld w(c.url);
    w.start();
    PlayerGlobals* globals = w.world.player().globals();
    ASSERT_NE(globals, nullptr);
    const bool saved = globals->config.disableDeviceFontEnumeration;
    globals->config.disableDeviceFontEnumeration = c.disabled;
    int32_t devices = 0, embedded = 0;
    Player& player = w.world.player();
    SecurityContext* wasCurrent = player.currentSecurityContext();
    // The root movie's code calls.
    player.setSecurityContexts(player.rootSecurityContext(), player.rootSecurityContext());
    test::Thrown t = w.asMovie([&] {
      ScriptValue all = w.call(w.cls(kClass_Font), "enumerateFonts", {kTrueValue});
      const int32_t n = valueToInt32(w.get(all, "length"));
      for (int32_t i = 0; i < n; ++i) {
        ScriptValue f = w.top()->getPublicProperty(all, w.core()->internUintString(uint32_t(i)));
        ++(w.text(w.get(f, "fontType")) == "device" ? devices : embedded);
      }
    });
    player.setSecurityContexts(wasCurrent, wasCurrent);
    globals->config.disableDeviceFontEnumeration = saved;
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    EXPECT_EQ(embedded, 4);
    EXPECT_EQ(devices, c.listed ? int32_t(deviceFontFamilies().size()) : 0);
  }
}

TEST(FontClassTest, RegisteredFontsComeFromTheirClassesFont) {
  FontWorld w;
  w.bind(3, "pryle.text.Font");
  w.start();
  std::string got, fresh;
  test::Thrown t = w.asMovie([&] {
    ScriptValue font = w.cls(kClass_Font);
    w.call(font, "registerFont", {font});
    w.call(font, "registerFont", {font});  // the same full name: one entry
    got = w.describe(w.call(font, "enumerateFonts", {kFalseValue}));
    ScriptValue f = w.newFont();
    fresh = w.text(w.get(f, "fontName")) + "/" + w.text(w.get(f, "fontStyle")) + "/" + w.text(w.get(f, "fontType"));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(got,
            "alpha/bold/embedded alpha/bold/embedded Builtin-Notdef/italic/embeddedCFF DejaVu Sans/regular/embedded "
            "Heros/regular/embeddedCFF");
  EXPECT_EQ(fresh, "alpha/bold/embedded");
}

// Lookup by name ends in the registered fonts: the nameless CFF font (6),
// "Builtin-Notdef italic" once registered, answers for that name, from the
// CFF registry only, its other styles only when variants are allowed; the
// movie's own fonts, variants included, come first.
TEST(FontClassTest, LookupByNameFindsRegisteredFonts) {
  struct Row {
    bool ownBold;  // the movie has its own "Builtin-Notdef" bold (8)
    uint8_t style;
    FontTable table;
    bool variants;
    int found;  // character id, 0 none
  };
  const Row rows[] = {
      {false, 2, FontTable::Font4, false, 6},    {false, 2, FontTable::Classic, true, 0},
      {false, 1, FontTable::Font4, false, 0},    {false, 1, FontTable::Font4, true, 6},
      {false, 0x42, FontTable::Font4, false, 6}, {true, 1, FontTable::Font4, false, 8},
      {true, 2, FontTable::Font4, true, 8},      {true, 2, FontTable::Font4, false, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.style) + (row.table == FontTable::Font4 ? " cff" : " classic") +
                 (row.variants ? " variants" : "") + (row.ownBold ? " own bold" : ""));
    FontWorld w("app:/main.swf", row.ownBold);
    w.bind(6, "pryle.text.Font");
    w.start();
    SwfContent* movie = w.stage->rootTimeline();
    const CharacterRecord* before = nullptr;
    const CharacterRecord* after = nullptr;
    test::Thrown t = w.asMovie([&] {
      before = movie->findFontByName("Builtin-Notdef", row.style, row.table, row.variants);
      ScriptValue font = w.cls(kClass_Font);
      w.call(font, "registerFont", {font});
      after = movie->findFontByName("Builtin-Notdef", row.style, row.table, row.variants);
    });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    const CharacterRecord* want = row.found ? movie->findCharacter(uint16_t(row.found)) : nullptr;
    if (row.found) {
      ASSERT_NE(want, nullptr);
    }
    EXPECT_EQ(after, want);
    EXPECT_EQ(before, row.found == 8 ? want : nullptr);
  }
}

TEST(FontClassTest, ErrorsOfRegistration) {
  FontWorld w;
  w.start();
  struct Row {
    const char* what;
    const char* method;
    int32_t argumentClass;  // -1: null
    const char* className;
    int32_t id;
  };
  const Row rows[] = {
      {"null class", "registerFont", -1, "TypeError", 2007},
      {"a class bound to no font", "registerFont", kClass_FontStyle, "ArgumentError", 1508},
      {"any bytes", "registerFontFromByteArray", -1, "IllegalOperationError", 2014},
  };
  for (const Row& r : rows) {
    test::Thrown t = w.asMovie([&] {
      w.call(w.cls(kClass_Font), r.method, {r.argumentClass < 0 ? kNullObjectValue : w.cls(r.argumentClass)});
    });
    EXPECT_TRUE(t.thrown) << r.what;
    EXPECT_EQ(t.className, r.className) << r.what;
    EXPECT_EQ(t.id, r.id) << r.what;
  }
}

// The getters of a Font whose class is bound to a character that is no font
// stop with the movie's invalid-data error; an unbound Font reads null.
TEST(FontClassTest, AClassBoundToAnotherCharacterIsInvalidData) {
  {
    FontWorld w;
    w.bind(7, "pryle.text.Font");
    w.start();
    for (const char* getter : {"fontName", "fontStyle", "fontType"}) {
      test::Thrown t = w.asMovie([&] { w.get(w.newFont(), getter); });
      EXPECT_TRUE(t.thrown) << getter;
      EXPECT_EQ(t.className, "InvalidSWFError") << getter;
      EXPECT_EQ(t.id, 2136) << getter;
    }
  }
  FontWorld unbound;  // one world at a time
  unbound.start();
  std::string name = "?";
  test::Thrown t = unbound.asMovie([&] { name = unbound.text(unbound.get(unbound.newFont(), "fontName")); });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  EXPECT_EQ(name, "null");
}

TEST(FontClassTest, HasGlyphsAsksTheFontsCodeTable) {
  FontWorld w;
  w.start();
  struct Row {
    const char* text;
    bool has;
  };
  const Row rows[] = {{"12+34=46", true}, {"", true}, {"1A", false}, {"\xC3\xA9", false}};
  for (const Row& r : rows) {
    bool has = !r.has;
    test::Thrown t = w.asMovie([&] {
      ScriptValue fonts = w.call(w.cls(kClass_Font), "enumerateFonts");
      ScriptValue dejaVu = w.top()->getPublicProperty(fonts, w.core()->internUintString(2));
      ASSERT_EQ(w.text(w.get(dejaVu, "fontName")), "DejaVu Sans");
      has = valueToBoolean(w.call(dejaVu, "hasGlyphs", {stringToValue(w.core()->newStringFromCString(r.text))}));
    });
    EXPECT_FALSE(t.thrown) << r.text;
    EXPECT_EQ(has, r.has) << r.text;
  }
  // A CFF font answers through its engine face.
  for (const Row& r : {Row{"AHero1Z", true}, Row{"", true}, Row{"\xEE\x80\x80", false}}) {
    bool has = !r.has;
    test::Thrown t = w.asMovie([&] {
      ScriptValue fonts = w.call(w.cls(kClass_Font), "enumerateFonts");
      ScriptValue heros = w.top()->getPublicProperty(fonts, w.core()->internUintString(3));
      ASSERT_EQ(w.text(w.get(heros, "fontName")), "Heros");
      has = valueToBoolean(w.call(heros, "hasGlyphs", {stringToValue(w.core()->newStringFromCString(r.text))}));
    });
    EXPECT_FALSE(t.thrown) << r.text;
    EXPECT_EQ(has, r.has) << r.text;
  }
  // A font of no name and no class has no glyphs; a null string is refused.
  bool has = true;
  EXPECT_FALSE(w.asMovie([&] { has = valueToBoolean(w.call(w.newFont(), "hasGlyphs", {w.s("1")})); }).thrown);
  EXPECT_FALSE(has);
  test::Thrown t = w.asMovie([&] { w.call(w.newFont(), "hasGlyphs", {kNullObjectValue}); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 2007);
}

// Text of a movie draws through its player's font manager, made once and
// stamped with each frame's clock by the frame loop.
TEST(FontClassTest, TextDrawsThroughThePlayersFontManager) {
  FontWorld w;
  EXPECT_FALSE(w.world.player().hasFontManager());
  const CharacterRecord* font = w.stage->rootTimeline()->findCharacter(1);
  FontManager& manager = staticTextFontManager(font);
  EXPECT_EQ(w.world.player().fontManager(), &manager);
  EXPECT_EQ(&staticTextFontManager(w.stage->rootTimeline()->findCharacter(3)), &manager);
  w.world.player().clock = 5000;
  w.start();
  w.world.run(3, 100);
  EXPECT_EQ(manager.timeStamp(), w.world.player().clock);
}

// A movie a Loader loads, whose only font is "name" (DefineFont3, bold with `bold`).
std::vector<uint8_t> movieWithFont(const char* name, bool bold) {
  test::SwfBuilder swf(30, true);
  swf.file.frame = {0, 400, 0, 400};
  swf::FontTagOptions options;
  options.name = name;
  options.bold = bold;
  swf.tags.tag(75,
               swf::defineFontBody(1, swf::readFontSource(kFontClassFonts + "DejaVuSans.glyphs"), options, kDigits));
  swf.tags.showFrame();
  swf.tags.end();
  swf.file.frameCount = swf.tags.frames();
  return swf.file.write(swf.tags, swf::Compression::None);
}

// A root movie without fonts that loads movies with fonts, on the player's
// frames; calls run as the code of the root or of a loaded movie.
struct LoadingWorld : test::StageWorld {
  static test::SwfBuilder root() {
    test::SwfBuilder swf(30, true);
    swf.file.frame = {0, 2000, 0, 2000};
    swf.tags.showFrame();
    swf.tags.showFrame();
    return swf;
  }
  LoadingWorld() : StageWorld(root(), 100, 100) { tick(); }
  void frame() { world.run(1, 100); }
  // Runs `body` as code of `movie` (null: the root) in the root content's security context.
  template <class Body>
  test::Thrown as(SwfContent* movie, Body&& body) {
    return test::thrownIn(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(), world.player().securityRegistry().rootContext());
      CallFrame frame;
      frame.setCodeContext(core()->movieScriptContext(movie ? movie : stage->rootTimeline()));
      frame.enter(core());
      body();
      frame.exit(core());
    });
  }
  ScriptValue bytes(const std::vector<uint8_t>& data) {
    ClassClosure* c = top()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    ByteArrayObject::ofValue(a)->core().write(data.data(), uint32_t(data.size()));
    return a;
  }
  // loadBytes into the current domain, as code may.
  void load(ScriptValue loader, const std::vector<uint8_t>& data) {
    ScriptValue context = make(kClass_LoaderContext);
    set(context, "allowCodeImport", kTrueValue);
    ScriptValue domains = objectToValue(top()->apiClasses()->get(uint32_t(kClass_ApplicationDomain)));
    set(context, "applicationDomain", get(domains, "currentDomain"));
    call(loader, "loadBytes", {bytes(data), context});
  }
  // A Loader kept as `name` on `parent`'s object and among its children.
  ScriptValue addLoader(ScriptValue parent, const char* name) {
    ScriptValue loader = make(kClass_Loader);
    call(parent, "addChild", {loader});
    set(parent, name, loader);
    return loader;
  }
  // The movie a Loader's content plays.
  SwfContent* contentMovie(ScriptValue loader) {
    ScriptValue content = get(loader, "content");
    DisplayObject* o = isObjectValue(content) && !isNullValue(content) ? DisplayObject::ofValue(content) : nullptr;
    return o && o->node() && o->node()->timeline() ? o->node()->timeline()->movie() : nullptr;
  }
  // "name/style" of what Font.enumerateFonts(false) lists, as `movie`'s code.
  std::string fonts(SwfContent* movie = nullptr) {
    std::string out;
    test::Thrown t = as(movie, [&] {
      ScriptValue font = objectToValue(top()->apiClasses()->get(uint32_t(kClass_Font)));
      ScriptValue list = call(font, "enumerateFonts", {kFalseValue});
      for (int32_t i = 0, n = valueToInt32(get(list, "length")); i < n; ++i) {
        ScriptValue f = top()->getPublicProperty(list, core()->internUintString(uint32_t(i)));
        out += std::string(i ? " " : "") + test::textOf(valueToString(core(), get(f, "fontName"))) + "/" +
               test::textOf(valueToString(core(), get(f, "fontStyle")));
      }
    });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
    return out;
  }
};

// The fonts of the movies a movie loaded are listed with its own, and so on
// down what those loaded, while they stay loaded: unloading or replacing a
// movie takes it and what it loaded out of the list.
TEST(FontClassTest, EnumerateListsTheFontsOfLoadedMovies) {
  LoadingWorld w;
  const ScriptValue root = w.object(w.stage->rootNode());
  ScriptValue first, second;
  ASSERT_FALSE(w.as(nullptr, [&] { w.load(first = w.addLoader(root, "first"), movieWithFont("Kid", false)); }).thrown);
  EXPECT_EQ(w.fonts(), "");  // not read before its first frame
  w.frame();
  SwfContent* kid = w.contentMovie(first);
  ASSERT_NE(kid, nullptr);
  EXPECT_EQ(w.fonts(), "Kid/regular");
  // The loaded movie's code loads one more; the root lists both, the loaded movie its own and its child's.
  ASSERT_FALSE(w.as(kid, [&] {
                  w.load(w.addLoader(w.get(first, "content"), "inner"), movieWithFont("grand", true));
                }).thrown);
  w.frame();
  SwfContent* grand = w.contentMovie(w.get(w.get(first, "content"), "inner"));
  ASSERT_NE(grand, nullptr);
  EXPECT_EQ(w.fonts(), "grand/bold Kid/regular");
  EXPECT_EQ(w.fonts(kid), "grand/bold Kid/regular");
  EXPECT_EQ(w.fonts(grand), "grand/bold");
  // A second Loader of the same bytes makes a second movie, which has the font too.
  ASSERT_FALSE(w.as(nullptr, [&] { w.load(second = w.addLoader(root, "again"), movieWithFont("Kid", false)); }).thrown);
  w.frame();
  EXPECT_EQ(w.fonts(), "grand/bold Kid/regular Kid/regular");
  // The first Loader loads again: the movie it replaces goes out with what that one loaded.
  ASSERT_FALSE(w.as(nullptr, [&] { w.load(first, movieWithFont("Other", false)); }).thrown);
  w.frame();
  EXPECT_EQ(w.fonts(), "Kid/regular Other/regular");
  ASSERT_FALSE(w.as(nullptr, [&] {
                  w.call(first, "unload");
                  w.call(second, "unload");
                }).thrown);
  EXPECT_EQ(w.fonts(), "");
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// Engine failures reach script as errors of class Error: out of memory as
// 1000, any other kind as 2161, a status without a kind as nothing; the
// engine context made for the player reports through its core.
TEST(FontClassTest, EngineFailuresRaiseThePlayersScriptErrors) {
  FontWorld w;
  w.start();
  struct Row {
    EngineStatus status;
    int32_t id;  ///< 0: nothing raised.
  };
  const Row rows[] = {{0, 0}, {0x02230500, 0}, {0x02230501, 1000}, {0x00000307, 2161}, {0x7F000002, 2161}};
  for (const Row& r : rows) {
    test::Thrown t = w.asMovie([&] { reportEngineStatus(r.status, w.core()); });
    EXPECT_EQ(t.thrown, r.id != 0) << std::hex << r.status;
    if (r.id == 0) continue;
    EXPECT_EQ(t.className, "Error") << std::hex << r.status << " " << t.valueText;
    EXPECT_EQ(t.id, r.id) << std::hex << r.status;
  }
  destroyFontEngineContext();
  FontEngineContext* context = nullptr;
  EXPECT_FALSE(w.asMovie([&] { context = fontEngineContext(w.core()); }).thrown);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->owner, static_cast<EngineErrorOwner*>(w.core()));
  destroyFontEngineContext();
}

}  // namespace
}  // namespace qz
