#pragma once
// The property records of a script shared object's file: the encoding word
// and, per dynamic property of its `data` object whose value is not a
// function (in enumeration order), the name, the value and one state byte.
// In AMF3 the names are AMF3 strings and the string, object and traits
// reference tables span all records of the file.

#include <cstddef>
#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class TaggedBlockBuffer;
struct SharedObjectFileFrame;

/// Object encoding of the records this layer writes and reads.
inline constexpr uint32_t kSharedObjectAmf3Encoding = 3;

/// Writes the encoding word and the records of `data` in that encoding
/// (3: AMF3; 0: AMF0, names as a 16-bit length and UTF-8), every state
/// byte 0. Answers whether a property was written. May run script
/// (getters, writeExternal); a script error passes to the caller.
bool writeScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, TaggedBlockBuffer& buffer,
                                    uint32_t encoding = kSharedObjectAmf3Encoding);

/// Reads the records of a framed file into a new plain Object: AMF3 when
/// the encoding word is above 2, else AMF0 (an object-end marker in place
/// of a value ends them). Null when the records are damaged (a value or
/// name that runs past the block, a bad reference or marker, a script
/// error while reading): the caller keeps its data as it was.
ScriptObject* readScriptSharedObjectRecords(Toplevel* toplevel, const uint8_t* image, size_t length,
                                            const SharedObjectFileFrame& frame);

}  // namespace qz
