#pragma once
// Zip archives in memory: the central directory read from the whole
// archive's bytes, an entry's data found through its local header and
// decoded (stored or raw deflate) with its size and CRC-32 checked, and
// archives written entry by entry. No ZIP64, no encryption; sizes and
// offsets are 32-bit. Nothing here touches files (ZipExtract.h writes
// entries below a folder) or script objects (the API classes sit on top).
//
// Every failure is a ZipError; zipErrorText() says it in words. Readers
// check each field against the archive's length before they read it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::storage::zip {

enum class ZipError : uint8_t {
  None,
  NoEndRecord,         ///< no end record whose comment reaches the end of the data
  BadCentralRecord,    ///< a central record without its signature or running past the directory
  OutsideArchive,      ///< a record or the data of an entry lies outside the archive's bytes
  BadLocalHeader,      ///< the local header lacks its signature
  Encrypted,           ///< an encrypted entry
  UnsupportedMethod,   ///< neither stored nor deflated
  SizeBeyondData,      ///< a size the stored bytes cannot give (stored: other than the stored length)
  DamagedData,         ///< the deflate stream is damaged or ends early
  SizeMismatch,        ///< the decoded length is not the recorded uncompressed size
  CrcMismatch,         ///< the decoded bytes do not have the recorded CRC-32
  TooLarge,            ///< an entry or an archive of 4 GiB or more (no ZIP64), a name over 65535 bytes
  OutOfMemory,
  // Extraction (ZipExtract.h).
  NoName,              ///< an entry without a name, or one that names the destination itself
  UnsafeName,          ///< an absolute name, a ".." component or a zero byte: it would leave the folder
  ThroughLink,         ///< the target or a folder on its way is a symbolic link
  UnsafeLinkTarget,    ///< a link whose destination is absolute or leads out of the folder
  CreateFailed,        ///< a folder on the way could not be made
  WriteFailed,         ///< the file could not be written whole
  LinkFailed,          ///< the link could not be made (something is there already)
};

/// A short English sentence for the log and for test messages.
const char* zipErrorText(ZipError error);

namespace sig {
constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint32_t kCentralRecord = 0x02014B50;
constexpr uint32_t kEndRecord = 0x06054B50;
}  // namespace sig

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kEndRecordSize = 22;
/// General-purpose flag bits the reader and the writer look at.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

/// Entry flags: the Unix mode in the high 16 bits of the external attributes.
constexpr uint32_t kTypeMask = 0xF0000000;
constexpr uint32_t kTypeLink = 0xA0000000;
constexpr uint32_t kTypeDirectory = 0x40000000;
constexpr uint32_t kDefaultFileFlags = 0x81A40000;
constexpr uint32_t kDirectoryFlags = 0x41ED0000;
constexpr uint32_t kLinkFlags = 0xA1ED0000;
/// Version needed of a symbolic-link entry (Unix host, 2.0); 20 for every other.
constexpr uint16_t kVersionLink = 788;
constexpr uint16_t kVersionDefault = 20;

/// One central directory record as read.
struct CentralRecord {
  std::string name;              ///< the stored name bytes (UTF-8 by this system's reading)
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t generalFlags = 0;
  uint16_t method = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  uint32_t recordOffset = 0;     ///< from the start of the central directory
  std::string comment;           ///< the entry's comment bytes
};

struct Directory {
  uint32_t centralOffset = 0;
  uint32_t centralSize = 0;
  std::string comment;           ///< the archive's comment bytes
  std::vector<CentralRecord> entries;
};

/// Reads the end record and walks the central directory of `bytes`.
/// The end record is the last candidate whose comment reaches exactly to the
/// end of the data; its entry counts are not used (the directory's size is).
[[nodiscard]] ZipError readDirectory(const uint8_t* bytes, size_t length, Directory* out);

