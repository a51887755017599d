/*
 * Decodes H.263 pictures with a platform decoder while there is one, and otherwise with a software
 * handle that is tied to one picture size. decodeFrame tries the platform decoder and falls
 * through to decodeSoftware, which decodeMessage calls directly. decodeSoftware reads the size
 * from the picture header and has remakeHandle replace the handle when the size changes or no
 * handle exists. The handle and the hold on the shared dequantisation table are taken and given up
 * together, with tableHeld_ keeping the count balanced.
 */
#include "media/video/decode/H263VideoDecoder.h"

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

namespace {
// Deblocking from the node's character flags: 0 as the picture says, 1
// never, else always; -1 without a character.
int32_t deblockingMode(const DisplayNode* node) {
  const CharacterRecord* c = node ? node->character() : nullptr;
  if (!c) return -1;
  // The mode sits in bits 1 to 3: flags of 2 give 1, never, and flags of 4 give 2, always.
  const int32_t d = (c->definition.videoFlags >> 1) & 7;
  return d == 0 ? H263Decoder::kDeblockFollowHeader : d == 1 ? H263Decoder::kDeblockNever : H263Decoder::kDeblockAlways;
}
}  // namespace

H263VideoDecoder::H263VideoDecoder(DisplayNode* node, VideoDecoderPlayer* player) : VideoDecoderBase(player) {
  selectHardwareDecoder(node, 2);
  createdWithHardware_ = hardware_ != nullptr;
  if (!hardware_) listenToHeap();
  H263DequantTable::acquire();
  tableHeld_ = true;
  // This is just a starting size; the first picture of another size has the handle remade.
  handle_ = H263Decoder::create(320, 240);
  setColorMatrix(0, false);
}

H263VideoDecoder::~H263VideoDecoder() {
  // The listener is removed only while the heap it registered with is still the current one, so a
  // pointer to a replaced heap is not followed.
  if (listenedHeap_ && PageHeap::instance() == listenedHeap_) listenedHeap_->removeStatusListener(this);
  H263Decoder::destroy(handle_);
  if (tableHeld_) H263DequantTable::release();
}

void H263VideoDecoder::listenToHeap() {
  // Registers once at most, though both the constructor and a platform decoder's refusal lead
  // here.
  if (listenedHeap_) return;
  listenedHeap_ = PageHeap::instance();
  if (listenedHeap_) listenedHeap_->addStatusListener(this);
}

void H263VideoDecoder::memoryStatusChanged(MemoryStatus, MemoryStatus) {}

bool H263VideoDecoder::describe(std::string& out) const {
  if (VideoDecoderBase::describe(out)) return true;
  out = "Software,Sorenson,Sorenson,,";
  return true;
}

bool H263VideoDecoder::isKeyFrame(DisplayNode*, const uint8_t* data, int32_t length) {
  if (!handle_) return true;
  int32_t type = -1;
  // A header that cannot be parsed counts as no key frame.
  return H263Decoder::parseHeader(data, length, &type, nullptr, nullptr) == kH263Ok && type == kH263Intra;
}

int32_t H263VideoDecoder::decodeMessage(DisplayNode* node, const RtmpMessage& message, bool, bool) {
  const int32_t size = int32_t(message.dataSize());
  // Byte 0 carries the frame type in its high four bits, so 15 or less means type 0 and is
  // ignored. The picture header starts at byte 1.
  if (size < 2 || !message.payload() || message.payload()[0] <= 15) return 0;
  return decodeSoftware(node, message.payload() + 1, size - 1) ? 1 : 0;
}

bool H263VideoDecoder::decodeFrame(DisplayNode* node, const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return false;
  if (hardware_) {
    if (hardware_->decode(data, length, 3)) {
      notePicture();
      return true;
    }
    // Refused: the software decoder takes the stream from this frame on.
    releaseHardwareDecoder();
    listenToHeap();
  }
  return decodeSoftware(node, data, length);
}

bool H263VideoDecoder::remakeHandle(int32_t width, int32_t height) {
  H263Decoder::destroy(handle_);
  handle_ = nullptr;
  if (tableHeld_) H263DequantTable::release();
  // Cleared before the size check, so that a refused size leaves no hold for the destructor to
  // release twice.
  tableHeld_ = false;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  H263DequantTable::acquire();
  tableHeld_ = true;
  handle_ = H263Decoder::create(width, height);
  setColorMatrix(colorSpace(), fullRange());
  return handle_ != nullptr;
}

bool H263VideoDecoder::decodeSoftware(DisplayNode* node, const uint8_t* data, int32_t length) {
  int32_t width = 0, height = 0;
  // The size is read before any handle is touched, so a broken header leaves the decoder as it
  // was.
  if (H263Decoder::parseHeader(data, length, nullptr, &width, &height) != kH263Ok) return false;
  // After a picture too large to hold there is no handle: a smaller one
  // brings the output back.
  if (!handle_ && !remakeHandle(width, height)) return false;
  const int32_t deblocking = deblockingMode(node);
  // Used up to twice per picture. It sets the deblocking option each time because a remade handle
  // has not been given it yet; a mode of -1 leaves the option alone.
  auto decode = [&] {
    if (deblocking >= 0 && handle_->setOption({H263Decoder::kOptionDeblocking, deblocking}) != kH263Ok)
      return int32_t(kH263BadOption);
    return handle_->decode(data, length);
  };
  int32_t r = decode();
  // A new picture size: a handle of that size decodes the picture again.
  if (r == kH263SizeChanged) r = remakeHandle(width, height) ? decode() : int32_t(kH263CreateFailed);
  // A remade handle gets one try; if that fails too, the picture is given up and not noted.
  if (r != kH263Ok) return false;
  notePicture();
  return true;
}

}  // namespace qz::media
