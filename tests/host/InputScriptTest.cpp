/*
 * Feeds small scripts to parseInputScript and checks the list of ScriptedInput events, or the
 * error text, that comes back. An event line holds a frame number, a word for the event and its
 * arguments; the word sets the kind, and the kind decides which fields of the event carry a
 * meaning. A good script replaces the caller's list, while a bad one leaves it alone and names the
 * line at fault. hasSensorInput then looks through a parsed list to tell whether it holds sensor
 * readings.
 */
#include <gtest/gtest.h>

#include "host/ios/InputScript.h"

namespace qz {
namespace {

// Eight lines give six events: the comment and the blank line give none. The script also mixes
// line endings and separates words by several spaces or a tab, none of which may end up in a
// value. Two events share frame 20, so frames may repeat but keep the order of the lines.
TEST(InputScriptTest, ReadsPointerAndKeyEventsInOrder) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("# a click\n12 down 100 80.5\r\n13 move 104 82\n\n14 up 104 82\n"
                               "20 keydown 41\n20   keyup\t41\n30 keydown 4 a\n",
                               events, error))
      << error;
  // An assertion that stops the test, since the checks below index into the list.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].frame, 12);
  EXPECT_EQ(events[0].kind, ScriptedInput::Kind::PointerDown);
  EXPECT_FLOAT_EQ(events[0].y, 80.5f);
  EXPECT_EQ(events[2].kind, ScriptedInput::Kind::PointerUp);
  EXPECT_EQ(events[3].kind, ScriptedInput::Kind::KeyDown);
  EXPECT_EQ(events[3].usage, 41);
  EXPECT_EQ(events[4].kind, ScriptedInput::Kind::KeyUp);
  // The text after the key usage is what the key types; the usage alone is enough for the other
  // key lines.
  EXPECT_EQ(events[5].characters, "a");
}

// Several pointers at once: a number after the coordinates names the
// pointer, the first (also the mouse pointer) when none is given.
TEST(InputScriptTest, PointerLinesNameTheirPointer) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("1 down 10 10\n2 down 50 50 2\n3 move 52 50 2\n3 move 12 10 1\n4 up 52 50 2\n"
                               "5 up 12 10 10\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 6u);
  // The first line names no pointer and so gets 1, the same number that "3 move 12 10 1" gives
  // explicitly. The last line shows the highest number allowed: in "12 10 10" the first two are
  // coordinates and the third is pointer 10.
  const int32_t pointers[] = {1, 2, 2, 1, 2, 10};
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].pointer, pointers[i]) << i;
  EXPECT_EQ(events[2].kind, ScriptedInput::Kind::PointerMove);
  EXPECT_FLOAT_EQ(events[2].x, 52.0f);
}

// Input-method lines: composition steps with their cursor and selection,
// an emptied composition, and the committed text, all UTF-8.
TEST(InputScriptTest, ReadsCompositionStepsAndCommits) {
  std::vector<ScriptedInput> events;
  std::string error;
  // The composed text is two characters of three bytes each, with cursor 1 and length 2 kept as
  // written. The committed text joins a three-byte and a four-byte character, so the longest UTF-8
  // form passes too.
  ASSERT_TRUE(parseInputScript("40 compose 1 2 \xE3\x81\x8B\xE3\x81\xAA\n41 compose 0 0\n"
                               "42 commit \xE6\xBC\xA2\xF0\x9F\x98\x80\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ScriptedInput::Kind::Compose);
  EXPECT_EQ(events[0].cursor, 1);
  EXPECT_EQ(events[0].length, 2);
  EXPECT_EQ(events[0].characters, "\xE3\x81\x8B\xE3\x81\xAA");
  EXPECT_EQ(events[1].kind, ScriptedInput::Kind::Compose);
  // A composition may leave its text out, which empties it. A commit may not: "3 commit" is among
  // the bad lines below.
  EXPECT_EQ(events[1].characters, "");
  EXPECT_EQ(events[2].kind, ScriptedInput::Kind::Commit);
  EXPECT_EQ(events[2].frame, 42);
  EXPECT_EQ(events[2].characters, "\xE6\xBC\xA2\xF0\x9F\x98\x80");
}

TEST(InputScriptTest, ReadsTheContextGestureAndMenuChoices) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("40 rightdown 50 60\n41 rightup 50 60\n42 menu 2 1\n43 menu cancel\n", events, error))
      << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, ScriptedInput::Kind::SecondaryDown);
  EXPECT_FLOAT_EQ(events[0].x, 50.0f);
  EXPECT_EQ(events[1].kind, ScriptedInput::Kind::SecondaryUp);
  EXPECT_EQ(events[2].kind, ScriptedInput::Kind::Menu);
  // The path goes from the outer menu inwards and counts from 1: the second item, then the first
  // item of its submenu.
  EXPECT_EQ(events[2].menuPath, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(events[3].kind, ScriptedInput::Kind::Menu);
  // A cancelled menu has the same kind as a choice and is told apart by its empty path alone. That
  // is unambiguous because a bare "menu" line is refused.
  EXPECT_TRUE(events[3].menuPath.empty());
}

