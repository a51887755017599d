#pragma once
// The page transform of encrypted database files. A page of size P keeps its
// content in bytes 0 to U-1 (U = P - reserve, a multiple of 16) and 32 bytes
// of its reserve at U: the MAC (16 bytes, XORed with the keystream) and the IV
// (16 plain random bytes, new on every write). The keystream is AES-128 over
// counter blocks C_0 = IV, C_(i+1) = C_i with bytes 4 and 5 a little-endian
// counter plus one (wrapping, no carry). The MAC is a CBC-MAC of the plain
// content started from AES(IV). On page 1 bytes 16 to 23 (page size,
// versions, reserve, payload fractions) stay plain so any reader can find
// the page size.
//
// Two key slots: slot 0 encrypts pages for the database file, slot 1
// decrypts them and encrypts journal pages. Both hold the same key except
// while a re-key rewrites the pages (slot 0 the new key, slot 1 the old).
// One codec serves one open database file (and the journal of that file);
// its calls are serialised by its own lock.

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qz::storage::sql::crypt {

inline constexpr size_t kKeyBytes = 16;
inline constexpr size_t kMacBytes = 16;
inline constexpr size_t kIvBytes = 16;
/// Pages whose MACs encryptPages computes together.
inline constexpr size_t kLanePages = 8;

enum class KeySlot { Write = 0, Read = 1 };

/// Outcome of decrypting one page.
enum class PageCheck { Authentic, Forged, Failed };

/// The key of a slot: the first 16 bytes of the supplied key, a shorter key
/// repeated cyclically (byte i = key[i mod length]). Empty: no key.
struct SlotKey {
  bool present = false;
  uint8_t bytes[kKeyBytes] = {};
  static SlotKey from(const void* key, size_t length);
  bool operator==(const SlotKey& other) const;
  void wipe();
};

/// The page size and reserve of a file as its header gives them.
struct PageGeometry {
  uint32_t pageSize = 0;  ///< 0 while unknown (a new, empty file)
  uint32_t reserve = 0;
  uint32_t usable() const { return pageSize - reserve; }
  /// Laid out for encryption: 32 reserved bytes or more, U a multiple of 16.
  bool encryptable() const;
  /// Reads bytes 16 to 23 of a file header (page size, reserve); false when
  /// they do not describe a valid page size.
  static bool fromHeader(const uint8_t header16to23[8], PageGeometry* out);
};

class PageCodec {
 public:
  PageCodec();
  ~PageCodec();  ///< wipes the keys and the work areas
  PageCodec(const PageCodec&) = delete;
  PageCodec& operator=(const PageCodec&) = delete;

  std::mutex& lock() { return lock_; }

  /// Sets one slot; an absent key makes that slot pass pages through.
  /// Callers hold lock().
  void setKey(KeySlot slot, const SlotKey& key);
  const SlotKey& key(KeySlot slot) const { return keys_[static_cast<int>(slot)]; }
  bool hasKey(KeySlot slot) const { return key(slot).present; }
  /// Slot `to` takes the key of slot `from`.
  void copySlot(KeySlot from, KeySlot to);

  /// Encrypts the plain page `plain` (page number `pageNumber`, geometry `g`,
  /// which must be encryptable) with `slot` into `out` (g.pageSize bytes);
  /// `plain` is left as it is. False when no random IV can be drawn or the
  /// cipher fails. Callers hold lock().
  bool encryptPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, const uint8_t* plain, uint8_t* out);
  /// Encrypts `count` pages (1 to kLanePages) as encryptPage does, page i
  /// from plain[i] into out[i], their MAC chains advanced side by side: one
  /// cipher call per chain step for all of them, which the library runs as
  /// wide as a keystream. Callers hold lock().
  bool encryptPages(KeySlot slot, const PageGeometry& g, size_t count, const uint32_t* pageNumbers,
                    const uint8_t* const* plain, uint8_t* const* out);
  /// Decrypts `page` in place with `slot` and checks its MAC. On Forged the
  /// content is left undefined (callers zero it). Callers hold lock().
  PageCheck decryptPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, uint8_t* page);
  /// Decrypts `page` in place with `slot` without checking its MAC: only for
  /// bytes this codec wrote or authenticated before (VerifyMemo). Authentic
  /// or Failed. Callers hold lock().
  PageCheck decryptKnownPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, uint8_t* page);

 private:
  struct Cipher;
  bool keystream(KeySlot slot, const uint8_t iv[kIvBytes], size_t blocks);
  bool computeMac(KeySlot slot, const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                  uint8_t mac[kMacBytes]);
  void reserveWork(size_t pageSize);
  bool nextIv(uint8_t iv[kIvBytes]);
  /// out = plain XOR keystream of `iv`, the MAC XOR keystream, the IV plain,
  /// the rest of the reserve and page 1's header bytes as in `plain`.
  bool seal(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, const uint8_t* plain, const uint8_t iv[kIvBytes],
            const uint8_t mac[kMacBytes], uint8_t* out);

  /// IVs drawn from the generator this many at a time: one draw costs about
  /// as much for 256 bytes as for 16.
  static constexpr size_t kPooledIvs = 16;

  std::mutex lock_;
  SlotKey keys_[2];                   ///< slot 0 write key, slot 1 read key
  std::unique_ptr<Cipher> ciphers_[2];  ///< expanded keys of the slots; null without a key
  std::vector<uint8_t> keystream_;    ///< U + 16 bytes of the page being transformed
  std::vector<uint8_t> macWork_;      ///< CBC output of the MAC
  uint8_t ivPool_[kPooledIvs * kIvBytes] = {};  ///< random IVs not yet used
  size_t ivsLeft_ = 0;
  uint64_t ivPoolFork_ = 0;           ///< the process's fork count when the pool was drawn
};

