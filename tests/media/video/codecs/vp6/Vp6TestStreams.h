#pragma once
// The VP6 streams the test encoder makes for the decoder's tests, each with
// the pictures a decoder must deliver (checked against ffmpeg's vp6f and vp6a
// by Vp6TestEncoderTest.cpp). A decoder test walks them:
//
//   for (const qz::media::vp6test::Vp6StreamRecipe& r : qz::media::vp6test::vp6StreamRecipes()) {
//     qz::media::vp6test::Vp6TestStream s = qz::media::vp6test::makeStream(r);
//     // s.frames[i]: a frame as a SWF VideoFrame carries it (codec 5: alpha offset, colour, alpha);
//     // s.flv(): the FLV file; s.pictures[i] (and s.alpha[i]): what frame i decodes to.
//   }
//
// The recipes name what they exercise: key frames of every layout, inter
// frames in every mode with sub-pixel vectors and each filter, Huffman
// tokens, model updates, a resize, the size adjustment and alpha.

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/video/codecs/vp6/Vp6TestEncoder.h"

namespace qz::media::vp6test {

struct Vp6StreamRecipe {
  std::string name;
  int frames = 1;
  std::function<FrameOptions(int)> frame;  // options of frame i
  bool everyMode = false;                  // the inter frames code every macroblock mode
  int codec = 4;                           // 4, or 5 with alpha
  uint8_t adjustment = 0;                  // FLV size adjustment: width less the high nibble, height the low one
  std::function<std::pair<int, int>(int)> size;  // coded size of frame i; 64 × 48 when empty
  std::function<double(int)> time;               // the test picture's time at frame i; i when empty
};

struct Vp6TestStream {
  std::string name;
  int codec = 4;
  uint8_t adjustment = 0;
  std::vector<std::vector<uint8_t>> frames;  // as a SWF VideoFrame carries them
  std::vector<bool> keys;
  std::vector<Picture> pictures;             // decoded pictures, cropped by the adjustment
  std::vector<std::vector<uint8_t>> alpha;   // codec 5: decoded alpha planes (coded size)
  Coverage coverage;
  std::array<int, 10> modes{};               // macroblocks of the inter frames by mode

