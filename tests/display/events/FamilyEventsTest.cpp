// The event classes that only carry data (network, device, media, window,
// file and text events): one table of constructions, each printed, cloned
// and printed again, then what some classes do beyond that.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "ApiPlayerTest.h"
#include "media/camera/MediaPromiseClasses.h"
#include "apilib_classes.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

using test::inPlayer;

// One row is one construction with its expected texts. A new class is covered by adding a row; the
// test body needs no change.
struct FamilyCase {
  const char* name;
  // Position of the class in the API block's class table, one of the abc_apilib::kClass_
  // constants. construct() casts it to unsigned for the lookup.
  int32_t classIndex;
  /// Constructor arguments, blank-separated: s:text (a String, _ for a
  /// blank), n:1.5, i:3, t, f, null.
  const char* args;
  // Compared with toString character by character, so attribute order and number format count too.
  // Where a class prints eventPhase, it reads 2 although the event was never dispatched.
  const char* printed;
  /// The clone's class and its print (null: the same print).
  const char* cloneClass;
  // Needed only where the clone is of a class that prints differently, as in the StorageVolume
  // row: it prints as StorageVolumeChangeEvent and its clone as a plain Event.
  const char* clonePrinted;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name as the parameter,
// instead of a dump of the struct's bytes.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

// Serves the parameterized test and also the plain TEST_F tests below. Those have no parameter, so
// they must not call GetParam().
class FamilyEventsTest : public test::ApiPlayerTest, public ::testing::WithParamInterface<FamilyCase> {
 protected:
  // Parses `args` straight into `out` (at most `room` values), one value at a
  // time: each made value is where the collector sees it before the next is
  // made (a vector's storage it does not scan).
  int32_t parse(const char* args, ScriptValue* out, int32_t room) {
    // Extraction splits at white space, so no argument can contain a blank itself, which is why
    // texts write _ for it. An empty `args` gives no words and the result 0.
    std::istringstream in(args);
    std::string word;
    int32_t n = 0;
    while (in >> word) {
      // Tested before the store, so out[room] is never written. A surplus word marks the test as
      // failed but does not end it: the `room` values already parsed are still passed on.
      if (n == room) {
        ADD_FAILURE() << "too many arguments in " << args;
        break;
      }
      // The whole words are matched first, then the prefixes, so the text "t" has to be written
      // s:t. For example "s:update f f n:1" fills out with "update", false, false and 1 and
      // returns 4.
      if (word == "t") out[n++] = kTrueValue;
      else if (word == "f") out[n++] = kFalseValue;
      else if (word == "null") out[n++] = kNullObjectValue;
      else if (word.rfind("s:", 0) == 0) {
        // Dropping the two prefix characters leaves the text, which may be empty for a bare "s:".
        // Digits stay text: s:4+2 is the string "4+2".
        std::string t = word.substr(2);
        // This replaces every underscore, so a table row cannot pass a text that really contains
        // one.
        for (char& ch : t) if (ch == '_') ch = ' ';
        out[n++] = s(t.c_str());
      }
      else if (word.rfind("i:", 0) == 0) out[n++] = intToValue(std::stoi(word.substr(2)));
      else if (word.rfind("n:", 0) == 0) out[n++] = doubleToValue(core, std::stod(word.substr(2)));
      else ADD_FAILURE() << "bad argument " << word;
    }
    // The count covers only what was stored here; the caller's slot for the class is not part of
    // it.
    return n;
  }
  // Values the caller made: the list's array is on the stack too.
  ScriptValue construct(int32_t index, std::initializer_list<ScriptValue> args) {
    // The closure is looked up in the running player's API classes on each call, so construct()
    // has to be used inside inPlayer.
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    // Slot 0 holds the class itself and the arguments start at slot 1, which leaves room for 23.
    // The braces also value-initialize the remaining slots, so none holds leftover stack bits.
    ScriptValue argv[24] = {objectToValue(c)};
    int32_t argc = 0;
    // argc counts the arguments without slot 0: three values fill argv[1] to argv[3] and give argc
    // 3. Values past the 23rd are dropped without a failure, unlike in parse().
    for (ScriptValue v : args)
      if (argc < 23) argv[++argc] = v;
    return c->construct(argc, argv);
  }
  // The arguments live in the call's own array, on the stack.
  ScriptValue construct(int32_t index, const char* args) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[24] = {objectToValue(c)};
    // Parsing starts one slot in, to keep the class in slot 0, and the room of 23 is what then
    // remains of the 24 slots.
    int32_t argc = parse(args, argv + 1, 23);
    return c->construct(argc, argv);
  }
  // Goes through the script-visible method, so a class without a toString of its own shows the
  // inherited one.
  std::string print(ScriptValue e) { return text(call(e, "toString")); }
  // Reads the name from the object's traits rather than from its printed text. The two can differ:
  // a SQLEvent prints as [Event ...] while its traits say SQLEvent.
  static std::string classOf(ScriptValue v) { return test::textOf(valueObject(v)->traits()->name()); }
};

