// Data-stream hooks of the player (see PlayerDataIO.h).
#include "player/PlayerDataIO.h"

#include <mutex>
#include <string>
#include <vector>

#include "player/PlayerAmf0.h"
#include "player/PlayerCharsets.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

constexpr int32_t kBinaryDataCharacter = 13;

int32_t codePageOf(Toplevel*, String* charSet) {
  if (!charSet) return 0;
  Utf16StringCopy name(charSet);
  return charsetIndexOf(name.units(), size_t(charSet->length()));
}

String* readCodePage(Toplevel* toplevel, DataReader& source, uint32_t count, int32_t codePage) {
  // Two-byte sets read whole units only.
  if (isSixteenBitCharset(codePage)) count &= ~1u;
  // For a two-byte set an odd count loses its last byte: a count of 5 becomes 4, and the fifth
  // byte stays unread in the source. A count of 0 skips the read and yields the empty string
  // below.
  std::vector<uint8_t> bytes(count);
  if (count) source.read(bytes.data(), count);
  std::u16string text = decodeCharset(codePage, bytes.data(), bytes.size());
  VmCore* core = toplevel->core();
  if (text.empty()) return core->emptyString();
  return core->makeStringFrom16Bit(text.data(), static_cast<int32_t>(text.size()));
}

// A null or empty text writes nothing at all, not even a terminator or a length. The caller gets
// no sign of the UTF-16 fallback below, which is used when encodeCharset reports false for the
// chosen page.
void writeCodePage(Toplevel*, DataWriter& sink, String* text, int32_t codePage) {
  if (!text || text->length() == 0) return;
  Utf16StringCopy units(text);
  size_t n = size_t(text->length());
  std::string bytes;
  if (!encodeCharset(codePage, units.units(), n, bytes)) {
    // Text the page cannot hold goes out as its UTF-16 units.
    encodeCharset(1200, units.units(), n, bytes);
  }
  if (!bytes.empty()) sink.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Encodings below 3 are AMF0 in the player; the plain VM's toplevels keep
// refusing them.
ScriptValue readObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataReader& source) {
  // The hooks serve the whole process, so a toplevel that is not the player's can arrive here; the
  // cast tells the two apart. Encoding 3 and above takes the AMF3 path for both.
  if (encoding < 3 && dynamic_cast<PlayerToplevel*>(toplevel)) return readAmf0Value(toplevel, source);
  return amf3ReadObjectWithEncoding(toplevel, encoding, source);
}

// Makes the same choice as readObjectWithEncoding, so that what is written under one encoding is
// read back by the matching format. Change the two conditions together.
void writeObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataWriter& sink, ScriptValue value) {
  if (encoding < 3 && dynamic_cast<PlayerToplevel*>(toplevel)) return writeAmf0Value(toplevel, sink, value);
  amf3WriteObjectWithEncoding(toplevel, encoding, sink, value);
}

// Fills a ByteArray whose class is linked to a binary-data character, found through the array's
// traits. If the toplevel is not the player's, no domain movie is live, no such character exists
// or its data is empty, the array is left untouched.
void bindEmbeddedAsset(Toplevel* toplevel, ByteArrayObject* array) {
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  if (!top || !top->hasLiveDomainMovie()) return;
  ScriptCharacter* character = top->findSymbolCharacter(array->traits(), kBinaryDataCharacter);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (!character || !character->binaryData(data, length) || length == 0) return;
  ByteArrayCore& core = array->core();
  core.write(data, length);
  // Rewinds the array so that the first read starts at the asset's first byte.
  core.setPosition(0);
}

}  // namespace

void installPlayerDataIOServices() {
  static std::mutex lock;
  // Static storage keeps the address passed to setDataIOServices valid after this function
  // returns.
  static DataIOServices services;
  std::lock_guard<std::mutex> hold(lock);
  const DataIOServices& current = dataIOServices();
  // Finding codePageOf of this file in the current table marks an earlier install, so a repeated
  // call changes nothing. The lock keeps two threads from both getting past this test and filling
  // the table at once.
  if (current.codePageOf == &codePageOf) return;
  // The copy comes first so that entries not assigned below keep the functions already installed.
  services = current;
  services.codePageOf = &codePageOf;
  services.readCodePage = &readCodePage;
  services.writeCodePage = &writeCodePage;
  services.bindEmbeddedAsset = &bindEmbeddedAsset;
  services.readObjectWithEncoding = &readObjectWithEncoding;
  services.writeObjectWithEncoding = &writeObjectWithEncoding;
  setDataIOServices(&services);
}

}  // namespace qz