  /// The FLV video tags' payloads (adjustment byte first).
  std::vector<std::vector<uint8_t>> flvPayloads() const {
    std::vector<std::vector<uint8_t>> out;
    for (const std::vector<uint8_t>& f : frames) out.push_back(vp6Payload(f, adjustment));
    return out;
  }
  std::vector<uint8_t> flv() const { return flvFile(flvPayloads(), keys, codec); }
};

inline Vp6TestStream makeStream(const Vp6StreamRecipe& r) {
  Vp6TestStream s;
  s.name = r.name;
  s.codec = r.codec;
  s.adjustment = r.adjustment;
  Vp6AlphaTestEncoder alphaEnc;
  Vp6TestEncoder enc;
  for (int i = 0; i < r.frames; ++i) {
    FrameOptions o = r.frame(i);
    auto [w, h] = r.size ? r.size(i) : std::pair<int, int>(64, 48);
    const double t = r.time ? r.time(i) : double(i);
    const Vp6TestEncoder* e = &enc;
    if (r.codec == 5) {
      Vp6AlphaTestEncoder::Frame f = alphaEnc.encode(testPicture(w, h, t), testAlpha(w, h, t), o);
      s.frames.push_back(vp6AlphaFrame(f.colour, f.alpha));
      s.alpha.push_back(alphaEnc.alphaReconstruction());
      e = &alphaEnc.colourEncoder();
    } else {
      s.frames.push_back(enc.encode(testPicture(w, h, t), o));
    }
    s.keys.push_back(o.key);
    const Picture& p = e->reconstruction();
    s.pictures.push_back(p.cropped(p.width - (r.adjustment >> 4), p.height - (r.adjustment & 15)));
    if (!o.key)
      for (size_t m = 0; m < 10; ++m) s.modes[m] += e->modeCounts()[m];
    if (i == r.frames - 1) s.coverage = e->coverage();
  }
  return s;
}

inline FrameOptions vp6KeyFrame(int subVersion, int profile, int filterMode = 1) {
  FrameOptions o;
  o.quantiser = 40;
  o.subVersion = subVersion;
  o.profile = profile;
  o.filterMode = filterMode;
  o.maxVectorCode = 2;
  return o;
}
inline FrameOptions vp6InterFrame(int i, int quantiser = 40) {
  FrameOptions o;
  o.key = false;
  o.quantiser = quantiser;
  o.seed = uint32_t(i);
  return o;
}

/// A stream as an encoder for playback would make it, for timing a decoder: the picture's own motion coded
/// through the vector candidates, a few intra macroblocks, per-block filters, the edge filter, a key frame every
/// `keyEvery` frames.
inline Vp6StreamRecipe vp6NaturalRecipe(int width, int height, int frames, int keyEvery = 60) {
  Vp6StreamRecipe r;
  r.name = "natural" + std::to_string(width) + "x" + std::to_string(height);
  r.frames = frames;
  r.size = [width, height](int) { return std::pair<int, int>(width, height); };
  r.frame = [keyEvery](int i) {
    FrameOptions o = i % keyEvery == 0 ? vp6KeyFrame(6, 3, 2) : vp6InterFrame(i, 36);
    o.quantiser = 36;
    o.varianceThreshold = 8;
    o.maxVectorCode = 3;
    o.edgeFilter = 2;
    o.plan = [i](int row, int col) {
      MacroblockPlan p;
      p.mode = (row * 31 + col * 17 + i) % 23 == 0 ? 1 : -1;
      p.vector = MotionVector{-7, -2};  // the test picture's luma moves 1.7 pixels right and 0.6 down a frame
      return p;
    };
    return o;
  };
  return r;
}

inline std::vector<Vp6StreamRecipe> vp6StreamRecipes() {
  std::vector<Vp6StreamRecipe> out;
  // Key frames only: quantisers, sub-versions, both partition layouts, model updates, scan orders.
  struct KeyRow {
    const char* name;
    int quantiser, subVersion, profile;
    bool separated;
    int updateEvery;
    bool customScan;
  };
  static const KeyRow keyRows[] = {{"keyPlain", 20, 6, 3, false, 0, false},
                                   {"keyCoarse", 2, 6, 3, false, 0, false},
                                   {"keyFine", 60, 6, 3, false, 0, false},
                                   {"keySubVersion8", 30, 8, 3, false, 0, false},
                                   {"keySimple", 30, 6, 0, false, 0, false},
                                   {"keySeparated", 30, 7, 3, true, 0, false},
                                   {"keyUpdates", 25, 6, 3, false, 3, false},
                                   {"keyScan", 25, 8, 3, false, 0, true},
                                   {"keyScanSubVersion6", 45, 6, 3, false, 0, true},
                                   {"keyScanSubVersion6Outside", 45, 6, 3, false, 0, true}};
  for (const KeyRow& k : keyRows) {
    Vp6StreamRecipe r;
    r.name = k.name;
    r.frames = 3;
    r.frame = [k](int i) {
      FrameOptions o;
      o.quantiser = (k.quantiser + 7 * i) % 64;
      o.subVersion = k.subVersion;
      o.profile = k.profile;
      o.separated = k.separated;
      o.modelUpdateEvery = k.updateEvery;
      o.customScan = k.customScan;
      const std::string name = k.name;
      // Zigzag index 3 ahead of 1 and 2, 10 ahead of 4 … 9: blocks whose selector is their last coefficient's index.
      if (name.rfind("keyScanSubVersion6", 0) == 0)
        o.bands = {{1, 1}, {2, 1}, {3, 0}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 1}};
      // Keep the coefficients such a selector's reduced transform leaves out: ffmpeg bounds the reduced transform
      // to the top-left 4 × 4 coefficients and drops the rest with the block.
      o.dropOutsideForm = name != "keyScanSubVersion6Outside";
      return o;
    };
    out.push_back(r);
  }

