// The variable-length codes of the macroblock layer. The code tables are not
// in this build yet, so every symbol is refused as unsupported; the band
// drivers around them are complete and take the tables as they come.

#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrMacroblock.h"
#include "image/jpegxr/JxrStream.h"

namespace qz {

int32_t JxrSymbolCodes::decodeAbsLevel(JxrBitReader&, JxrAdaptiveState&, int, int, int32_t* level) {
  *level = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeRun(JxrBitReader&, int32_t, int32_t* run) {
  *run = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeBlockRunLevel(JxrBitReader&, JxrAdaptiveState&, int, int, int32_t, JxrDecodedRunLevel*,
                                            int32_t* count) {
  *count = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeDcYuv(JxrBitReader&, JxrAdaptiveState&, uint32_t* mask) {
  *mask = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeLowpassPattern(JxrBitReader&, JxrAdaptiveState&, uint32_t, uint32_t* pattern) {
  *pattern = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeHighpassPattern(JxrBitReader&, JxrAdaptiveState&, uint32_t, uint32_t,
                                              uint32_t differences[16]) {
  for (int i = 0; i < 16; ++i) differences[i] = 0;
  return kJxrMalformed;
}

}  // namespace qz
