// A DefineEditText body read field by field through the SWF reader: damaged
// bodies read what is there and say so, and the text field takes what the
// body holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/text/EditTextFields.h"
#include "text/fields/TextFieldCore.h"

namespace qz {
namespace {

using Status = EditTextDefinition::Status;

struct BodyCase {
  const char* name;
  std::vector<uint8_t> body;  // after the id and bounds
  Status status;
  uint16_t fontId;
  const char* fontClass;
  uint16_t fontHeight;
  uint32_t color;
  int32_t maxChars, align, leftMargin, rightMargin, indent, leading;
  const char* variable;
  const char* text;
  bool drawsBackground;
};

class EditTextBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(EditTextBodyTest, TheFieldTakesWhatTheBodyHolds) {
  const BodyCase& c = GetParam();
  const EditTextDefinition d = readEditTextDefinition(c.body.data(), int32_t(c.body.size()));
  EXPECT_EQ(d.status, c.status);
  EXPECT_EQ(d.fontId, c.fontId);
  EXPECT_EQ(d.fontClass, c.fontClass);
  EXPECT_EQ(d.fontHeight, c.fontHeight);
  EXPECT_EQ(d.textColor, c.color);
  TextFieldCore field;
  field.applyDefinition(d);
  EXPECT_EQ(field.definitionStatus, c.status);
  EXPECT_EQ(field.maxChars, c.maxChars);
  EXPECT_EQ(field.defaultParagraph.align, c.align);
  EXPECT_EQ(field.defaultParagraph.leftMargin, c.leftMargin);
  EXPECT_EQ(field.defaultParagraph.rightMargin, c.rightMargin);
  EXPECT_EQ(field.defaultParagraph.indent, c.indent);
  EXPECT_EQ(field.defaultParagraph.leading, c.leading);
  EXPECT_EQ(field.variableName, c.variable);
  EXPECT_EQ(field.hasInitialText, c.text != nullptr);
  EXPECT_EQ(field.initialText, c.text ? c.text : "");
  EXPECT_EQ((field.flags & TextFieldCore::kDrawBackground) != 0, c.drawsBackground);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, EditTextBodyTest,
    ::testing::Values(
        // Layout (a negative indent and leading stay negative), variable, text.
        BodyCase{"layout", {0x80, 0x20, 2, 40, 0, 60, 0, 0xEC, 0xFF, 0xFE, 0xFF, 'v', 0, 'h', 'i', 0},
                 Status::Complete, 0, "", 0, 0, 0, 2, 40, 60, -20, -2, "v", "hi", false},
        // Cut short after the right margin: indent and leading read 0.
        BodyCase{"layoutCutShort", {0x00, 0x20, 1, 10, 0, 20, 0}, Status::Truncated, 0, "", 0, 0, 0, 1, 10, 20, 0, 0,
                 "", nullptr, false},
        // An HTML field keeps its left alignment.
        BodyCase{"htmlAlign", {0x00, 0x22, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status::Complete, 0, "", 0, 0, 0, 0, 0, 0, 0,
                 0, "", nullptr, false},
        // A border draws the background too.
        BodyCase{"border", {0x00, 0x08, 0}, Status::Complete, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, "", nullptr, true},
        // A font id and a font class: the id, the name, then one height.
        BodyCase{"fontAndClass", {0x01, 0x80, 5, 0, 'C', 'l', 's', 0, 0x2C, 0x01, 'x', 0}, Status::Complete, 5, "Cls",
                 300, 0, 0, 0, 0, 0, 0, 0, "x", nullptr, false},
        // A class alone, a colour (RGBA to ARGB) and a maximal length.
        BodyCase{"classColorMax", {0x06, 0x80, 'F', 0, 200, 0, 1, 2, 3, 4, 9, 0, 0}, Status::Complete, 0, "F", 200,
                 0x04010203, 9, 0, 0, 0, 0, 0, "", nullptr, false},
        // A text without its terminator keeps its bytes.
        BodyCase{"unterminatedText", {0x80, 0x00, 0, 'a', 'b', 'c'}, Status::Truncated, 0, "", 0, 0, 0, 0, 0, 0, 0, 0,
                 "", "abc", false},
        // The body ends inside the font id: everything after reads as 0.
        BodyCase{"endsInFont", {0x85, 0x00, 7}, Status::Truncated, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, "", "", false},
        BodyCase{"empty", {}, Status::Missing, 0, "", 0, 0, 0, 0, 0, 0, 0, 0, "", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
