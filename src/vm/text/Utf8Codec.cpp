/*
 * Converts whole buffers between UTF-16 and UTF-8, and single code points to and from one UTF-8
 * sequence. The two buffer converters send their output through a local `put`, which checks the
 * room and advances the count, so a counting pass and a writing pass give the same number.
 * `surveyUtf8` repeats the decoder's classification without producing units, so a change to one
 * has to be made in the other. The single-sequence pair at the end stands apart and also handles
 * five- and six-byte forms. No state is kept between calls.
 */
#include "vm/text/Utf8Codec.h"

namespace qz {

namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int32_t encodeUtf16AsUtf8(const char16_t* units, size_t count, uint8_t* out, size_t capacity) {
  size_t written = 0;
  auto put = [&](const uint8_t* seq, size_t n) -> bool {
    if (out) {
      // `written` never passes `capacity` here, so the subtraction cannot wrap. Sequences stored
      // before a failure stay in `out`.
      if (capacity - written < n) return false;
      for (size_t i = 0; i < n; ++i) out[written + i] = seq[i];
    }
    written += n;
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    uint8_t seq[4];
    size_t n;
    if (u < 0x80) {
      seq[0] = static_cast<uint8_t>(u);
      n = 1;
    } else if (u < 0x800) {
      seq[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
      seq[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      n = 2;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600, written as F0 9F 98 80.
      uint32_t c = (u - 0xD800) * 0x400 + (units[i + 1] - 0xDC00) + 0x10000;
      seq[0] = static_cast<uint8_t>(0xF0 | ((c >> 18) & 7));
      seq[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      seq[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      seq[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 4;
      // The low half is used up too; without this step the next round would see it as unpaired.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only the unpaired unit is replaced; the unit after it is read on its own in the next
      // round.
      seq[0] = 0xEF;
      seq[1] = 0xBF;
      seq[2] = 0xBD;
      n = 3;
    } else {
      seq[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
      seq[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      seq[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      n = 3;
    }
    if (!put(seq, n)) return kUtf8Failure;
  }
  return static_cast<int32_t>(written);
}

int32_t decodeUtf8ToUtf16(const uint8_t* bytes, size_t length, char16_t* out, size_t capacity,
                          Utf8Strictness strictness) {
  const bool strict = strictness == Utf8Strictness::Strict;
  size_t written = 0;
  size_t i = 0;
  auto put = [&](uint32_t unit) -> bool {
    if (out) {
      if (written >= capacity) return false;
      out[written] = static_cast<char16_t>(unit);
    }
    ++written;
    return true;
  };
  while (i < length) {
    const uint8_t b = bytes[i];
    const size_t left = length - i;
    uint32_t v = 0;
    size_t used = 0;  // 0: invalid sequence
    switch (b >> 4) {
      case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        v = b;
        used = 1;
        break;
      case 0xC: case 0xD:
        if (left >= 2 && isContinuation(bytes[i + 1])) {
          v = ((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
          // Overlong forms stay invalid: C1 81 would give 0x41, which is below 0x80.
          if (v >= 0x80) used = 2;
        }
        break;
      case 0xE:
        if (left >= 3 && isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2])) {
          v = ((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
          if (v >= 0x800) used = 3;
        }
        break;
      case 0xF:
        // Strict mode stops here at a truncated sequence or a lead of 0xF8 and up; lenient mode
        // goes on to the test below.
        if (strict && (left < 4 || b >= 0xF8)) return kUtf8Failure;
        if (left >= 4 && isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2]) &&
            isContinuation(bytes[i + 3])) {
          v = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
              (bytes[i + 3] & 0x3Fu);
          if (v >= 0x10000) used = 4;
        }
        break;
      default:  // stray continuation byte
        break;
    }
    if (used == 0) {
      if (strict) return kUtf8Failure;
      // One byte is consumed, and the next is tried as a new lead: E2 82 41 gives the units 00E2,
      // 0082 and 0041.
      if (!put(b)) return kUtf8Failure;
      ++i;
      continue;
    }
    if (v >= 0x10000) {
      // Room for both halves is checked first, so a pair is never split and the results of `put`
      // can be ignored.
      if (out && capacity - written < 2) return kUtf8Failure;
      // Example: 0x1F600 less 0x10000 is 0xF600; its upper bits give D83D. The low half needs no
      // subtraction, since 0x10000 has its low ten bits clear.
      put(0xD800 | (((v - 0x10000) >> 10) & 0x3FF));
      put(0xDC00 | (v & 0x3FF));
    } else if (!put(v)) {
      return kUtf8Failure;
    }
    i += used;
  }
  return static_cast<int32_t>(written);
}

Utf8Census surveyUtf8(const uint8_t* bytes, size_t length, Utf8Strictness strictness) {
  const bool strict = strictness == Utf8Strictness::Strict;
  Utf8Census c;
  size_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    const size_t left = length - i;
    if (b < 0x80) {
      ++c.ascii;
      ++i;
      continue;
    }
    uint32_t v = 0;
    size_t used = 0;
    if (b >= 0xC0 && b <= 0xDF) {
      if (left >= 2 && isContinuation(bytes[i + 1])) {
        v = ((b & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
        if (v >= 0x80) used = 2;
      }
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (left >= 3 && isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2])) {
        v = ((b & 0x0Fu) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
        if (v >= 0x800) used = 3;
      }
    } else if (b >= 0xF0 && !(strict && b >= 0xF8)) {
      if (left >= 4 && isContinuation(bytes[i + 1]) && isContinuation(bytes[i + 2]) && isContinuation(bytes[i + 3])) {
        v = ((b & 0x07u) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
            (bytes[i + 3] & 0x3Fu);
        if (v >= 0x10000) used = 4;
      }
    }
    if (used == 0) {
      // Strict mode counts invalid bytes here as well, where the strict decoder would fail.
      ++c.invalid;
      ++i;
      continue;
    }
    if (used == 2 && v < 0xFF)
      ++c.narrowUnits;
    else if (used == 4)
      ++c.pairs;
    else
      ++c.wideUnits;
    i += used;
  }
  return c;
}

int decodeUtf8Sequence(const uint8_t* bytes, size_t available, uint32_t* codePoint, Utf8LongForms longForms) {
  // Smallest code point for each sequence length, indexed by that length; a smaller value is
  // overlong.
  static constexpr uint32_t kMinimum[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  if (available == 0) return 0;
  const uint8_t b = bytes[0];
  int n;
  uint32_t v;
  if (b < 0x80) {
    n = 1;
    v = b;
  } else if (b < 0xC0) {
    return 0;
  } else if (b < 0xE0) {
    n = 2;
    v = b & 0x1F;
  } else if (b < 0xF0) {
    n = 3;
    v = b & 0x0F;
  } else if (longForms == Utf8LongForms::Refuse) {
    return 0;
  } else if (b < 0xF8) {
    n = 4;
    v = b & 0x07;
  } else if (b < 0xFC) {
    n = 5;
    v = b & 0x03;
  } else {
    n = 6;
    v = b & 0x01;
  }
  if (available < static_cast<size_t>(n)) return 0;
  for (int i = 1; i < n; ++i) {
    if (!isContinuation(bytes[i])) return 0;
    // The six-byte form holds 1 + 5 * 6 = 31 bits, so `v` does not overflow.
    v = (v << 6) | (bytes[i] & 0x3Fu);
  }
  // `codePoint` is written only after this last test, so a refused sequence leaves it untouched.
  if (v < kMinimum[n]) return 0;
  *codePoint = v;
  return n;
}

int encodeUtf8Sequence(int32_t codePoint, uint8_t* out) {
  if (codePoint < 0) return 0;
  const uint32_t c = static_cast<uint32_t>(codePoint);
  int n;
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  } else if (c < 0x800) {
    n = 2;
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    n = 3;
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
  } else if (c < 0x200000) {
    n = 4;
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  } else if (c < 0x4000000) {
    n = 5;
    out[0] = static_cast<uint8_t>(0xF8 | (c >> 24));
  } else {
    n = 6;
    out[0] = static_cast<uint8_t>(0xFC | (c >> 30));
  }
  // The lead already holds the top bits; each later byte takes the next six. For 0x20AC, n is 3,
  // the shifts are 6 and 0, and the bytes are E2 82 AC.
  for (int i = 1; i < n; ++i) out[i] = static_cast<uint8_t>(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
  return n;
}

}  // namespace qz