// Checks the class of the clone apart from its print, because the print alone cannot tell a
// SQLEvent clone from a plain Event. The same body runs for every row of kCases.
TEST_P(FamilyEventsTest, PrintsAndClones) {
  const FamilyCase& c = GetParam();
  inPlayer(world.player(), [&] {
    ScriptValue e = construct(c.classIndex, c.args);
    EXPECT_EQ(print(e), c.printed);
    ScriptValue copy = call(e, "clone");
    // Compares the two values themselves, so a clone method that handed back its own event would
    // fail here even though all the texts match.
    EXPECT_NE(copy, e);
    EXPECT_EQ(classOf(copy), c.cloneClass);
    // A null clonePrinted falls back to the text of the original, which means the clone must print
    // every attribute unchanged.
    EXPECT_EQ(print(copy), c.clonePrinted ? c.clonePrinted : c.printed);
    EXPECT_TRUE(isNullValue(get(copy, "target")));
  });
}

// The attributes of an event with neither flag set. It is a string literal, so the compiler joins
// it to its neighbours in a row; rows with a flag set spell both attributes out.
#define EV "bubbles=false cancelable=false"
// Numbers pass through a double on their way in. In ProgressCounts 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so it prints as 9007199254740992, while 1e20 prints with all its
// digits and no exponent.
const FamilyCase kCases[] = {
    {"ProgressFromATypeAlone", abc_apilib::kClass_ProgressEvent, "s:progress",
     "[ProgressEvent type=\"progress\" " EV " eventPhase=2 bytesLoaded=0 bytesTotal=0]", "ProgressEvent", nullptr},
    {"ProgressCounts", abc_apilib::kClass_ProgressEvent, "s:progress t f n:9007199254740993 n:1e20",
     "[ProgressEvent type=\"progress\" bubbles=true cancelable=false eventPhase=2 bytesLoaded=9007199254740992 "
     "bytesTotal=100000000000000000000]",
     "ProgressEvent", nullptr},
    {"OutputProgress", abc_apilib::kClass_OutputProgressEvent, "s:outputProgress f t n:3 n:4",
     "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=true eventPhase=2 bytesPending=3 "
     "bytesTotal=4]",
     "OutputProgressEvent", nullptr},
    // responseHeaders is not printed.
    {"HttpStatus", abc_apilib::kClass_HTTPStatusEvent, "s:httpStatus f f i:404 t",
     "[HTTPStatusEvent type=\"httpStatus\" " EV " eventPhase=2 status=404 redirected=true responseURL=null]",
     "HTTPStatusEvent", nullptr},
    // info is not printed.
    {"NetData", abc_apilib::kClass_NetDataEvent, "s:mediaTypeData f f n:5.5 s:x",
     "[NetDataEvent type=\"mediaTypeData\" " EV " eventPhase=2 timestamp=5.5]", "NetDataEvent", nullptr},
    {"NetMonitor", abc_apilib::kClass_NetMonitorEvent, "s:netStreamCreate",
     "[NetMonitorEvent type=\"netStreamCreate\" " EV " eventPhase=2 netStream=null]", "NetMonitorEvent", nullptr},
    {"NetFilterPrintsAsTransform", abc_apilib::kClass_NetFilterEvent, "s:x",
     "[NetTransformEvent type=\"x\" " EV " eventPhase=2 header=null data=null]", "NetFilterEvent", nullptr},
    {"Sync", abc_apilib::kClass_SyncEvent, "s:sync", "[SyncEvent type=\"sync\" " EV " eventPhase=2 changeList=null]",
     "SyncEvent", nullptr},
    {"DatagramDefaultsAndNoPhase", abc_apilib::kClass_DatagramSocketDataEvent, "s:data",
     "[DatagramSocketDataEvent type=\"data\" " EV " srcAddress=\"\" srcPort=0 dstAddress=\"\" dstPort=0 data=null]",
     "DatagramSocketDataEvent", nullptr},
    {"DatagramValues", abc_apilib::kClass_DatagramSocketDataEvent, "s:data f f s:10.0.0.1 i:53 s:10.0.0.2 i:5353",
     "[DatagramSocketDataEvent type=\"data\" " EV
     " srcAddress=\"10.0.0.1\" srcPort=53 dstAddress=\"10.0.0.2\" dstPort=5353 data=null]",
     "DatagramSocketDataEvent", nullptr},
    {"ServerSocketConnect", abc_apilib::kClass_ServerSocketConnectEvent, "s:connect",
     "[ServerSocketConnectEvent type=\"connect\" " EV " socket=null]", "ServerSocketConnectEvent", nullptr},
    {"DnsResolver", abc_apilib::kClass_DNSResolverEvent, "s:lookup f f s:example.org",
     "[DNSResolverEvent type=\"lookup\" " EV " host=\"example.org\" resourceRecords=null]", "DNSResolverEvent",
     nullptr},
    {"LocationChange", abc_apilib::kClass_LocationChangeEvent, "s:locationChange f t s:app:/a.html",
     "[LocationChangeEvent type=\"locationChange\" bubbles=false cancelable=true eventPhase=2 location=\"app:/a.html\"]",
     "LocationChangeEvent", nullptr},
    {"WebViewDraw", abc_apilib::kClass_WebViewDrawEvent, "",
     "[WebViewDrawEvent type=\"webViewDrawComplete\" " EV " eventPhase=2 targetType=\"NONE\"]", "WebViewDrawEvent",
     nullptr},
    // Without clone or toString of their own: printed as Event, cloned as one.
    {"RemoteNotificationIsAnEvent", abc_apilib::kClass_RemoteNotificationEvent, "s:token f f null s:abc",
     "[Event type=\"token\" " EV " eventPhase=2]", "Event", nullptr},
    {"SqlEventClonesItsOwnClass", abc_apilib::kClass_SQLEvent, "s:open",
     "[Event type=\"open\" " EV " eventPhase=2]", "SQLEvent", nullptr},
    {"SqlUpdate", abc_apilib::kClass_SQLUpdateEvent, "s:update f f s:pupils n:7",
     "[Event type=\"update\" " EV " eventPhase=2]", "SQLUpdateEvent", nullptr},
    // Sensors: the accelerometer's time stamp comes first, the location's last; no eventPhase.
    {"Accelerometer", abc_apilib::kClass_AccelerometerEvent, "s:update f f n:1 n:2 n:3 n:4",
     "[AccelerometerEvent type=\"update\" " EV " timestamp=1 accelerationX=2 accelerationY=3 accelerationZ=4]",
     "AccelerometerEvent", nullptr},
    {"DeviceRotation", abc_apilib::kClass_DeviceRotationEvent, "s:update f f n:9 n:1 n:2 n:3",
     "[DeviceRotationEvent type=\"update\" " EV " timestamp=9 roll=1 pitch=2 yaw=3 quaternion=null]",
     "DeviceRotationEvent", nullptr},
    {"Geolocation", abc_apilib::kClass_GeolocationEvent, "s:update f f n:1 n:2 n:3 n:4 n:5 n:6 n:7 n:8",
     "[GeolocationEvent type=\"update\" " EV " latitude=1 longitude=2 altitude=3 horizontalAccuracy=4 "
     "verticalAccuracy=5 speed=6 heading=7 timestamp=8]",
     "GeolocationEvent", nullptr},
    {"StageOrientation", abc_apilib::kClass_StageOrientationEvent, "s:orientationChange f f s:default s:rotatedLeft",
     "[StageOrientationEvent type=\"orientationChange\" " EV
     " beforeOrientation=\"default\" afterOrientation=\"rotatedLeft\"]",
     "StageOrientationEvent", nullptr},
    {"SampleData", abc_apilib::kClass_SampleDataEvent, "s:sampleData f f n:4096",
     "[SampleDataEvent type=\"sampleData\" " EV " eventPhase=2 position=4096 data=null]", "SampleDataEvent", nullptr},
    {"Shader", abc_apilib::kClass_ShaderEvent, "s:complete",
     "[ShaderEvent type=\"complete\" " EV " eventPhase=2 bitmapData=null byteArray=null vector=null]", "ShaderEvent",
     nullptr},
    {"StageVideoIsAnEvent", abc_apilib::kClass_StageVideoEvent, "s:renderState f f s:software",
     "[Event type=\"renderState\" " EV " eventPhase=2]", "Event", nullptr},
    {"VideoAvailabilityIsAnEvent", abc_apilib::kClass_StageVideoAvailabilityEvent,
     "s:stageVideoAvailability f f s:available", "[Event type=\"stageVideoAvailability\" " EV " eventPhase=2]",
     "Event", nullptr},
    {"VideoIsAnEvent", abc_apilib::kClass_VideoEvent, "s:renderState", "[Event type=\"renderState\" " EV " eventPhase=2]",
     "Event", nullptr},
    {"VideoTextureIsAnEvent", abc_apilib::kClass_VideoTextureEvent, "s:renderState",
     "[Event type=\"renderState\" " EV " eventPhase=2]", "Event", nullptr},
    {"AudioOutputIsAnEvent", abc_apilib::kClass_AudioOutputChangeEvent, "s:audioOutputChange f f s:deviceChange",
     "[Event type=\"audioOutputChange\" " EV " eventPhase=2]", "Event", nullptr},
    {"Media", abc_apilib::kClass_MediaEvent, "s:select", "[MediaEvent type=\"select\" " EV " data=null]",
     "MediaEvent", nullptr},
    {"Vsync", abc_apilib::kClass_VsyncStateChangeAvailabilityEvent, "s:vSyncStateChangeAvailability f f t",
     "[VsyncStateChangeAvailabilityEvent type=\"vSyncStateChangeAvailability\" " EV " available=true]",
     "VsyncStateChangeAvailabilityEvent", nullptr},
    {"Invoke", abc_apilib::kClass_InvokeEvent, "s:invoke", "[Event type=\"invoke\" " EV " eventPhase=2]",
     "InvokeEvent", nullptr},
    {"BrowserInvoke", abc_apilib::kClass_BrowserInvokeEvent, "s:browserInvoke f f null s:remote s:x t f",
     "[Event type=\"browserInvoke\" " EV " eventPhase=2]", "BrowserInvokeEvent", nullptr},
    {"WindowBounds", abc_apilib::kClass_NativeWindowBoundsEvent, "s:move",
     "[NativeWindowBoundsEvent type=\"move\" " EV " beforeBounds=null afterBounds=null]", "NativeWindowBoundsEvent",
     nullptr},
    // This one bubbles unless told otherwise.
    {"WindowDisplayState", abc_apilib::kClass_NativeWindowDisplayStateEvent, "s:displayStateChange",
     "[NativeWindowDisplayStateEvent type=\"displayStateChange\" bubbles=true cancelable=false "
     "beforeDisplayState=\"\" afterDisplayState=\"\"]",
     "NativeWindowDisplayStateEvent", nullptr},
    {"ProcessExitWithoutCode", abc_apilib::kClass_NativeProcessExitEvent, "s:exit",
     "[NativeProcessExitEvent type=\"exit\" " EV " exitCode=NaN]", "NativeProcessExitEvent", nullptr},
    {"PermissionDeniedByDefault", abc_apilib::kClass_PermissionEvent, "s:permissionStatus",
     "[PermissionEvent type=\"permissionStatus\" " EV " status=\"denied\"]", "PermissionEvent", nullptr},
    {"GameInputIsAnEvent", abc_apilib::kClass_GameInputEvent, "s:deviceAdded",
     "[Event type=\"deviceAdded\" " EV " eventPhase=2]", "Event", nullptr},
    {"FileListIsAnEvent", abc_apilib::kClass_FileListEvent, "s:selectMultiple",
     "[Event type=\"selectMultiple\" " EV " eventPhase=2]", "Event", nullptr},
    // Its own toString, but the inherited clone.
    {"StorageVolume", abc_apilib::kClass_StorageVolumeChangeEvent, "s:storageVolumeMount",
     "[StorageVolumeChangeEvent type=\"storageVolumeMount\" " EV " rootDirectory=null storageVolume=null]", "Event",
     "[Event type=\"storageVolumeMount\" " EV " eventPhase=2]"},
    {"DataIsTheText", abc_apilib::kClass_DataEvent, "s:data f f s:4+2",
     "[DataEvent type=\"data\" " EV " eventPhase=2 data=\"4+2\"]", "DataEvent", nullptr},
    {"Ime", abc_apilib::kClass_IMEEvent, "s:imeComposition f f s:ab",
     "[IMEEvent type=\"imeComposition\" " EV " eventPhase=2 text=\"ab\" imeClient=null]", "IMEEvent", nullptr},
};
#undef EV

