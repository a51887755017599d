/*
 * Turns the bytes of a SWF into script loaded beside the code that called for it. The bytes are
 * first expanded to a plain image, the image is walked tag by tag to copy out its ABC blocks, and
 * the blocks are then loaded in file order into one script context. A malformed file is refused
 * before any block runs, whereas a block that throws while loading doesn't stop the ones after it.
 * The result counts the blocks that loaded, so zero covers both an unreadable file and one with
 * nothing to load.
 */
#include "services/extensions/ExtensionLibrary.h"

#include <cstdint>
#include <cstring>

#include "display/swf/SwfContent.h"
#include "display/swf/SwfReader.h"
#include "memory/base/ScreenRecord.h"
#include "net/loading/SwfBodyInflater.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/CallFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::extensions {

namespace {

constexpr size_t kSwfHeaderBytes = 8;

// The caller guarantees four bytes from `at`. Each goes through uint8_t so that a char of 0x80 or
// more isn't sign-extended over the others: 2C 01 00 00 gives 0x12C, or 300.
uint32_t readLe32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The file's uncompressed image: the header as it stands, then the body.
bool uncompressedImage(const std::string& bytes, std::string& image) {
  if (bytes.size() < kSwfHeaderBytes || bytes[1] != 'W' || bytes[2] != 'S') return false;
  const char kind = bytes[0];
  if (kind == 'F') {
    image = bytes;
    return true;
  }
  if (kind != 'C' && kind != 'Z') return false;
  // The header's length counts the whole uncompressed file, header included: 300 leaves 292 bytes
  // for the body. It is checked before the allocation, because the file alone dictates it.
  const uint32_t fileLength = readLe32(bytes, 4);
  if (fileLength <= kSwfHeaderBytes || fileLength > kMaxLibraryImageBytes) return false;
  image.assign(fileLength, '\0');
  // The copied header keeps its compressed signature; the tag walk starts after these eight bytes
  // and never looks at it.
  std::memcpy(image.data(), bytes.data(), kSwfHeaderBytes);
  auto* out = reinterpret_cast<uint8_t*>(image.data()) + kSwfHeaderBytes;
  const size_t space = fileLength - kSwfHeaderBytes;
  InflateStep step;
  if (kind == 'C') {
    SwfBodyInflater zlib(SwfBodyInflater::Kind::Zlib);
    step = zlib.inflateZlib(reinterpret_cast<const uint8_t*>(bytes.data()) + kSwfHeaderBytes,
                            bytes.size() - kSwfHeaderBytes, out, space);
  } else {
    // The compressed length and the five property bytes, then the stream.
    const size_t prefixEnd = kSwfHeaderBytes + SwfBodyInflater::kLzmaPrefixLength;
    if (bytes.size() < prefixEnd) return false;
    uint8_t prefix[SwfBodyInflater::kLzmaPrefixLength];
    std::memcpy(prefix, bytes.data() + kSwfHeaderBytes, sizeof prefix);
    SwfBodyInflater lzma(SwfBodyInflater::Kind::Lzma);
    lzma.setLzmaPrefix(prefix, uint32_t(space));
    step = lzma.inflateLzma(reinterpret_cast<const uint8_t*>(bytes.data()) + prefixEnd, bytes.size() - prefixEnd,
                            out, space);
  }
  // A body that ends short of the declared length is refused, or the zero fill would be read as
  // tags.
  return step.ok && step.produced == space;
}

}  // namespace

bool readLibraryBlocks(const std::string& bytes, std::vector<std::string>& blocks) {
  blocks.clear();
  std::string image;
  // The reader's positions are int32_t, so the image size must fit one.
  if (!uncompressedImage(bytes, image) || image.size() > size_t(INT32_MAX)) return false;
  const auto length = int32_t(image.size());
  SwfReader r;
  r.attach(reinterpret_cast<const uint8_t*>(image.data()), int32_t(kSwfHeaderBytes), length);
  SRECT frame;
  r.readRect(&frame);
  r.readU16();  // frame rate
  r.readU16();  // frame count
  if (r.hasError()) return false;
  std::vector<std::string> found;
  // Every frame's tags, up to the End tag (or the end of the image without one).
  while (r.position() < length) {
    const int32_t code = r.readTagHeader(length);
    if (code < 0 || r.hasError()) return false;
    if (code == 0) break;
    const int32_t tagEnd = r.end();
    if (code == tag::kDoAbc || code == tag::kDoAbc2) {
      if (code == tag::kDoAbc2) {
        r.readU32();  // flags
        r.skipString();
      }
      // The flags and name may have run past the tag; without this check the subtraction below
      // would go negative and become a huge size_t.
      if (r.hasError() || r.position() > tagEnd) return false;
      found.emplace_back(image.data() + r.position(), size_t(tagEnd - r.position()));
    }
    // Resuming at the tag's end skips the ABC data as well as tags of other kinds.
    r.setPosition(tagEnd);
  }
  // Handed over only after the whole walk succeeds, so a failure midway leaves `blocks` empty.
  blocks = std::move(found);
  return true;
}

int loadLibraryIntoCaller(Toplevel* toplevel, const std::string& bytes) {
  std::vector<std::string> blocks;
  if (!toplevel || !readLibraryBlocks(bytes, blocks)) return 0;
  PlayerVmCore* core = PlayerVmCore::of(toplevel->core());
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  // The calling movie code's context, else the toplevel's own.
  auto* context = dynamic_cast<MovieScriptContext*>(innermostScriptContext(core));
  if (!context || !context->domainEnvironment()) context = top->scriptContext();
  if (!core || !context || !context->domainEnvironment()) return 0;
  int loaded = 0;
  for (const std::string& block : blocks) {
    const auto* data = reinterpret_cast<const uint8_t*>(block.data());
    // Byte code has no compiled record: this system does not run it.
    if (!isAotStub(data, uint32_t(block.size()))) {
      if (Player* p = core->player(); p && p->isRootPlayer()) p->platform().uncompiledScript();
      continue;
    }
    guardScript(
        core, kTryFrameNative,
        [&] {
          CallFrame frame;
          frame.setCodeContext(context);
          frame.enter(core);
          core->loadAbc(data, uint32_t(block.size()), toplevel, context->domainEnvironment(), context,
                        core->apiVersion());
          frame.exit(core);
          // Reached only when loadAbc returns normally; a throw goes to the handler below and
          // leaves the block uncounted.
          ++loaded;
        },
        [&](ThrownValue* exception) { core->handleUncaughtExceptionInContext(exception, nullptr, toplevel); });
  }
  return loaded;
}

}  // namespace qz::extensions
