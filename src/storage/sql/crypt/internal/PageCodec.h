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
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qz::storage::sql::crypt {

inline constexpr size_t kKeyBytes = 16;
inline constexpr size_t kMacBytes = 16;
inline constexpr size_t kIvBytes = 16;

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
  /// Decrypts `page` in place with `slot` and checks its MAC. On Forged the
  /// content is left undefined (callers zero it). Callers hold lock().
  PageCheck decryptPage(KeySlot slot, const PageGeometry& g, uint32_t pageNumber, uint8_t* page);

 private:
  struct Cipher;
  bool keystream(KeySlot slot, const uint8_t iv[kIvBytes], size_t blocks);
  bool computeMac(KeySlot slot, const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                  uint8_t mac[kMacBytes]);
  void reserveWork(size_t pageSize);
  bool nextIv(uint8_t iv[kIvBytes]);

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

/// The plain reference of the transform, one AES block at a time, for tests:
/// one block of AES-128 and the keystream and MAC built from it.
void aes128EncryptBlock(const uint8_t key[kKeyBytes], const uint8_t in[16], uint8_t out[16]);
void referenceKeystream(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], size_t length, uint8_t* out);
void referenceMac(const uint8_t key[kKeyBytes], const uint8_t iv[kIvBytes], const uint8_t* content, size_t length,
                  uint8_t mac[kMacBytes]);

}  // namespace qz::storage::sql::crypt
