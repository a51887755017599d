#pragma once
// Text forms of instructions, names, types and values for verbose output and
// error messages. Verbose lines go to the core's console writer; message
// pieces are built in a StringBuilder and returned as Strings.
#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// What the instruction printer reads of a constant pool. A parsed block's
/// pool supplies one; every index the printer passes has been checked
/// against the matching count first. Counts include the unused entry 0 of
/// the constant tables, as in the block format.
class PoolPrintView {
 public:
  virtual ~PoolPrintView() = default;

  virtual uint32_t intCount() const = 0;
  virtual int32_t intAt(uint32_t index) const = 0;
  virtual uint32_t uintCount() const = 0;
  virtual uint32_t uintAt(uint32_t index) const = 0;
  virtual uint32_t doubleCount() const = 0;
  virtual double doubleAt(uint32_t index) const = 0;
  virtual uint32_t floatCount() const = 0;
  virtual float floatAt(uint32_t index) const = 0;
  virtual uint32_t stringCount() const = 0;
  virtual const String* stringAt(uint32_t index) const = 0;
  virtual uint32_t namespaceCount() const = 0;
  virtual const Namespace* namespaceAt(uint32_t index) const = 0;
  virtual uint32_t multinameCount() const = 0;
  /// Decodes multiname `index` and writes its full form.
  virtual void writeMultiname(TextWriter& writer, uint32_t index) const = 0;
  virtual uint32_t methodCount() const = 0;
  /// Writes method `index`'s name; false, writing nothing, when it has none.
  virtual bool writeMethodName(TextWriter& writer, uint32_t index) const = 0;
  virtual uint32_t classCount() const = 0;
  /// Writes class `index` (its type name).
  virtual void writeClass(TextWriter& writer, uint32_t index) const = 0;
};
// A parsed block gives its view through AbcPool::printView().

/// Writes the body of one verbose instruction line (the caller writes the
/// offset before it and the line end after it). `pc` points at the opcode
/// byte, `codeEnd` past the method's code; `offset` is the instruction's
/// offset in the code. Reads nothing at or past `codeEnd`: a cut-off
/// instruction prints its name and " invalid".
void printInstruction(TextWriter& writer, const uint8_t* pc, const uint8_t* codeEnd, uint8_t opcode,
                      uint32_t offset, const PoolPrintView& pool);

/// Multiname `index` in its full form, or "invalid multiname index " and the
/// index for 0 or an index past the pool's multinames.
TextWriter& printMultinameAt(TextWriter& writer, uint32_t index, const PoolPrintView& pool);

// The core's message formatters. Each builds its text in a StringBuilder
// and returns a new String; all allocate and may collect.

/// The message form of `name`; the empty string for null.
String* formatMultiname(VmCore* core, const Multiname* name);
/// The writer's diagnostic form of `value` (strings in double quotes).
String* valueDescription(VmCore* core, ScriptValue value);

/// "*" for null. A class's type gives "class " and its instance type's
/// name; a name is prefixed by its namespace URI and "." when that URI is
/// not empty; "(null)" stands for a missing name or instance type.
String* formatTraitsName(VmCore* core, const Traits* traits);

/// The method's name and "()" ("?()" without a name); the empty string for
/// null. May format and cache the method's name.
String* formatMethodName(VmCore* core, const MethodInfo* method);

}  // namespace qz
