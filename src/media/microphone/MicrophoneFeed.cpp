/*
 * Hands finished microphone packets first to the loopback decoders as copies, then to the streams,
 * shifting each stamp to the stream's own clock; the last stream takes ownership, so ready may
 * hold null pointers afterwards.
 */
#include "media/microphone/MicrophoneFeed.h"

#include <algorithm>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamCore.h"

namespace qz::media {

void feedMicrophonePackets(std::vector<std::unique_ptr<RtmpMessage>>& ready, std::vector<MicrophoneLoopback>& loopbacks,
                           const SoundTransformRecord& transform, std::vector<MicrophoneStreamFeed>& streams) {
  for (const std::unique_ptr<RtmpMessage>& m : ready) {
    if (m->dataSize() == 0) continue;
    for (MicrophoneLoopback& l : loopbacks) {
      StreamAudioTag tag;
      tag.timestamp = m->timestamp();
      tag.payload.assign(m->payload(), m->payload() + m->dataSize());
      (void)l.decoder->pushTag(tag, &transform);
    }
  }
  if (streams.empty()) return;
  for (std::unique_ptr<RtmpMessage>& m : ready) {
    for (size_t i = 0; i < streams.size(); ++i) {
      MicrophoneStreamFeed& s = streams[i];
      if (!s.core->readyForMedia()) continue;
      if (!s.started) {
        s.started = true;
        // The first packet fixes the offset: a stream clock of 5000 and a stamp of 1200 give 3800,
        // so a packet at 1232 goes out at 5032.
        s.offset = int64_t(s.core->peerClockTime()) - int64_t(m->timestamp());
      }
      // Audio rides on channel 0; the last stream takes the message itself.
      std::unique_ptr<RtmpMessage> out = i + 1 == streams.size() ? std::move(m) : m->clone();
      // A negative sum is held at 0, since the stamp is unsigned.
      out->setTimestamp(uint32_t(std::max<int64_t>(0, int64_t(out->timestamp()) + s.offset)));
      s.core->sendStreamMessage(std::move(out), 0, true);
    }
  }
}

}  // namespace qz::media