// The row's name becomes the last part of the test's name, so names must be unique and contain
// only letters, digits and underscores, or GoogleTest rejects the instantiation.
INSTANTIATE_TEST_SUITE_P(Classes, FamilyEventsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What some classes do beyond carrying their values.
TEST_F(FamilyEventsTest, ClassesThatDoMoreThanCarryValues) {
  inPlayer(world.player(), [&] {
    // A fresh HTTPStatusEvent has an empty header list; its clone shares it.
    ScriptValue http = construct(abc_apilib::kClass_HTTPStatusEvent, "s:httpResponseStatus");
    // Kept in a local so that the clone's list can be compared with this very object further down.
    ScriptValue headers = get(http, "responseHeaders");
    // Leaves only the lambda, not the whole test function, and so keeps the length below from
    // being read from a null list.
    ASSERT_FALSE(isNullValue(headers));
    EXPECT_EQ(valueToInt32(get(headers, "length")), 0);
    // Null at first, since the constructor call gave no URL. The assignment that follows shows
    // that clone carries values set later, not just constructor arguments.
    EXPECT_TRUE(isNullValue(get(http, "responseURL")));
    set(http, "responseURL", s("http://a/b"));
    ScriptValue copy = call(http, "clone");
    // Equality here means the same list object, so a header added through either event would be
    // seen through both.
    EXPECT_EQ(get(copy, "responseHeaders"), headers);
    EXPECT_EQ(text(get(copy, "responseURL")), "http://a/b");
    // A DataEvent's data is its text, both ways.
    ScriptValue data = construct(abc_apilib::kClass_DataEvent, "s:data f f s:x");
    // The constructor's fourth argument is readable as `text` as well as `data`. The writes below
    // go in through one name and are read back through the other, null included.
    EXPECT_EQ(text(get(data, "text")), "x");
    set(data, "text", s("y"));
    EXPECT_EQ(text(get(data, "data")), "y");
    set(data, "data", kNullObjectValue);
    EXPECT_TRUE(isNullValue(get(data, "text")));
    // The first picture set names a drawn web view's kind; a clone has none.
    ScriptValue draw = construct(abc_apilib::kClass_WebViewDrawEvent, {});
    // The array stays empty. Assigning it is enough to change targetType, so the kind does not
    // depend on any picture bytes.
    ScriptValue bytes = objectToValue(ByteArrayClass::newByteArray(top));
    set(draw, "jpegImage", bytes);
    // This must be read before pngImage is set, because with both pictures set the answer is PNG.
    EXPECT_EQ(text(get(draw, "targetType")), "JPEG");
    set(draw, "pngImage", bytes);
    EXPECT_EQ(text(get(draw, "targetType")), "PNG");
    // draw itself reports PNG at this point, so NONE shows that the clone starts without the
    // pictures.
    EXPECT_EQ(text(get(call(draw, "clone"), "targetType")), "NONE");
    // The video events' codec information and the availability's reason are always null.
    ScriptValue video = construct(abc_apilib::kClass_StageVideoEvent, "s:renderState");
    // The event was built from its type alone, and the property still has to exist and read as
    // null.
    EXPECT_TRUE(isNullValue(get(video, "codecInfo")));
    ScriptValue availability = construct(abc_apilib::kClass_StageVideoAvailabilityEvent, "s:x");
    EXPECT_TRUE(isNullValue(get(availability, "reason")));
    EXPECT_TRUE(isNullValue(get(availability, "driver")));
    // An invocation's reason is "standard" unless given; a SQL update keeps its table and row.
    EXPECT_EQ(text(get(construct(abc_apilib::kClass_InvokeEvent, "s:invoke"), "reason")), "standard");
    // The values are read from the clone, not from the original: toString prints neither of them,
    // so the table row for this class cannot show that they survive.
    ScriptValue update = call(construct(abc_apilib::kClass_SQLUpdateEvent, "s:update f f s:pupils n:7"), "clone");
    EXPECT_EQ(text(get(update, "table")), "pupils");
    EXPECT_EQ(valueToNumber(get(update, "rowID")), 7);
    // A full-screen event is never activating.
    ScriptValue full = construct(abc_apilib::kClass_FullScreenEvent, "s:fullScreen f f t t");
    // Both arguments after the bubbles and cancelable flags are true, and the property still reads
    // false.
    EXPECT_FALSE(valueToBoolean(get(full, "activating")));
    // The browser invocation has no defaults: fewer than eight arguments fail.
    int errors = 0;
    // Seven values are passed, one fewer than the eight in the table's BrowserInvoke row. The
    // guard catches the script error so that the test can go on after it.
    guardScript(
        core, kTryFrameNative, [&] { construct(abc_apilib::kClass_BrowserInvokeEvent, "s:x f f null s:a s:b t"); },
        [&](ThrownValue*) { ++errors; });
    // The handler is the only place that counts, so a constructor that accepted seven arguments
    // would leave this at 0.
    EXPECT_EQ(errors, 1);
  });
}

// A web socket's text decodes the whole array from its start and leaves the
// position at the end; binary frames have no text.
TEST_F(FamilyEventsTest, WebSocketFramesRewindTheirData) {
  inPlayer(world.player(), [&] {
    // One array serves all the frames below. Its position is therefore shared state, and the order
    // of the reads matters.
    ScriptValue bytes = objectToValue(ByteArrayClass::newByteArray(top));
    // Six ASCII characters, so six bytes. The position is then moved to 3, neither start nor end,
    // to make a rewind visible.
    call(bytes, "writeUTFBytes", {s("sieben")});
    set(bytes, "position", intToValue(3));
    // The second argument is the frame's format: 0 gives a binary frame here and 1, further down,
    // a text frame.
    ScriptValue binary = construct(abc_apilib::kClass_WebSocketEvent, {s("websocketData"), intToValue(0), bytes});
    EXPECT_TRUE(isNullValue(get(binary, "stringData")));
    // Asking a binary frame for its text leaves the position alone. This has to be checked before
    // `data` is read, since that read moves it.
    EXPECT_EQ(valueToInt32(get(bytes, "position")), 3);
    // The getter returns the same array, not a copy, and rewinds it as a side effect: the position
    // goes from 3 to 0.
    EXPECT_EQ(get(binary, "data"), bytes);
    EXPECT_EQ(valueToInt32(get(bytes, "position")), 0);
    set(bytes, "position", intToValue(2));
    ScriptValue textFrame = construct(abc_apilib::kClass_WebSocketEvent, {s("websocketData"), intToValue(1), bytes});
    // The position was 2, so decoding from there would give "eben". The full word shows that
    // decoding begins at byte 0.
    EXPECT_EQ(text(get(textFrame, "stringData")), "sieben");
    // Six is the array's length: decoding has consumed it to the end.
    EXPECT_EQ(valueToInt32(get(bytes, "position")), 6);
    // No array: the null-reference error.
    ScriptValue empty = construct(abc_apilib::kClass_WebSocketEvent, {s("websocketData"), intToValue(1), kNullObjectValue});
    // Stays 0 if nothing is thrown, which then fails the comparison with 1009.
    int id = 0;
    // Only the read is guarded. The construction with a null array happened outside the guard and
    // has to succeed.
    guardScript(core, kTryFrameNative, [&] { get(empty, "stringData"); },
                [&](ThrownValue* t) { id = test::describeThrown(core, t->value()).id; });
    EXPECT_EQ(id, 1009);
    // The clone is a plain Event and no longer carries the frame's data.
    EXPECT_EQ(print(call(textFrame, "clone")), "[Event type=\"websocketData\" bubbles=false cancelable=false eventPhase=2]");
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// One header block as the network side would hand it over, with the header objects a listener
// should find.
struct HeaderCase {
  const char* name;
  const char* block;  ///< null: no block
  /// name=value pairs as heard, "|" between; null: nothing dispatched.
  const char* heard;
};

// A separate overload, because HeaderCase is a type of its own; without it GoogleTest would print
// the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// Carries the header table as its parameter; the TEST_F tests below use the same fixture without
// one.
class HttpStatusTest : public test::ApiPlayerTest, public ::testing::WithParamInterface<HeaderCase> {};

// The response headers reach the event one per line with a colon, the
// value trimmed of blanks and tabs only.
TEST_P(HttpStatusTest, ResponseHeadersBecomeHeaderObjects) {
  const HeaderCase& c = GetParam();
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    std::string heard;
    // Needed beside `heard`, because an event with no headers and no event at all both leave that
    // string empty. The flag separates the rows Empty and NoBlockDispatchesNothing.
    bool dispatched = false;
    call(d, "addEventListener", {s("httpResponseStatus"), listener([&](ScriptValue e) {
           dispatched = true;
           ScriptValue list = get(e, "responseHeaders");
           for (int32_t i = 0, n = valueToInt32(get(list, "length")); i < n; ++i) {
             // The list is read by public property name, so index 0 is looked up under the string
             // "0", as script would do it.
             ScriptValue h = top->getPublicProperty(list, core->internUintString(uint32_t(i)));
             // The separator goes in front of each header but the first. For "junk\nA:1\n\nB:2"
             // the listener builds "A=1" and then "A=1|B=2".
             heard += (i ? "|" : "") + text(get(h, "name")) + "=" + text(get(h, "value"));
           }
         })});
    // Gives the native object behind the script value, whose dispatch operations are called
    // directly from C++ here.
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    // A null block must stay a null String and not become an empty one: "" dispatches an event
    // with no headers, null dispatches nothing.
    String* block = nullptr;
    if (c.block) block = core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(c.block),
                                                  static_cast<int32_t>(std::strlen(c.block)));
    // The dispatch runs the listener before it returns, so the results can be checked straight
    // away.
    dispatcher->dispatchHttpResponseStatus(200, str("http://a/x"), str("http://a/x"), block);
    EXPECT_EQ(dispatched, c.heard != nullptr);
    // Comparing a std::string with a null character pointer is undefined, so the text is checked
    // only where an event was expected.
    if (c.heard) {
      EXPECT_EQ(heard, c.heard);
    }
  });
}

// Lines end at the line feed alone and split at their first colon. "A: 1\r\nB: 2" therefore keeps
// the carriage return in the first value, "X : v" keeps the blank in the name, and ":" still
// counts as a header with both parts empty.
const HeaderCase kHeaderCases[] = {
    {"Empty", "", ""},
    {"NoBlockDispatchesNothing", nullptr, nullptr},
    {"OneLine", "Content-Type: text/plain", "Content-Type=text/plain"},
    {"BlanksAndTabsAroundTheValue", "X: \t v w \t", "X=v w"},
    {"BlankBeforeTheColonStaysInTheName", "X : v", "X =v"},
    {"LineWithoutColonIsSkipped", "junk\nA:1\n\nB:2", "A=1|B=2"},
    {"CarriageReturnStays", "A: 1\r\nB: 2", "A=1\r|B=2"},
    {"FirstColonSplits", "Date: 12:30:00", "Date=12:30:00"},
    {"EmptyNameAndValue", ":", "="},
    {"TrailingLineFeed", "A: 1\n", "A=1"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, HttpStatusTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Redirected: the URLs differ before their first question mark.
TEST_F(HttpStatusTest, RedirectsAndStatusReachBothEvents) {
  // A null URL stands for one that is not known, and on either side it makes the result not
  // redirected.
  struct Row {
    const char* request;
    const char* response;
    bool redirected;
  } rows[] = {
      {"http://a/x?1", "http://a/x?2", false}, {"http://a/x", "http://a/y", true},
      {"http://a/x?q", "http://b/x?q", true},  {nullptr, "http://a/x", false},
      {"http://a/x", nullptr, false},          {"http://a/x", "http://a/x?", false},
  };
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    std::string log;
    // One listener serves both event types and starts each entry with the type, so the log shows
    // which event came and in which order.
    auto record = listener([&](ScriptValue e) {
      log += text(get(e, "type")) + ":" + text(get(e, "status")) + ":" + text(get(e, "redirected")) + ":" +
             text(get(e, "responseURL")) + " ";
    });
    call(d, "addEventListener", {s("httpStatus"), record});
    call(d, "addEventListener", {s("httpResponseStatus"), record});
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    for (const Row& r : rows) {
      // Adds the row's two URLs to any failure message, since all rows run in a single test.
      SCOPED_TRACE(std::string(r.request ? r.request : "null") + " " + (r.response ? r.response : "null"));
      // The listener stays registered for all rows, so without this each row would also see the
      // entries of the rows before it.
      log.clear();
      String* request = r.request ? str(r.request) : nullptr;
      String* response = r.response ? str(r.response) : nullptr;
      // This operation leaves responseURL null even though it is given the response. It uses the
      // URL only to work out `redirected`.
      dispatcher->dispatchHTTPStatusEvent(str("httpStatus"), false, false, 302, request, response);
      // The block is empty rather than null, because a null block would dispatch no event at all.
      dispatcher->dispatchHttpResponseStatus(302, request, response, str(""));
      std::string r1 = r.redirected ? "true" : "false";
      EXPECT_EQ(log, "httpStatus:302:" + r1 + ":null httpResponseStatus:302:" + r1 + ":" +
                         (r.response ? r.response : "null") + " ");
    }
  });
}

// The typed operations build their class with the values in its order.
TEST_F(HttpStatusTest, TypedOperationsBuildTheirClasses) {
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    std::string log;
    auto record = listener([&](ScriptValue e) { log += text(call(e, "toString")); });
    // Every type dispatched below needs its own registration, since an event whose type has no
    // listener would leave no trace in the log.
    for (const char* t : {"progress", "outputProgress", "update", "data", "permissionStatus"})
      call(d, "addEventListener", {s(t), record});
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    // The count is passed as the 64-bit integer 2^53 + 1 and loses its lowest bit when it becomes
    // a script number, hence the 9007199254740992 below.
    dispatcher->dispatchProgressEvent(str("progress"), false, false, (uint64_t{1} << 53) + 1, 10);
    EXPECT_EQ(log, "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 "
                   "bytesLoaded=9007199254740992 bytesTotal=10]");
    log.clear();
    // The same operation as before: the type text alone makes it build an OutputProgressEvent,
    // whose first count is called bytesPending.
    dispatcher->dispatchProgressEvent(str("outputProgress"), false, false, 1, 2);
    EXPECT_EQ(log, "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 "
                   "bytesPending=1 bytesTotal=2]");
    log.clear();
    // The time stamp comes last here but first in the class's constructor, so the operation has to
    // reorder its values. Four different numbers make a mix-up visible.
    dispatcher->dispatchAccelerometerEvent(str("update"), false, false, 0.5, -1, 9.81, 1234);
    EXPECT_EQ(log, "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=1234 "
                   "accelerationX=0.5 accelerationY=-1 accelerationZ=9.81]");
    log.clear();
    dispatcher->dispatchDataEvent(str("data"), false, false, str("7"));
    dispatcher->dispatchPermissionEvent(str("permissionStatus"), false, false, str("granted"));
    // Both dispatches are checked in one text without clearing in between, which also fixes their
    // order.
    EXPECT_EQ(log, "[DataEvent type=\"data\" bubbles=false cancelable=false eventPhase=2 data=\"7\"]"
                   "[PermissionEvent type=\"permissionStatus\" bubbles=false cancelable=false status=\"granted\"]");
  });
}

