#pragma once
// Text fields that show legacy variables. A field of an older movie whose
// definition names a variable registers under the variable's canonical path
// ("_level0/clip:name") in its player's text-field variable table; a store
// into a movie object while the table is not empty binds the stored value
// to its path and enters it in the table of changed variables, which the
// frame (`LegacyRuntime::updateBoundTextFields`) or a flush of one name
// writes into the fields that show it. The field side lives with the text
// fields; the layer knows a field only through this interface.

#include <cstdint>
#include <string>

namespace qz {
class SwfContent;
}

namespace qz::legacy {

class LegacyRuntime;

/// A text field as the variable table sees it. The field registers itself
/// and unregisters before it goes; a runtime that goes first clears
/// `variableTable` of every field it still holds.
class LegacyTextVariableField {
 public:
  /// The variable was stored: the field takes its value at its next refresh.
  virtual void markVariableRefresh() = 0;
  /// Shows `text` (UTF-8) as the variable's value; true when the field's
  /// text changed (its node is then drawn again).
  virtual bool setTextFromVariable(const std::string& text) = 0;
  /// The first visible line and the greatest one (zero-based).
  virtual int32_t variableScrollLine() = 0;
  virtual int32_t variableMaxScrollLine() = 0;
  /// Scrolls to a zero-based line (cut by the field) and draws the field again.
  virtual void setVariableScrollLine(int32_t line) = 0;
  /// Registers again under the path its variable name gives now.
  virtual void reregisterVariable() = 0;
  /// The clip whose timeline holds the field; null once it has none.
  virtual SwfContent* variableTimeline() = 0;

  /// The runtime whose table holds the field, and the path it holds it under (the table's).
  LegacyRuntime* variableTable = nullptr;
  std::string variablePathKey;

 protected:
  ~LegacyTextVariableField() = default;
};

}  // namespace qz::legacy
