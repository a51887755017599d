// Reading and writing the zip layout; see ZipFormat.h.
#include "storage/zip/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace qz::storage::zip {

namespace {

// Zip fields are little-endian and may sit at any address, so they are put together byte by byte:
// 0x34 0x12 gives 0x1234 whatever the host's byte order or alignment rules.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Stores the low 16 bits and drops the rest, so callers check ranges or mask before the call.
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

// Whether [offset, offset + count) lies inside `length` bytes, without overflow.
bool inside(size_t length, uint64_t offset, uint64_t count) { return offset <= length && count <= length - offset; }

// Deflate cannot make more than about 1032 bytes of one: a recorded size beyond that is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;

}  // namespace

// There is no default case, which lets a compiler warn when an enumerator has no text; a value
// outside the enum reaches the last return. The texts are literals, so nobody frees them.
const char* zipErrorText(ZipError error) {
  switch (error) {
    case ZipError::None: return "no error";
    case ZipError::NoEndRecord: return "no end-of-directory record ends the data";
    case ZipError::BadCentralRecord: return "a central directory record is damaged";
    case ZipError::OutsideArchive: return "a record or an entry's data lies outside the archive";
    case ZipError::BadLocalHeader: return "an entry's local header is damaged";
    case ZipError::Encrypted: return "the entry is encrypted";
    case ZipError::UnsupportedMethod: return "the entry is compressed by a method other than deflate";
    case ZipError::SizeBeyondData: return "the entry's recorded size is more than its stored bytes can give";
    case ZipError::DamagedData: return "the entry's compressed data is damaged";
    case ZipError::SizeMismatch: return "the entry's data does not have its recorded size";
    case ZipError::CrcMismatch: return "the entry's data does not match its CRC-32";
    case ZipError::TooLarge: return "the entry or the archive is too large for the format";
    case ZipError::OutOfMemory: return "out of memory";
    case ZipError::NoName: return "the entry has no name";
    case ZipError::UnsafeName: return "the entry's name leaves the destination folder";
    case ZipError::ThroughLink: return "the entry's path passes through a symbolic link";
    case ZipError::UnsafeLinkTarget: return "the link's destination leaves the destination folder";
    case ZipError::CreateFailed: return "a folder on the entry's path could not be made";
    case ZipError::WriteFailed: return "the entry's file could not be written";
    case ZipError::LinkFailed: return "the link could not be made";
  }
  return "unknown error";
}

// crc32_z takes a size_t, so long input needs no slicing. For no bytes, zlib returns its starting
// value 0, and `bytes` may then be null.
uint32_t crc32Of(const uint8_t* bytes, size_t length) {
  return uint32_t(crc32_z(0, length ? bytes : Z_NULL, length));
}

// A non-zero upper half is taken as a Unix mode and kept as it is. Otherwise a mode is made up
// from the DOS folder bit 0x10 and read-only bit 0x01: 0x10 alone becomes 0x41ED0010, a folder
// with mode 0755, and 0x01 alone becomes 0x81240001, a file with mode 0444.
uint32_t flagsFromAttributes(uint32_t external) {
  if ((external >> 16) != 0) return external;
  const uint32_t type = (external & 0x10) ? 0x40490000u : 0x80000000u;
  const uint32_t mode = (external & 0x01) ? 0x01240000u : 0x01A40000u;
  return external | type | mode;
}

// `recordOffset` counts from the start of the central directory, not of the archive. The bounds
// are checked twice: for the fixed part before its fields are read, then again with the three
// variable lengths it gives.
ZipError readCentralRecord(const uint8_t* bytes, size_t length, uint32_t centralOffset, uint32_t recordOffset,
                           CentralRecord* out) {
  // Added in 64 bits, since two 32-bit offsets can sum past 32 bits.
  const uint64_t at = uint64_t(centralOffset) + recordOffset;
  if (!inside(length, at, kCentralRecordSize)) return ZipError::OutsideArchive;
  const uint8_t* r = bytes + at;
  if (u32(r) != sig::kCentralRecord) return ZipError::BadCentralRecord;
  const uint16_t nameLength = u16(r + 28), extraLength = u16(r + 30), commentLength = u16(r + 32);
  if (!inside(length, at, uint64_t(kCentralRecordSize) + nameLength + extraLength + commentLength))
    return ZipError::OutsideArchive;
  out->versionMadeBy = u16(r + 4);
  out->versionNeeded = u16(r + 6);
  out->generalFlags = u16(r + 8);
  out->method = u16(r + 10);
  out->time = u16(r + 12);
  out->date = u16(r + 14);
  out->crc = u32(r + 16);
  out->compressedSize = u32(r + 20);
  out->uncompressedSize = u32(r + 24);
  out->externalAttributes = u32(r + 38);
  out->localHeaderOffset = u32(r + 42);
  out->recordOffset = recordOffset;
  // Name, extra field and comment follow the fixed part in that order. Name and comment are
  // copied, so the record does not depend on `bytes` afterwards; the extra field is skipped.
  out->name.assign(reinterpret_cast<const char*>(r + kCentralRecordSize), nameLength);
  out->comment.assign(reinterpret_cast<const char*>(r + kCentralRecordSize + nameLength + extraLength), commentLength);
  return ZipError::None;
}