// A media event carries a new promise of the file or the stream it names;
// while nothing can make promises, none is dispatched.
TEST_F(HttpStatusTest, MediaEventsCarryANewPromise) {
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    ScriptValue stream = make(abc_apilib::kClass_InputMediaStream);
    std::string log;
    // The promise is examined inside the listener, where a single log entry gathers all that the
    // test compares.
    call(d, "addEventListener", {s("select"), listener([&](ScriptValue e) {
           ScriptValue p = get(e, "data");
           ScriptValue held = call(p, "getMediaStreamObject");
           // Nineteen characters reach just past the first letter of the type, giving [MediaEvent
           // type="s. That is enough to identify the class and leaves out the printed promise.
           log += text(call(e, "toString")).substr(0, 19) + " " + text(call(p, "toString")) + " " +
                  text(call(p, "getURI")) + "|" + text(get(p, "mediaType")) + "|" + text(get(p, "relativePath")) +
                  "|" + (held == stream ? "stream" : text(held)) + " ";
         })});
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    dispatcher->dispatchMediaEvent(str("select"), false, false, str("file:///p.jpg"), str("image"), str("p.jpg"));
    // This overload takes the stream object and has no path. The promise then answers null for its
    // URI and relative path but returns the very same stream.
    dispatcher->dispatchMediaEvent(str("select"), false, false, valueObject(stream), str("image"));
    EXPECT_EQ(log,
              "[MediaEvent type=\"s [object MediaPromise] file:///p.jpg|image|p.jpg|null "
              "[MediaEvent type=\"s [object MediaPromise] null|image|null|stream ");
    log.clear();
    events::setMediaPromiseMaker(nullptr);
    // Without a maker the operation reports false, and the log stays empty because the listener is
    // not called.
    EXPECT_FALSE(dispatcher->dispatchMediaEvent(str("select"), false, false, str("u"), str("image"), str("p")));
    EXPECT_EQ(log, "");
  });
  // The setter takes no player, so the null maker would outlast this one. Setting it again lets
  // later tests in the process dispatch media events.
  events::setMediaPromiseMaker(&media::makeMediaPromise);
}