// Turns name where the device lies by the stage's device orientation names.
TEST(InputScriptTest, ReadsDeviceTurns) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("70 turn default\n71 turn upsideDown\n72 turn rotatedLeft\n72 turn rotatedRight\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].kind, ScriptedInput::Kind::Turn);
    // The script lists the four names in the order of their codes, so event 0, "default", has to
    // read 1 and event 3, "rotatedRight", has to read 4.
    EXPECT_EQ(events[i].orientation, int32_t(i) + 1);
  }
  EXPECT_EQ(events[3].frame, 72);
}

// Sensor lines: readings in the line's order, the optional values of a
// position left out, and codes as whole numbers.
TEST(InputScriptTest, ReadsSensorReadings) {
  std::vector<ScriptedInput> events;
  std::string error;
  // A script with only a pointer event gives the negative case first. The same list is then parsed
  // into again, and the count of eight below shows that the earlier event is gone and not added
  // to.
  ASSERT_TRUE(parseInputScript("1 down 1 1\n", events, error)) << error;
  EXPECT_FALSE(hasSensorInput(events));
  ASSERT_TRUE(parseInputScript("80 accel 0 -1 0.25\n81 rotation 0 0 0.7071 -0.7071\n82 location 52.52 -13.4\n"
                               "82 location -33.9 151.2 34 5 8 1.5\n83 heading 270\n84 locationerror 1\n"
                               "85 locationauth 4\n86 accel 1e-3 +2 -6.4e1\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 8u);
  EXPECT_TRUE(hasSensorInput(events));
  using K = ScriptedInput::Kind;
  const K kinds[] = {K::Accel, K::Rotation, K::Location, K::Location, K::Heading, K::LocationError, K::LocationAuth,
                     K::Accel};
  // Both location lines share one kind; only the number of values tells the short form with two
  // from the full one with six.
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, kinds[i]) << i;
  EXPECT_EQ(events[0].values, (std::vector<double>{0, -1, 0.25}));
  EXPECT_EQ(events[1].values, (std::vector<double>{0, 0, 0.7071, -0.7071}));
  EXPECT_EQ(events[2].values, (std::vector<double>{52.52, -13.4}));
  EXPECT_EQ(events[3].values, (std::vector<double>{-33.9, 151.2, 34, 5, 8, 1.5}));
  // A status code is stored as a double in `values` like the other readings, although the parser
  // accepts only whole numbers for it.
  EXPECT_EQ(events[6].values, (std::vector<double>{4}));
  // Exponents and a leading plus sign are accepted: "-6.4e1" is -64, which lies just on the limit
  // of 64 for this event.
  EXPECT_EQ(events[7].values, (std::vector<double>{0.001, 2, -64}));
  EXPECT_EQ(events[7].frame, 86);
}

TEST(InputScriptTest, ReadsGameControllerLines) {
  std::vector<ScriptedInput> events;
  std::string error;
  ASSERT_TRUE(parseInputScript("90 padadd 0 Test  Pad\n90 padadd 3\n91 pad 0 5 1\n91 pad 0 12 -0.5\n"
                               "91 pad 3 16 0.25\n92 padpause 0\n93 padremove 3\n",
                               events, error))
      << error;
  ASSERT_EQ(events.size(), 7u);
  EXPECT_FALSE(hasSensorInput(events)) << "controllers leave the machine's sensors alone";
  using K = ScriptedInput::Kind;
  const K kinds[] = {K::PadAdd, K::PadAdd, K::PadControl, K::PadControl, K::PadControl, K::PadPause, K::PadRemove};
  // The device number is the script's own and need not be consecutive: 0 and 3 are in use here,
  // and each later line has to name the right one.
  const int32_t pads[] = {0, 3, 0, 0, 3, 0, 3};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, kinds[i]) << i;
    EXPECT_EQ(events[i].pad, pads[i]) << i;
    // Controller readings go into `control` and `controlValue`. `values` stays empty for them, as
    // it is for sensor readings.
    EXPECT_TRUE(events[i].values.empty()) << i;
  }
  // The two spaces between the words must survive, so the name is taken from the line as it stands
  // and not put together again from split words.
  EXPECT_EQ(events[0].characters, "Test  Pad") << "the rest of the line";
  // The name is optional, and leaving it out gives an empty one, not an error.
  EXPECT_EQ(events[1].characters, "");
  EXPECT_EQ(events[2].control, 5);
  EXPECT_EQ(events[2].controlValue, 1);
  EXPECT_EQ(events[3].control, 12);
  // Control 12 may go below zero because it is a stick. The same value on control 15, a trigger,
  // would be refused.
  EXPECT_EQ(events[3].controlValue, -0.5);
  EXPECT_EQ(events[4].controlValue, 0.25);
  ASSERT_TRUE(parseInputScript("1 down 1 1\n", events, error));
  // An event that isn't about a controller has -1 here, since 0 is a valid device number.
  EXPECT_EQ(events[0].pad, -1);
}

