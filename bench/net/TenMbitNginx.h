#pragma once
// The RTMP benchmarks' server: nginx playing a 20 s FLV that ffmpeg made,
// 1280x720 at a constant 10 Mbit/s with ADPCM sound (about 25 MB).

#include <cstdio>

#include "net/rtmp/RtmpPlayClient.h"

namespace qz::net::test_rtmp {

class TenMbitNginx : public NginxRtmp {
 public:
  TenMbitNginx()
      : NginxRtmp(
            "-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 20 "
            "-c:v flv -b:v 10M -minrate 10M -maxrate 10M -bufsize 10M -g 60 -c:a adpcm_swf -ar 44100",
            // A queue that holds the whole stream: with its default of 256 messages nginx drops some when unpaced.
            "chunk_size 4096; out_queue 4096;") {}
  /// Whether nginx runs; says why not on stderr.
  bool started() const {
    if (ready()) return true;
    std::fprintf(stderr, "nginx did not start: %s\n", log().c_str());
    return false;
  }
};

}  // namespace qz::net::test_rtmp
