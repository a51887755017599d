/*
 * Decodes ABC trait data with a single cursor and a sticky ok_ flag. After the first failed read
 * every later read yields 0, so a caller can decode a whole record and test ok() once.
 */
#include "vm/object/internal/TraitsRecordReader.h"

#include "vm/core/AbcVarint.h"

namespace qz {

uint32_t TraitsRecordReader::readU30() {
  uint32_t result = 0;
  if (!ok_ || !readAbcVarint(pos_, end_, &result)) {
    ok_ = false;
    return 0;
  }
  return result & 0x3FFFFFFF;
}

uint8_t TraitsRecordReader::readByte() {
  if (!ok_ || pos_ >= end_) {
    ok_ = false;
    return 0;
  }
  return *pos_++;
}

TraitRecord TraitsRecordReader::readTraitRecord() {
  TraitRecord r;
  r.nameIndex = readU30();
  r.kindByte = readByte();
  switch (r.kind()) {
    case TraitRecordKind::Slot:
    case TraitRecordKind::Const:
      r.slotId = readU30();
      r.typeIndex = readU30();
      r.valueIndex = readU30();
      // The kind byte is present only with a nonzero value index; reading it regardless would
      // shift all later fields by one byte.
      if (r.valueIndex != 0) r.valueKind = readByte();
      break;
    case TraitRecordKind::Method:
    case TraitRecordKind::Getter:
    case TraitRecordKind::Setter:
      (void)readU30();  // the dispatch id written by the compiler is not used
      r.methodIndex = readU30();
      break;
    case TraitRecordKind::Class:
      r.slotId = readU30();
      r.classIndex = readU30();
      break;
    default:
      // The parser rejects other kinds; here they end the list.
      ok_ = false;
      return r;
  }
  r.metadata = pos_;
  if (r.hasAttr(kTraitAttrMetadata)) {
    uint32_t count = readU30();
    // Testing ok_ stops a corrupt count, say 0x3FFFFFFF, at the first failed read instead of
    // spinning through it.
    for (uint32_t i = 0; i < count && ok_; ++i) (void)readU30();
  }
  return r;
}

void TraitsRecordReader::skipInstanceHeader(void (*onInterface)(void* ctx, uint32_t nameIndex), void* ctx) {
  (void)readU30();  // name
  (void)readU30();  // base name
  uint8_t flags = readByte();
  if (flags & 0x08) (void)readU30();  // protected namespace
  uint32_t count = readU30();
  for (uint32_t i = 0; i < count && ok_; ++i) {
    uint32_t index = readU30();
    // A name index that failed to read is not reported.
    if (ok_ && onInterface) onInterface(ctx, index);
  }
  (void)readU30();  // initialiser
}

}  // namespace qz