// When a record fails, `out` keeps the end record's values and the entries read before it, so the
// returned error has to be looked at before the entries are used.
ZipError readDirectory(const uint8_t* bytes, size_t length, Directory* out) {
  // 1. The end record: the last candidate whose comment reaches exactly to the end of the data.
  if (length < kEndRecordSize) return ZipError::NoEndRecord;
  // `last` is where an end record without a comment would start. Its comment length is a 16-bit
  // field, so the search need not go back more than 65535 bytes from there.
  const size_t last = length - kEndRecordSize;
  const size_t first = last > 65535 ? last - 65535 : 0;
  size_t end = SIZE_MAX;
  // The test compares before it decrements, so the body sees `last` down to `first` inclusive, and
  // the unsigned counter does not wrap into the loop when `first` is 0.
  for (size_t at = last + 1; at-- > first;) {
    // The signature alone could also occur inside a comment or data, so the length must fit too:
    // with `last` at 78, a candidate at 70 needs a comment length of exactly 8.
    if (u32(bytes + at) == sig::kEndRecord && u16(bytes + at + 20) == last - at) {
      end = at;
      break;
    }
  }
  if (end == SIZE_MAX) return ZipError::NoEndRecord;
  // 2. The directory's place; the entry counts are not used.
  out->centralSize = u32(bytes + end + 12);
  out->centralOffset = u32(bytes + end + 16);
  out->comment.assign(reinterpret_cast<const char*>(bytes + end + kEndRecordSize), last - end);
  if (!inside(length, out->centralOffset, out->centralSize)) return ZipError::OutsideArchive;
  // 3. The records, while the walked length is below the directory's size.
  out->entries.clear();
  uint64_t walked = 0;
  // Each record adds at least its fixed size, so the walk ends. `walked` is below a 32-bit size
  // here, which makes the narrowing in the call lossless.
  while (walked < out->centralSize) {
    CentralRecord record;
    if (ZipError e = readCentralRecord(bytes, length, out->centralOffset, uint32_t(walked), &record); e != ZipError::None)
      return e;
    // The extra field's length is not kept in the record, so it is read again from the bytes, at
    // the old value of `walked`. The record was checked to lie inside the data just before.
    walked += kCentralRecordSize + record.name.size() + u16(bytes + out->centralOffset + walked + 30) +
              record.comment.size();
    out->entries.push_back(std::move(record));
  }
  return ZipError::None;
}

// Combines the local header with the central record. The result points into `bytes` without
// copying, so the archive must outlive it.
ZipError locateData(const uint8_t* bytes, size_t length, const CentralRecord& record, StoredData* out) {
  const uint64_t at = record.localHeaderOffset;
  if (!inside(length, at, kLocalHeaderSize)) return ZipError::OutsideArchive;
  const uint8_t* h = bytes + at;
  if (u32(h) != sig::kLocalHeader) return ZipError::BadLocalHeader;
  out->generalFlags = u16(h + 6);
  out->method = u16(h + 8);
  // A writer that streams leaves sizes and CRC to a descriptor after the data; the central record has them.
  const bool described = (out->generalFlags & kFlagDataDescriptor) != 0;
  out->crc = described ? record.crc : u32(h + 14);
  // 0xFFFFFFFF is the mark of a size kept in a ZIP64 field (a writer streaming from a pipe leaves it even for
  // small entries); the central record's own size is then the one to use.
  auto size = [&](uint32_t local, uint32_t central) { return described || local == 0 || local == 0xFFFFFFFFu ? central : local; };
  // A local 0 with a central 500 gives 500; a local 480 without a descriptor stays 480 whatever
  // the central record says.
  out->compressedSize = size(u32(h + 18), record.compressedSize);
  out->uncompressedSize = size(u32(h + 22), record.uncompressedSize);
  // A zero CRC in the local header is treated as not filled in. For an empty entry both are
  // normally 0 and nothing changes.
  if (out->crc == 0) out->crc = record.crc;
  // The local header's own name and extra lengths are used, since the extra field here can differ
  // in length from the central one.
  const uint64_t start = at + kLocalHeaderSize + u16(h + 26) + u16(h + 28);
  if (!inside(length, start, out->compressedSize)) return ZipError::OutsideArchive;
  out->bytes = bytes + start;
  return ZipError::None;
}

