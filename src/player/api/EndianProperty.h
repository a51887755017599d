#pragma once
// The endian property of the script classes that read or write typed data
// over a stream of their own: its text, and the setter's check of the text
// given (a null one, or one that names no byte order, throws).
#include <cstdint>
#include <string>

#include "player/PlayerToplevel.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz {

inline String* endianPropertyText(MethodEnv* env, uint32_t endian) {
  return env->core()->internLatin1Chars(endian == kLittleEndian ? "littleEndian" : "bigEndian");
}

/// kBigEndian or kLittleEndian for "bigEndian" or "littleEndian".
inline uint32_t endianPropertyArgument(String* type, MethodEnv* env) {
  if (!type) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("endian")});
  Utf8StringCopy copy(type);
  const std::string text(copy.c_str(), size_t(copy.length()));
  if (text == "bigEndian") return kBigEndian;
  if (text != "littleEndian") {
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted,
                                     {env->core()->internLatin1Chars("type")});
  }
  return kLittleEndian;
}

}  // namespace qz
