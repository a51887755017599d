/*
 * Renders bytecode instructions, names, types and values as text. The instruction printer decodes
 * the operands once, then picks a layout by opcode, checking each pool index before asking the
 * pool for the entry. The formatters below work separately: each one fills its own StringBuilder
 * and returns the finished string.
 */
#include "vm/runtime/Diagnostics.h"

#include "vm/core/Opcodes.h"
#include "vm/core/VmCore.h"
#include "vm/core/String.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

// Adds in 64 bits so that a bad backward branch shows as a negative target and does not wrap: base
// 4 with delta -10 gives -6.
int64_t targetOf(uint32_t base, int32_t delta) { return static_cast<int64_t>(base) + delta; }

// Expects `cursor` just past the default offset and the case count, where the table of 3-byte
// targets begins.
void printLookupSwitch(TextWriter& w, const uint8_t* cursor, const uint8_t* codeEnd, uint32_t offset,
                       const InstructionOperands& ops) {
  w.write(" default:").writeInt64(targetOf(offset, ops.branchOffset));
  // The printed number is the highest case index, not the number of targets: maxcase 2 is followed
  // by three of them.
  const uint32_t caseCount = ops.operand2 & 0x3FFFFFF;
  w.write(" maxcase:").writeUint32(caseCount);
  // caseCount + 1 targets follow; malformed code may stop short of them.
  for (uint64_t i = 0; i <= caseCount; ++i) {
    // Checked for each target, so a table that is cut short still prints its complete entries
    // before " invalid".
    if (codeEnd - cursor < 3) {
      w.write(" invalid");
      return;
    }
    w.writeChar(' ').writeInt64(targetOf(offset, readSigned24(cursor)));
    cursor += 3;
  }
}

}  // namespace

TextWriter& printMultinameAt(TextWriter& w, uint32_t index, const PoolPrintView& pool) {
  if (index != 0 && index < pool.multinameCount()) {
    pool.writeMultiname(w, index);
    return w;
  }
  return w.write("invalid multiname index ").writeUint32(index);
}