  auto inter = [&](const char* name, int frames, std::function<FrameOptions(int)> f, bool everyMode = true) {
    Vp6StreamRecipe r;
    r.name = name;
    r.frames = frames;
    r.frame = std::move(f);
    r.everyMode = everyMode;
    out.push_back(r);
  };
  inter("bicubic", 6, [](int i) { return i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i); });
  inter("bilinear", 6, [](int i) { return i == 0 ? vp6KeyFrame(6, 3, 0) : vp6InterFrame(i); });
  inter("edgeFilter", 6, [](int i) {
    if (i == 0) return vp6KeyFrame(6, 3, 1);
    FrameOptions o = vp6InterFrame(i, 20 + 8 * i);
    o.edgeFilter = 2 + (i & 1);
    return o;
  });
  inter("huffman", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
    o.huffman = true;
    o.separated = true;
    return o;
  });
  // Every sub-version below 6: a key frame of sub-version 0 (ffmpeg refuses inter frames after it), then a key
  // frame and two inter frames of each of 1 … 5.
  inter(
      "subVersions0to5", 16,
      [](int i) {
        if (i == 0) return vp6KeyFrame(0, 3, 2);
        int k = i - 1;
        FrameOptions o = k % 3 == 0 ? vp6KeyFrame(1 + k / 3, 3, 2) : vp6InterFrame(i);
        o.varianceThreshold = 2;
        o.edgeFilter = k % 3 == 2 ? 2 : 0;
        return o;
      },
      false);
  inter("huffmanSubVersion8", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(8, 3, 1) : vp6InterFrame(i, 10 + 10 * i);
    o.huffman = true;
    o.separated = true;
    o.customScan = i % 2 == 0;
    o.modelUpdateEvery = 4;
    o.filterSelection = 3 * i;
    return o;
  });
  // A still picture: inter frames of empty blocks, carried by long zero-run counters.
  {
    Vp6StreamRecipe r;
    r.name = "huffmanStill";
    r.frames = 4;
    r.time = [](int i) { return i < 2 ? 0.0 : 0.25; };
    r.frame = [](int i) {
      FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i, 12);
      o.huffman = true;
      o.separated = true;
      o.plan = [](int row, int col) {
        MacroblockPlan p;
        p.mode = (row + col) % 5 == 4 ? 3 : 0;
        return p;
      };
      return o;
    };
    out.push_back(r);
  }
  inter("separated", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(7, 3, 1) : vp6InterFrame(i);
    o.separated = true;
    return o;
  });
  inter("golden", 7, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
    o.goldenRefresh = i == 3;
    return o;
  });
  inter("simple", 6, [](int i) { return i == 0 ? vp6KeyFrame(6, 0, 1) : vp6InterFrame(i); });
  inter("huffmanSimple", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 0, 1) : vp6InterFrame(i);
    o.huffman = true;
    return o;
  });
  inter("perBlockFilter", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 2) : vp6InterFrame(i);
    o.varianceThreshold = 3;
    o.maxVectorCode = 3;
    o.edgeFilter = i % 3 == 2 ? 2 : 0;
    return o;
  });
  // Vector-length code 0 still limits the bicubic filter to vectors of up to 2 quarter pixels.
  inter(
      "vectorLengthCode0", 4,
      [](int i) {
        FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 2) : vp6InterFrame(i + 3);
        o.varianceThreshold = 0;
        o.maxVectorCode = 0;
        o.plan = [i](int row, int col) {
          MacroblockPlan p;
          p.mode = 2;
          p.vector = MotionVector{(row + col + i) % 7 - 3, (row * 2 + col) % 5 - 2};
          return p;
        };
        return o;
      },
      false);
  // Blocks predicted from up to 90 pixels beyond the picture's sides, past the 48 of the reference borders (the
  // vector limits allow that far); ffmpeg carries the picture's edge on.
  inter(
      "farVectors", 4,
      [](int i) {
        FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
        o.horizontalReach = 90;
        o.edgeFilter = i == 2 ? 2 : 0;
        o.plan = [i](int row, int col) {
          MacroblockPlan p;
          p.mode = col == 0 || col == 3 ? 2 : (row + col + i) % 10;
          p.vector = MotionVector{col < 2 ? -360 + 8 * row + i : 300 - 8 * row - i, 2 * row - i};
          return p;
        };
        return o;
      },
      false);
  // Vectors past the limits of the bordered macroblock grid (a block 100 pixels left of the picture): ffmpeg
  // predicts from the picture's edge carried on and decodes the rest of the frame.
  inter(
      "pastVectorLimits", 3,
      [](int i) {
        FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
        o.horizontalReach = 110;
        o.pastVectorLimits = true;
        o.plan = [i](int row, int col) {
          MacroblockPlan p;
          // The block above leads with -255, the most a delta reaches; this one adds to it.
          p.mode = col == 0 && row < 2 ? 2 : (row + col + i) % 10;
          p.vector = MotionVector{row == 0 ? -255 : -400 - 4 * i, 0};
          return p;
        };
        return o;
      },
      false);
  // A key frame's scaling mode is read and ignored. The four size bytes before it are plain bytes, not boolean
  // coded: the boolean decoder starts after them, so the fields after a non-zero scaling mode read right only so.
  inter(
      "scalingMode", 4,
      [](int i) {
        FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
        o.scalingMode = 3;
        return o;
      },
      false);
  inter("subVersion8", 7, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(8, 3, 1) : vp6InterFrame(i);
    o.filterSelection = (5 * i) % 16;
    o.sendFilter = i % 2 == 1;
    o.filterMode = i % 3;
    o.varianceThreshold = 20 * (i % 2);
    o.maxVectorCode = 1 + i % 7;
    o.edgeFilter = i % 4 == 3 ? 3 : 0;
    return o;
  });
  // Mode statistics deltas past 0 or 255, which wrap around.
  inter("modeStatsOverflow", 5, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
    o.modeUpdate = 2;
    o.overflowModeStats = i == 1 || i == 3;
    return o;
  }, false);
  inter("modelUpdates", 6, [](int i) {
    FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
    o.modeUpdate = i % 4;
    o.vectorUpdate = i > 1;
    o.modelUpdateEvery = 5;
    return o;
  });

  out.push_back(vp6NaturalRecipe(320, 240, 8, 5));

  // A key frame of a new size in the middle of a stream resizes the frame store; inter frames follow at that size.
  {
    Vp6StreamRecipe r;
    r.name = "resize";
    r.frames = 12;
    r.frame = [](int i) { return i % 4 == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i); };
    r.size = [](int i) {
      static const std::pair<int, int> sizes[3] = {{64, 48}, {96, 64}, {48, 32}};
      return sizes[i / 4];
    };
    out.push_back(r);
  }
  // The adjustment byte crops the coded picture on the right and at the bottom.
  {
    Vp6StreamRecipe r;
    r.name = "adjustment";
    r.frames = 4;
    r.frame = [](int i) { return i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i); };
    r.adjustment = 0x53;
    r.size = [](int) { return std::pair<int, int>(80, 48); };
    out.push_back(r);
  }
  // Codec 5: the colour and the alpha stream, with Huffman frames and the edge filter among them.
  {
    Vp6StreamRecipe r;
    r.name = "alpha";
    r.frames = 6;
    r.codec = 5;
    r.frame = [](int i) {
      FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
      o.huffman = i == 0 || i == 4;
      o.separated = o.huffman;
      o.edgeFilter = i == 3 ? 2 : 0;
      o.goldenRefresh = i == 2;
      return o;
    };
    out.push_back(r);
  }
  return out;
}

}  // namespace qz::media::vp6test