/// The central record at `recordOffset` from the start of the directory at
/// `centralOffset` (the offsets an entry of a loaded archive keeps).
[[nodiscard]] ZipError readCentralRecord(const uint8_t* bytes, size_t length, uint32_t centralOffset,
                                         uint32_t recordOffset, CentralRecord* out);

/// The flags of an entry from its external attributes: the value itself when
/// it carries a Unix mode, else a type and mode from the MS-DOS attribute
/// byte (directory 0x10, read-only 0x01) combined with the value.
uint32_t flagsFromAttributes(uint32_t external);

/// An entry's stored bytes, found through its local header.
struct StoredData {
  const uint8_t* bytes = nullptr;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t generalFlags = 0;
};

/// Finds the stored bytes of `record`. Sizes and CRC come from the local
/// header, or from the central record where the local header leaves them 0
/// (and always when it announces a data descriptor after the data).
[[nodiscard]] ZipError locateData(const uint8_t* bytes, size_t length, const CentralRecord& record, StoredData* out);

/// The entry's bytes as they were before storing: stored bytes copied,
/// deflated ones inflated. The output never grows past the recorded size
/// (nor past what the stored bytes can give), and the length and the CRC-32
/// are checked against the records before anything is answered.
[[nodiscard]] ZipError decodeData(const StoredData& stored, std::vector<uint8_t>* out);

/// Inflates raw deflate bytes whatever their length (the entry `data` of a
/// script that reads a deflated entry asked for nothing more); false when
/// the stream is damaged, unfinished, or its output would pass `limit`.
[[nodiscard]] bool inflateRaw(const uint8_t* bytes, size_t length, size_t limit, std::vector<uint8_t>* out);

/// Raw deflate at level 9, the level the byte arrays compress with.
[[nodiscard]] bool deflateRaw(const uint8_t* bytes, size_t length, std::vector<uint8_t>* out);

uint32_t crc32Of(const uint8_t* bytes, size_t length);

/// MS-DOS time and date fields from local-time components (month 0-11, as
/// Date gives them). Years before 1980 give 0 in both.
struct DosTime {
  uint16_t time = 0;
  uint16_t date = 0;
};
DosTime dosTimeOf(int year, int month, int day, int hours, int minutes, int seconds);
/// Whether the record carries a time at all (any of its four bytes set).
inline bool hasDosTime(uint16_t time, uint16_t date) { return time != 0 || date != 0; }

/// What the writer takes of an entry.
struct WriteEntry {
  std::string_view name;       ///< UTF-8
  bool compress = true;
  uint32_t flags = kDefaultFileFlags;
  DosTime modified;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

/// Writes an archive at the end of `out`, entries first, then the central
/// directory and the end record. Offsets count from the first byte this
/// writer appends. A name with bytes above 0x7F is marked UTF-8 so that
/// other readers decode it as this system does.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out), start_(out->size()) {}
  /// Room for entries of `dataBytes` in all (deflate's worst case included), so that a big archive is not
  /// copied as it grows.
  void reserve(size_t dataBytes, size_t entries);
  [[nodiscard]] ZipError add(const WriteEntry& entry);
  /// Adds the entries in order, as add() one by one would, byte for byte; the CRC-32 and deflate of the big
  /// compressed ones are shared among up to `threads` threads (the caller's among them). Their data must stay as
  /// it is until this returns.
  [[nodiscard]] ZipError addAll(const std::vector<WriteEntry>& entries, unsigned threads);
  /// Appends the directory and the end record; the archive's length. The
  /// entry count is kept modulo 65536, as the end record holds it.
  [[nodiscard]] ZipError finish(uint32_t* written);

 private:
  /// add() with the CRC-32 and (when `packed` is given) the deflated bytes already made.
  ZipError place(const WriteEntry& entry, uint32_t crc, const std::vector<uint8_t>* packed);

  std::vector<uint8_t>* out_;
  size_t start_;
  std::vector<uint8_t> central_;
  uint32_t count_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace qz::storage::zip