void printInstruction(TextWriter& w, const uint8_t* pc, const uint8_t* codeEnd, uint8_t opcode, uint32_t offset,
                      const PoolPrintView& pool) {
  const OpcodeInfo& info = opcodeInfo(opcode);
  w.write(info.name);
  const uint8_t* cursor = pc;
  InstructionOperands ops;
  // Moves `cursor` past the decoded operands while `pc` stays on the opcode, which is what makes
  // the length below computable.
  if (!readInstruction(cursor, codeEnd, &ops)) {
    // NOTE: a cut-off instruction would otherwise read past the code.
    w.write(" invalid");
    return;
  }
  const uint32_t length = static_cast<uint32_t>(cursor - pc);
  const uint32_t index = ops.operand1;
  switch (opcode) {
    // 1. Instructions naming a property or type.
    case OP_getsuper: case OP_setsuper: case OP_findpropstrict: case OP_findproperty: case OP_finddef:
    case OP_setproperty: case OP_getproperty: case OP_initproperty: case OP_deleteproperty: case OP_coerce:
    case OP_astype: case OP_istype:
      w.writeChar(' ');
      printMultinameAt(w, index, pool);
      return;
    // 2. Branches: the target is relative to the next instruction.
    case OP_ifnlt: case OP_ifnle: case OP_ifngt: case OP_ifnge: case OP_jump: case OP_iftrue: case OP_iffalse:
    case OP_ifeq: case OP_ifne: case OP_iflt: case OP_ifle: case OP_ifgt: case OP_ifge: case OP_ifstricteq:
    case OP_ifstrictne:
      // A 4-byte jump at offset 10 with a branch offset of 6 prints 20, that is 10 + 4 + 6.
      w.writeChar(' ').writeInt64(targetOf(offset + length, ops.branchOffset));
      return;
    // 3. lookupswitch: targets are relative to the instruction itself.
    case OP_lookupswitch:
      printLookupSwitch(w, cursor, codeEnd, offset, ops);
      return;
    // 4. Numeric constants.
    case OP_pushint:
      // Entry 0 of a constant table holds no constant, so the index is checked at both ends before
      // the pool is asked. The other constant cases follow the same rule.
      if (index == 0 || index >= pool.intCount()) {
        w.write(" invalid index=").writeUint32(index);
      } else {
        w.writeChar(' ').writeInt32(pool.intAt(index));
      }
      return;
    case OP_pushuint:
      if (index == 0 || index >= pool.uintCount()) {
        w.write(" invalid index=").writeUint32(index);
      } else {
        w.writeChar(' ').writeUint32(pool.uintAt(index));
      }
      return;
    case OP_pushdouble:
      if (index == 0 || index >= pool.doubleCount()) {
        w.write(" invalid_index=").writeUint32(index);
      } else {
        w.writeChar(' ').writeDouble(pool.doubleAt(index));
      }
      return;
    case OP_pushfloat:
      if (index == 0 || index >= pool.floatCount()) {
        w.write(" invalid_index=").writeUint32(index);
      } else {
        w.writeChar(' ').writeDouble(static_cast<double>(pool.floatAt(index)));
      }
      return;
    // 5. pushbyte: the byte is signed.
    case OP_pushbyte:
      // Narrowing to 8 bits first brings back the sign: an operand of 0xFF prints -1, and 0x7F
      // prints 127.
      w.writeChar(' ').writeInt32(static_cast<int8_t>(static_cast<uint8_t>(index)));
      return;
    // 6. String constants in double quotes.
    case OP_pushstring: case OP_debugfile:
      if (index == 0 || index >= pool.stringCount()) {
        w.write(" invalid string index=").writeUint32(index);
      } else {
        w.write(" \"").write(pool.stringAt(index)).writeChar('"');
      }
      return;
    // 7. pushnamespace: the URI.
    case OP_pushnamespace:
      if (index == 0 || index >= pool.namespaceCount()) {
        w.write(" invalid index=").writeUint32(index);
      } else {
        w.writeChar(' ').write(pool.namespaceAt(index));
      }
      return;
    // 8. Methods by index.
    case OP_newfunction: case OP_callstatic: {
      // Unlike the constant tables, methods have no reserved entry, so index 0 is valid here.
      const bool valid = index < pool.methodCount();
      if (!valid) w.write(" invalid");
      // The index and argument count are printed even when the index is invalid, so the line still
      // shows what the code holds.
      w.write(" method_id=").writeUint32(index);
      if (opcode == OP_callstatic) w.write(" argc=").writeUint32(ops.operand2);
      if (valid) {
        w.writeChar(' ');
        // writeMethodName writes nothing when it returns false, so "null" fills the gap after the
        // space.
        if (!pool.writeMethodName(w, index)) w.write("null");
      }
      return;
    }
    // 9. Calls by name: the name, then the argument count.
    case OP_callsuper: case OP_callproperty: case OP_callproplex: case OP_callsupervoid: case OP_callpropvoid:
      w.writeChar(' ');
      printMultinameAt(w, index, pool);
      w.writeChar(' ').writeUint32(ops.operand2);
      return;
    // 10. newclass: the class when the index is valid.
    case OP_newclass:
      // An index out of range adds nothing, leaving the bare instruction name.
      if (index < pool.classCount()) {
        w.writeChar(' ');
        pool.writeClass(w, index);
      }
      return;
    // 11. Everything else: the raw operands.
    default:
      // Instructions with other operand counts print just their name.
      if (info.operandCount == 1) {
        w.writeChar(' ').writeUint32(index);
      } else if (info.operandCount == 2) {
        w.writeChar(' ').writeUint32(index).writeChar(' ').writeUint32(ops.operand2);
      }
      return;
  }
}

String* formatMultiname(VmCore* core, const Multiname* name) {
  if (!name) return core->emptyString();
  StringBuilder sb(core);
  name->print(sb, MultinameForm::Message);
  return sb.toString();
}

String* formatTraitsName(VmCore* core, const Traits* traits) {
  if (!traits) return core->charString('*');
  StringBuilder sb(core);
  // A class's type extends Class; it is named after its instance type.
  // NOTE: the base is recognised by its builtin type number, which only the
  // core's Class instance type carries.
  if (traits->base() && traits->base()->builtinType() == BuiltinType::Class) {
    sb.write("class ");
    // From here on `traits` is the instance type, which may be null, hence the second test below.
    traits = traits->instanceTraits();
  }
  if (traits) {
    const Namespace* ns = traits->ns();
    // A namespace URI "a.b" and a name "C" give "a.b.C"; with an empty or missing URI the name
    // stands alone.
    if (ns && ns->uri() && !ns->uri()->isEmpty()) sb.write(ns->uri()).writeChar('.');
    sb.write(traits->name());  // "(null)" without a name
  } else {
    sb.write("(null)");
  }
  return sb.toString();
}

String* formatMethodName(VmCore* core, const MethodInfo* method) {
  if (!method) return core->emptyString();
  StringBuilder sb(core);
  // printName is called through a non-const pointer because it may store the name it formats.
  const_cast<MethodInfo*>(method)->printName(sb);
  return sb.toString();
}

String* valueDescription(VmCore* core, ScriptValue value) {
  StringBuilder sb(core);
  sb.writeValue(value);
  return sb.toString();
}

}  // namespace qz