// The text field's input record travels with the text input event and its
// clones; events made by script carry none, nor do the data and IME events'
// clones.
TEST_F(HttpStatusTest, TextInputCarriesItsRecordIntoClones) {
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    uint8_t record[events::TextEventObject::kNativeDataSize];
    // Gives 1, 8, 15 and so on, wrapping at 256, so index 37 holds 260 - 256 = 4. Neighbouring
    // bytes differ, which makes a shifted or cut copy fail the comparison.
    for (size_t i = 0; i < sizeof record; ++i) record[i] = uint8_t(i * 7 + 1);
    // On the stack, which the collector scans: the event and its clone outlive the dispatch.
    ScriptValue heard[2] = {};
    size_t heardCount = 0;
    call(d, "addEventListener", {s("textInput"), listener([&](ScriptValue e) {
           // Only the first event is kept. A further one still raises the count, which the check
           // for exactly 1 would then report.
           if (heardCount++ != 0) return;
           heard[0] = e;
           // Cloned during the dispatch, but its record is not compared until the dispatch has
           // returned.
           heard[1] = call(e, "clone");
         })});
    bool dispatched = false;
    events::EventDispatcherObject::ofValue(d)->dispatchTextEvent(str("textInput"), true, true, str("7"), &dispatched,
                                                                 record);
    // Stops here if no event came, because the loop below would otherwise take objects from empty
    // values.
    ASSERT_TRUE(dispatched);
    ASSERT_EQ(heardCount, 1u);
    for (ScriptValue e : heard) {
      auto* t = dynamic_cast<events::TextEventObject*>(valueObject(e));
      // Covers both a wrong native class, where the cast gives null, and an event without a
      // record.
      ASSERT_TRUE(t && t->nativeData());
      EXPECT_EQ(std::memcmp(t->nativeData(), record, sizeof record), 0);
      EXPECT_EQ(text(get(e, "text")), "7");
    }
    EXPECT_NE(heard[0], heard[1]);
    // Does not check the cast, so it may be given only values whose native object is a
    // TextEventObject.
    auto record0 = [&](ScriptValue e) { return dynamic_cast<events::TextEventObject*>(valueObject(e))->nativeData(); };
    EXPECT_NE(record0(heard[0]), record0(heard[1]));  // a copy of its own
    // Made by script: none, and copying from it changes nothing.
    ScriptValue plain = make(abc_apilib::kClass_TextEvent, {s("textInput")});
    EXPECT_EQ(record0(plain), nullptr);
    call(heard[1], "copyNativeData", {plain});
    // Copying from an event that has no record leaves the target's own record in place instead of
    // clearing it.
    EXPECT_NE(record0(heard[1]), nullptr);
    // The opposite direction: an event made by script takes over the full record from one that has
    // it.
    call(plain, "copyNativeData", {heard[0]});
    EXPECT_EQ(std::memcmp(record0(plain), record, sizeof record), 0);
    ScriptValue data = make(abc_apilib::kClass_DataEvent, {s("data")});
    call(data, "copyNativeData", {heard[0]});
    // The record was copied into `data` just before, so null means that its clone drops the record
    // and not that there was none to pass on.
    EXPECT_EQ(record0(call(data, "clone")), nullptr);
  });
}