namespace {

// Inflates into `out`, which grows from `initial` bytes by doubling and never past `limit`: what is allocated
// follows what the stream gives, not what a header claims. True when the stream ended.
bool inflateInto(const uint8_t* bytes, size_t length, size_t limit, size_t initial, std::vector<uint8_t>* out) {
  out->clear();
  z_stream zs{};
  // Negative window bits mean raw deflate, without the zlib header and checksum; zip entries are
  // stored that way.
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(bytes);
  zs.avail_in = uInt(std::min<size_t>(length, 0xFFFFFFFFu));
  int status = Z_OK;
  try {
    size_t made = 0;
    // At least one byte is asked for so that the later doubling has a start, but a `limit` of 0
    // still gives an empty buffer and the loop leaves before calling inflate.
    out->resize(std::min(limit, std::max<size_t>(initial, 1)));
    while (status == Z_OK) {
      if (made == out->size()) {
        // Leaves `status` at Z_OK, so output that reaches `limit` before the stream's end is seen
        // is reported as false.
        if (made >= limit) break;
        // With a limit of 300000 and 4096 bytes to begin with, the sizes run 4096, 65536, 131072,
        // 262144, 300000.
        out->resize(std::min(limit, std::max<size_t>(made * 2, 65536)));
      }
      const size_t room = std::min<size_t>(out->size() - made, 1u << 30);
      zs.next_out = out->data() + made;
      zs.avail_out = uInt(room);
      status = inflate(&zs, Z_NO_FLUSH);
      made += room - zs.avail_out;
      // Z_BUF_ERROR only says that no progress was possible. With input left, the output was full
      // and the loop goes on to grow it; with none left, the stream is cut short and the loop ends
      // as a failure.
      if (status == Z_BUF_ERROR && zs.avail_in > 0) status = Z_OK;
    }
    // Cut to the bytes really made, also for a stream that did not end: decodeData tells its
    // errors apart by this size.
    out->resize(made);
  } catch (const std::bad_alloc&) {
    status = Z_MEM_ERROR;
  }
  inflateEnd(&zs);
  return status == Z_STREAM_END;
}

}  // namespace

// Starts with room for four times the input plus 4 KiB, a guess that spares most regrowth for
// ordinary data. On false, `out` may still hold the part made so far.
bool inflateRaw(const uint8_t* bytes, size_t length, size_t limit, std::vector<uint8_t>* out) {
  return inflateInto(bytes, length, limit, std::min<size_t>(limit, length * 4 + 4096), out);
}