// Each script must fail with exactly the given message, so a change of wording or of the order in
// which the checks run shows up here.
TEST(InputScriptTest, BadLinesNameTheLineAndKeepNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"x down 1 2", "line 1: expected a frame number, got 'x'"},
      {"1 down 1 2\n-1 up 1 2", "line 2: expected a frame number, got '-1'"},
      {"5 down 1 2\n4 up 1 2", "line 2: frame 4 comes before frame 5"},
      {"3", "line 1: expected an event after the frame number"},
      {"3 tap 1 2", "line 1: unknown event 'tap'"},
      {"3 down 1", "line 1: down needs x and y"},
      {"3 down 1 2 3 4", "line 1: down takes at most a pointer number after x and y"},
      {"3 rightdown 1 2 3", "line 1: rightdown needs x and y"},
      {"3 up 1 2 0", "line 1: pointers are numbered from 1 to 10"},
      {"3 move 1 2 11", "line 1: pointers are numbered from 1 to 10"},
      {"3 move nan 2", "line 1: coordinates must be numbers within 1000000 of 0"},
      {"3 move 1e9 2", "line 1: coordinates must be numbers within 1000000 of 0"},
      {"3 move 2000000 2", "line 1: coordinates must be numbers within 1000000 of 0"},
      {"3 keydown", "line 1: keydown needs a key usage and at most one text"},
      {"3 keyup 4 a b", "line 1: keyup needs a key usage and at most one text"},
      {"3 keydown 65536", "line 1: key usage must be a number from 0 to 65535"},
      {"99999999999999999 keydown 4", "line 1: expected a frame number, got '99999999999999999'"},
      {"3 compose 1", "line 1: compose needs a cursor, a length and at most one text"},
      {"3 compose 1 2 a b", "line 1: compose needs a cursor, a length and at most one text"},
      {"3 compose -1 2 a", "line 1: cursor and length must be numbers from 0 to 65535"},
      {"3 compose 1 65536 a", "line 1: cursor and length must be numbers from 0 to 65535"},
      {"3 commit", "line 1: commit needs one text"},
      {"3 commit a b", "line 1: commit needs one text"},
      // Overlong, a surrogate, beyond U+10FFFF, cut short, a stray continuation byte.
      {"3 commit \xC0\xAF", "line 1: the text is not UTF-8"},
      {"3 compose 0 0 \xED\xA0\x80", "line 1: the text is not UTF-8"},
      {"3 commit \xF4\x90\x80\x80", "line 1: the text is not UTF-8"},
      {"3 commit a\xE3\x81", "line 1: the text is not UTF-8"},
      {"3 commit \x80", "line 1: the text is not UTF-8"},
      {"3 keydown 4 \xC3", "line 1: the text is not UTF-8"},
      {"3 keyup 4 a\xED\xBF\xBF", "line 1: the text is not UTF-8"},
      {"3 rightdown 1", "line 1: rightdown needs x and y"},
      {"3 menu", "line 1: menu needs item numbers or cancel"},
      {"3 menu 0", "line 1: menu items are numbered from 1 to 65535"},
      {"3 menu 2 cancel", "line 1: menu items are numbered from 1 to 65535"},
      {"3 menu 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "line 1: menu goes at most 16 submenus deep"},
      {"3 turn", "line 1: turn needs one orientation"},
      {"3 turn default upsideDown", "line 1: turn needs one orientation"},
      {"3 turn left", "line 1: turn takes default, upsideDown, rotatedLeft or rotatedRight"},
      {"3 turn unknown", "line 1: turn takes default, upsideDown, rotatedLeft or rotatedRight"},
      {"3 accel 0 1", "line 1: accel needs x, y and z in g (at most 64)"},
      {"3 accel 0 1 2 3", "line 1: accel needs x, y and z in g (at most 64)"},
      {"3 accel 0 nan 1", "line 1: accel needs x, y and z in g (at most 64)"},
      {"3 accel 0 65 1", "line 1: accel needs x, y and z in g (at most 64)"},
      {"3 accel 0 1e999 1", "line 1: accel needs x, y and z in g (at most 64)"},
      {"3 rotation 0 0 0", "line 1: rotation needs a quaternion x y z w of parts from -1 to 1"},
      {"3 rotation 0 0 1.5 0", "line 1: rotation needs a quaternion x y z w of parts from -1 to 1"},
      {"3 location 91 0", "line 1: location needs a latitude (within 90) and a longitude (within 180), then at "
                          "most altitude, two accuracies and a speed"},
      {"3 location 1 2 3 4 5 6 7", "line 1: location needs a latitude (within 90) and a longitude (within 180), "
                                   "then at most altitude, two accuracies and a speed"},
      {"3 location 1 x", "line 1: location needs a latitude (within 90) and a longitude (within 180), then at most "
                         "altitude, two accuracies and a speed"},
      {"3 heading -1", "line 1: heading needs one angle from 0 to 360"},
      {"3 heading 361", "line 1: heading needs one angle from 0 to 360"},
      {"3 locationerror 1.5", "line 1: locationerror needs an error code"},
      {"3 locationauth 5", "line 1: locationauth needs a status from 0 to 4"},
      {"3 locationauth", "line 1: locationauth needs a status from 0 to 4"},
      {"3 padadd", "line 1: padadd needs a device number from 0 to 65535"},
      {"3 padadd 65536 x", "line 1: padadd needs a device number from 0 to 65535"},
      {"3 padremove -1", "line 1: padremove needs a device number from 0 to 65535"},
      {"3 padpause 0 1", "line 1: padpause takes only a device number"},
      {"3 padremove 0 x", "line 1: padremove takes only a device number"},
      {"3 pad 0 5", "line 1: pad needs a device, a control from 1 to 16 and its value"},
      {"3 pad 0 0 1", "line 1: pad needs a device, a control from 1 to 16 and its value"},
      {"3 pad 0 17 1", "line 1: pad needs a device, a control from 1 to 16 and its value"},
      {"3 pad 0 5 1 2", "line 1: pad needs a device, a control from 1 to 16 and its value"},
      {"3 pad 0 5 0.5", "line 1: a direction or button reads 0 or 1"},
      {"3 pad 0 1 -1", "line 1: a direction or button reads 0 or 1"},
      {"3 pad 0 11 1.5", "line 1: a stick reads from -1 to 1"},
      {"3 pad 0 14 nan", "line 1: a stick reads from -1 to 1"},
      {"3 pad 0 15 -0.1", "line 1: a trigger reads from 0 to 1"},
      {"3 pad 0 16 2", "line 1: a trigger reads from 0 to 1"},
      {"3 padadd 0 \xC3", "line 1: the text is not UTF-8"},
  };
  for (const Case& c : cases) {
    // Starts with one event in the list, so that both clearing it and adding the events read
    // before the bad line would change the size.
    std::vector<ScriptedInput> events{ScriptedInput{}};
    std::string error;
    EXPECT_FALSE(parseInputScript(c.text, events, error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(events.size(), 1u) << "the caller's list is left alone";
  }
  std::vector<ScriptedInput> events;
  std::string error;
  // Needs an explicit length, because a plain C string would end at the zero byte: eight
  // characters and the zero make nine. The table's `text` field can't carry such a script, so it
  // stands apart.
  EXPECT_FALSE(parseInputScript(std::string_view("3 up 1 2\0", 9), events, error));
  EXPECT_EQ(error, "line 1: contains a zero byte");
}

}  // namespace
}  // namespace qz
