/*
 * Chooses the decoder class for a timeline's video character by its codec number and installs that
 * choice as the hook that creates timeline decoders. The same install step supplies the factory
 * for hardware decoders.
 */
#include "display/swf/CharacterRecord.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "media/video/decode/PlatformVideoDecoder.h"
#include "media/video/decode/ScreenVideoNodeDecoder.h"
#include "media/video/decode/Vp6VideoDecoder.h"

namespace qz::media {

VideoDecoder* VideoDecoderBase::createForCharacter(DisplayNode* node, const CharacterRecord* character) {
  if (!character || character->kind != CharacterKind::Video) return nullptr;
  VideoDecoderBase* decoder = nullptr;
  // Codecs 4 and 5 share one class, as do 3 and 6; the screen decoder is also given the number,
  // because its packet layout and frame byte depend on it.
  switch (character->definition.videoCodec) {
    case 2:
      decoder = new H263VideoDecoder(node);
      break;
    case 3:
    case 6:
      decoder = new ScreenVideoNodeDecoder(character->definition.videoCodec);
      break;
    case 4:
    case 5:
      decoder = new Vp6VideoDecoder(node);
      break;
    default:
      // H.264 is not carried by timelines.
      return nullptr;
  }
  // Taken on the caller's behalf, so the decoder is returned already referenced.
  decoder->addRef();
  return decoder;
}

void installTimelineVideoDecoders() {
  TimelineVideoHooks hooks;
  hooks.create = [](DisplayNode* node, const CharacterRecord* character) -> TimelineVideoDecoder* {
    return VideoDecoderBase::createForCharacter(node, character);
  };
  setTimelineVideoHooks(hooks);
  // The platform's hardware decoders, unless another factory was installed first.
  if (!hardwareVideoDecoderFactory()) setHardwareVideoDecoderFactory(&PlatformVideoDecoder::create);
}

}  // namespace qz::media