// Checks go from cheap to costly: encryption, method, plausible sizes, then the data and its CRC.
// Failures found after decoding clear `out`, so callers do not get partial or unverified bytes.
ZipError decodeData(const StoredData& stored, std::vector<uint8_t>* out) {
  out->clear();
  if (stored.generalFlags & kFlagEncrypted) return ZipError::Encrypted;
  if (stored.method == kMethodStored) {
    // Stored bytes are the data: its size can be nothing but theirs.
    if (stored.uncompressedSize != stored.compressedSize) return ZipError::SizeBeyondData;
    try {
      out->assign(stored.bytes, stored.bytes + stored.compressedSize);
    } catch (const std::bad_alloc&) {
      return ZipError::OutOfMemory;
    }
  } else if (stored.method == kMethodDeflated) {
    // Two stored bytes may claim at most 2 * 1032 + 64 = 2128 bytes. The test comes before any
    // output is allocated, and the product is made in 64 bits.
    if (stored.uncompressedSize > uint64_t(stored.compressedSize) * kMaxInflateRatio + 64)
      return ZipError::SizeBeyondData;
    // One byte of room past the recorded size tells a longer stream from one of the right length.
    const size_t limit = size_t(stored.uncompressedSize) + 1;
    const bool ended = inflateInto(stored.bytes, stored.compressedSize, limit,
                                   std::min<size_t>(limit, size_t(stored.compressedSize) * 4 + 65536), out);
    // Must come before the test of `ended`: with a recorded size of 10 the limit is 11, and a
    // stream of 20 bytes stops there unended. It would otherwise be reported as damaged instead of
    // as the wrong size.
    if (out->size() > stored.uncompressedSize) {
      out->clear();
      return ZipError::SizeMismatch;
    }
    if (!ended) {
      out->clear();
      return ZipError::DamagedData;
    }
    // Longer output was refused above, so what is left here is a stream that ended early.
    if (out->size() != stored.uncompressedSize) {
      out->clear();
      return ZipError::SizeMismatch;
    }
  } else {
    return ZipError::UnsupportedMethod;
  }
  if (crc32Of(out->data(), out->size()) != stored.crc) {
    out->clear();
    return ZipError::CrcMismatch;
  }
  return ZipError::None;
}

namespace {

// Raw deflate of `bytes` appended to `out`; the count appended in `*stored`.
bool deflateAppend(const uint8_t* bytes, size_t length, std::vector<uint8_t>* out, size_t* stored) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const size_t had = out->size();
  bool ok = true;
  try {
    // deflateBound gives the worst case for these settings, so the output buffer is sized once and
    // next_out stays valid through the loop.
    out->resize(had + deflateBound(&zs, uLong(length)));
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.next_out = out->data() + had;
    // zlib counts in 32 bits: big inputs go in slices.
    size_t inLeft = length, outLeft = out->size() - had;
    int status = Z_OK;
    while (status == Z_OK) {
      const uInt in = uInt(std::min<size_t>(inLeft, 1u << 30)), room = uInt(std::min<size_t>(outLeft, 1u << 30));
      zs.avail_in = in;
      zs.avail_out = room;
      // Z_FINISH is passed only when the slice holds all remaining input. An input of 2.5 GiB,
      // consumed slice by slice, goes in as 1 GiB, 1 GiB and 0.5 GiB, and only the last one
      // finishes the stream.
      status = deflate(&zs, in == inLeft ? Z_FINISH : Z_NO_FLUSH);
      // What zlib left unconsumed stays counted, so next_in and `inLeft` move together.
      inLeft -= in - zs.avail_in;
      outLeft -= room - zs.avail_out;
      if (status == Z_BUF_ERROR && room > 0) status = Z_OK;
    }
    ok = status == Z_STREAM_END;
    *stored = size_t(zs.next_out - (out->data() + had));
    // Gives back the unused part of the bound, or on failure everything added, so the bytes before
    // `had` stay as they were.
    out->resize(had + (ok ? *stored : 0));
  } catch (const std::bad_alloc&) {
    ok = false;
    out->resize(had);
  }
  deflateEnd(&zs);
  return ok;
}

}  // namespace

// Replaces the contents of `out`, where deflateAppend adds to them.
bool deflateRaw(const uint8_t* bytes, size_t length, std::vector<uint8_t>* out) {
  out->clear();
  size_t stored = 0;
  return deflateAppend(bytes, length, out, &stored);
}

// `month` counts from 0, and seconds are kept in steps of two. Year 2024, month 4, day 17 gives 44
// << 9 | 5 << 5 | 17 = 0x58B1; 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF, read back as
// 13:45:30.
DosTime dosTimeOf(int year, int month, int day, int hours, int minutes, int seconds) {
  // The fields hold 1980 to 2107; outside, the nearest time they can hold (readers refuse or misread others).
  if (year < 1980) return {0, uint16_t(1 << 5 | 1)};
  if (year > 2107) return {uint16_t(23 << 11 | 59 << 5 | 29), uint16_t(127 << 9 | 12 << 5 | 31)};
  DosTime t;
  t.time = uint16_t(hours << 11 | minutes << 5 | seconds / 2);
  t.date = uint16_t((year - 1980) << 9 | (month + 1) << 5 | day);
  return t;
}