// The player compares listeners' and targets' contents by exact origin.
TEST_F(HttpStatusTest, ThePlayerComparesContentsByOrigin) {
  inPlayer(world.player(), [&] {
    SecurityContextRegistry& registry = world.player().securityRegistry();
    // The first two URLs differ only in their path, the third in its host, so a comparison by
    // origin must join the first pair and separate the third.
    SecurityContext* a = registry.contextForUrl("http://a.test/one.swf", 10, true);
    SecurityContext* a2 = registry.contextForUrl("http://a.test/two.swf", 10, true);
    SecurityContext* b = registry.contextForUrl("http://b.test/one.swf", 10, true);
    events::EventHost* host = events::EventHost::of(core);
    EXPECT_TRUE(host->canAccessExact(a, a2));
    EXPECT_FALSE(host->canAccessExact(a, b));
    // Asked in both directions, since access from one side need not imply access from the other.
    EXPECT_FALSE(host->canAccessExact(b, a));
    // A missing context on either side counts as access granted.
    EXPECT_TRUE(host->canAccessExact(nullptr, b));
    EXPECT_TRUE(host->canAccessExact(a, nullptr));
  });
}

// The video events carry their details only for content new enough to see them.
TEST_F(HttpStatusTest, VideoEventsCarryDetailsByTheRootsVersion) {
  inPlayer(world.player(), [&] {
    ScriptValue d = make(abc_apilib::kClass_EventDispatcher);
    std::vector<std::string> log;
    auto record = listener([&](ScriptValue e) {
      std::string line = text(get(e, "type"));
      for (const char* p : {"reason", "driver", "codecInfo", "srcPort"}) {
        // The listener is shared by different classes, so a property may be absent. Absent ones
        // are left out of the line, while a property that exists but is empty is logged as
        // "=null".
        ScriptValue v = optional(e, p);
        if (!isUndefinedValue(v)) line += std::string(" ") + p + "=" + text(v);
      }
      log.push_back(line);
    });
    for (const char* t : {"stageVideoAvailability", "renderState", "data"}) call(d, "addEventListener", {s(t), record});
    auto* dispatcher = events::EventDispatcherObject::ofValue(d);
    // Pairs on either side of each limit: 12 and 13 for codecInfo, 19 and 20 for the reason, 25
    // and 26 for the driver.
    for (int32_t version : {12, 13, 19, 20, 25, 26}) {
      // Set before the dispatches, since it decides which details the events receive.
      world.player().setSwfVersion(version);
      log.clear();
      dispatcher->dispatchStageVideoAvailabilityEvent(str("stageVideoAvailability"), false, false, str("available"),
                                                      str("noError"), str("soft"));
      dispatcher->dispatchStageVideoEvent(str("renderState"), false, false, str("software"), str("BT.601"), str("H264"));
      dispatcher->dispatchVideoTextureEvent(str("renderState"), false, false, str("software"), str("BT.601"), str("H264"));
      dispatcher->dispatchDatagramSocketDataEvent(str("data"), false, false, str("a"), 53, str("b"), 54, nullptr);
      // At version 20 the reason is already given and the driver is not: "stageVideoAvailability
      // reason=noError driver=null".
      std::string reason = version >= 20 ? "noError" : "null", driver = version > 25 ? "soft" : "null";
      std::string codec = version > 12 ? "H264" : "null";
      // Four events in dispatch order. The two renderState lines differ only at version 12, where
      // the stage video event has no codec and the video texture event still has it.
      EXPECT_EQ(log, (std::vector<std::string>{"stageVideoAvailability reason=" + reason + " driver=" + driver,
                                               "renderState codecInfo=" + codec, "renderState codecInfo=H264",
                                               "data srcPort=53"}))
          << "version " << version;
    }
    // Otherwise the player would keep 26, the last version of the loop.
    world.player().setSwfVersion(51);
  });
}

}  // namespace
}  // namespace qz