/// Digests of the bytes on disk of the pages one open file last wrote or
/// authenticated, by page number: a read whose bytes hash to the digest
/// remembered for its page number was authenticated before, so its MAC need
/// not be checked again. The hash is GHASH (AES-GCM with the page as
/// additional data), about five times as fast as the MAC's serial chain,
/// keyed by a random key of this process that never leaves memory; digests
/// are only ever compared, never written or shown, so nobody can aim a
/// changed page at one. A changed page simply mismatches and is checked in
/// full. Bounded: a direct-mapped table by page number. A forked child draws
/// its own key and drops its parent's digests. Callers serialise the calls
/// (the codec's lock).
class VerifyMemo {
 public:
  using Digest = std::array<uint8_t, 16>;
  /// Page numbers the table keeps apart (a power of two; 1.25 MiB).
  static constexpr size_t kMaxEntries = size_t{1} << 16;

  VerifyMemo();
  ~VerifyMemo();  ///< wipes the digests and the hash key
  VerifyMemo(const VerifyMemo&) = delete;
  VerifyMemo& operator=(const VerifyMemo&) = delete;

  /// The digest of `length` bytes of page `pageNumber`; false when the hash
  /// cannot run (the memo then stays unused).
  bool digest(uint32_t pageNumber, const uint8_t* bytes, size_t length, Digest* out);
  /// Whether `d` is the digest remembered for page `pageNumber`.
  bool matches(uint32_t pageNumber, const Digest& d) const;
  void remember(uint32_t pageNumber, const Digest& d);
  void forget(uint32_t pageNumber);
  /// Drops the pages numbered `first` and higher (a truncated file).
  void forgetFrom(uint32_t first);
  /// Drops and wipes every digest (a key changed).
  void clear();
  /// The page numbers and digests held, for tests.
  std::vector<std::pair<uint32_t, Digest>> entries() const;

  struct Hash;

 private:
  struct Entry {
    uint32_t pageNumber = 0;  ///< 0: empty
    Digest digest{};
  };
  bool ready();
  void wipeTable();

  std::vector<Entry> table_;  ///< a power of two long, grown up to kMaxEntries
  std::unique_ptr<Hash> hash_;  ///< GHASH under this process's key
  uint64_t fork_ = 0;         ///< the process's fork count when the key was taken
  bool broken_ = false;       ///< the hash could not be set up
};

/// The plain reference of the transform, one AES block at a time, for tests:
/// one block of AES-128 and the keystream and MAC built from it.
void aes128EncryptBlock(const uint8_t key[kKeyBytes], const uint8_t in[16], uint8_t out[16]);
void referenceKeystream(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], size_t length, uint8_t* out);
void referenceMac(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                  uint8_t mac[kMacBytes]);

}  // namespace qz::storage::sql::crypt