void Writer::reserve(size_t dataBytes, size_t entries) {
  // Deflate's bound: the data, 5 bytes per 16 KiB block and a few more per stream.
  const size_t bound = dataBytes + (dataBytes >> 12) + entries * (kLocalHeaderSize + 64) + kEndRecordSize;
  try {
    out_->reserve(out_->size() + bound);
    central_.reserve(entries * (kCentralRecordSize + 64));
  } catch (const std::bad_alloc&) {
    // Only an optimisation: the writer grows as it goes.
  }
}

// Without packed bytes, place() deflates the entry itself when it asks for compression.
ZipError Writer::add(const WriteEntry& entry) { return place(entry, crc32Of(entry.data, entry.size), nullptr); }

// Works in two phases: large entries are deflated side by side into buffers of their own, then all
// entries are placed in their given order on the calling thread. The order in the archive
// therefore does not depend on the threads. The first error stops the placing, and entries placed
// before it stay.
ZipError Writer::addAll(const std::vector<WriteEntry>& entries, unsigned threads) {
  // Entries below this deflate faster than a thread starts.
  constexpr size_t kSharedMinimum = 256 * 1024;
  struct Packed {
    uint32_t crc = 0;
    std::vector<uint8_t> bytes;
    bool made = false;
    bool ok = false;
  };
  std::vector<Packed> packed(entries.size());
  std::vector<size_t> big;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].compress && entries[i].size >= kSharedMinimum && entries[i].size <= 0xFFFFFFFFu) big.push_back(i);
  if (threads > 1 && big.size() > 1) {
    // Each fetch_add hands out a different index, so every Packed has one writer and needs no
    // lock. `packed` and `big` do not change size while the threads run.
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t j; (j = next.fetch_add(1)) < big.size();) {
        const WriteEntry& e = entries[big[j]];
        Packed& p = packed[big[j]];
        p.crc = crc32Of(e.data, e.size);
        size_t stored = 0;
        p.ok = deflateAppend(e.data, e.size, &p.bytes, &stored);
        p.made = true;
      }
    };
    std::vector<std::thread> pool;
    // The calling thread takes a share too: 8 threads for 3 big entries means 2 helpers. Both
    // numbers are above 1 here, so the subtraction cannot wrap.
    const size_t helpers = std::min<size_t>(threads, big.size()) - 1;
    try {
      for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked: the ones there share the work.
    }
    // Runs until no index is left, so all big entries are done even if no helper could be started.
    work();
    // Joining makes the helpers' results visible to the loop below, and must happen before `next`
    // and `work` go out of scope.
    for (std::thread& t : pool) t.join();
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    Packed& p = packed[i];
    // Entries not deflated above, being small, uncompressed or over the 32-bit size, take the
    // ordinary way through add(); place() refuses the oversized ones.
    const ZipError e = !p.made ? add(entries[i]) : p.ok ? place(entries[i], p.crc, &p.bytes) : ZipError::OutOfMemory;
    // Swapping with an empty vector frees the memory at once, where clear() would keep it. The
    // packed copies shrink away as the archive grows.
    std::vector<uint8_t>().swap(p.bytes);
    if (e != ZipError::None) return e;
  }
  return ZipError::None;
}

// `crc` is that of the plain data, and `packed`, when given, its raw deflate stream. The local
// header and data go to `out_`, the central record to `central_`. When the entry is refused
// midway, `out_` is cut back to `headerAt`, leaving earlier entries intact.
ZipError Writer::place(const WriteEntry& entry, uint32_t crc, const std::vector<uint8_t>* packed) {
  if (entry.size > 0xFFFFFFFFu) return ZipError::TooLarge;
  if (entry.name.size() > 0xFFFF) return ZipError::TooLarge;
  const bool link = (entry.flags & kTypeMask) == kTypeLink;
  const uint16_t version = link ? kVersionLink : kVersionDefault;
  const uint16_t method = entry.compress ? kMethodDeflated : kMethodStored;
  // One byte of 0x80 or more marks the name as UTF-8; a plain ASCII name reads the same either way
  // and leaves the flag off.
  const bool wide = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return uint8_t(c) >= 0x80; });
  const uint16_t general = wide ? kFlagUtf8Name : 0;
  const size_t headerAt = out_->size();
  // Offsets in the archive count from `start_`, so bytes in `out_` before it are not part of the
  // archive.
  const uint64_t offset = headerAt - start_;
  if (offset > 0xFFFFFFFFu) return ZipError::TooLarge;
  size_t stored = entry.size;
  try {
    // 1. The local header and the name, then the stored bytes after them (deflated straight into place).
    out_->resize(headerAt + kLocalHeaderSize);
    out_->insert(out_->end(), entry.name.begin(), entry.name.end());
    if (entry.compress && packed) {
      out_->insert(out_->end(), packed->begin(), packed->end());
      stored = packed->size();
    } else if (entry.compress) {
      if (!deflateAppend(entry.data, entry.size, out_, &stored)) {
        out_->resize(headerAt);
        return ZipError::OutOfMemory;
      }
    } else if (entry.size) {
      out_->insert(out_->end(), entry.data, entry.data + entry.size);
    }
    // Checked after the data is written, because only then is the deflated size known.
    if (stored > 0xFFFFFFFFu || out_->size() - start_ > 0xFFFFFFFFu) {
      out_->resize(headerAt);
      return ZipError::TooLarge;
    }
    // Taken only now, since the inserts above may have moved the buffer. The header is filled last
    // because it holds the stored size.
    uint8_t* h = out_->data() + headerAt;
    put32(h, sig::kLocalHeader);
    put16(h + 4, version);
    put16(h + 6, general);
    put16(h + 8, method);
    put16(h + 10, entry.modified.time);
    put16(h + 12, entry.modified.date);
    put32(h + 14, crc);
    put32(h + 18, uint32_t(stored));
    put32(h + 22, uint32_t(entry.size));
    put16(h + 26, uint32_t(entry.name.size()));
    put16(h + 28, 0);
    // 2. Its central record, kept apart until the end.
    const size_t at = central_.size();
    central_.resize(at + kCentralRecordSize);
    uint8_t* r = central_.data() + at;
    put32(r, sig::kCentralRecord);
    put16(r + 4, kVersionDefault);
    put16(r + 6, version);
    put16(r + 8, general);
    put16(r + 10, method);
    put16(r + 12, entry.modified.time);
    put16(r + 14, entry.modified.date);
    put32(r + 16, crc);
    put32(r + 20, uint32_t(stored));
    put32(r + 24, uint32_t(entry.size));
    put16(r + 28, uint32_t(entry.name.size()));
    // Clears the extra and comment lengths, the disk number and the internal attributes, bytes 30
    // to 37.
    std::memset(r + 30, 0, 8);
    // The entry's flags are the external attributes, the field readCentralRecord reads back from
    // the same offset.
    put32(r + 38, entry.flags);
    put32(r + 42, uint32_t(offset));
    central_.insert(central_.end(), entry.name.begin(), entry.name.end());
  } catch (const std::bad_alloc&) {
    out_->resize(headerAt);
    return ZipError::OutOfMemory;
  }
  // Counted only once both the entry and its central record are in place.
  ++count_;
  return ZipError::None;
}

// The directory goes right after the last entry, so its offset is the archive's length so far. The
// total is checked before anything is appended, so a TooLarge result leaves `out_` as it was.
ZipError Writer::finish(uint32_t* written) {
  const uint64_t centralOffset = out_->size() - start_;
  const uint64_t total = centralOffset + central_.size() + kEndRecordSize;
  if (total > 0xFFFFFFFFu) return ZipError::TooLarge;
  try {
    out_->insert(out_->end(), central_.begin(), central_.end());
    const size_t at = out_->size();
    out_->resize(at + kEndRecordSize);
    uint8_t* e = out_->data() + at;
    put32(e, sig::kEndRecord);
    put16(e + 4, 0);
    put16(e + 6, 0);
    // The field holds the low 16 bits of the count; readDirectory goes by the directory's size
    // instead.
    put16(e + 8, count_ & 0xFFFF);
    put16(e + 10, count_ & 0xFFFF);
    put32(e + 12, uint32_t(central_.size()));
    put32(e + 16, uint32_t(centralOffset));
    // No archive comment, so readDirectory finds this record at the first place it tries.
    put16(e + 20, 0);
  } catch (const std::bad_alloc&) {
    return ZipError::OutOfMemory;
  }
  *written = uint32_t(total);
  return ZipError::None;
}

}  // namespace qz::storage::zip
