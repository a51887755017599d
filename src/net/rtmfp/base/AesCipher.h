#pragma once
// The library's block cipher: AES with 128-, 192- or 256-bit keys, one block
// or a run of blocks in CBC mode. A cipher is keyed for one direction only,
// chosen when the key is set: an encryptor or a decryptor.

#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

enum class AesDirection : uint8_t { Encrypt, Decrypt };

class AesCipher : public RefObject {
 public:
  static constexpr size_t kBlockSize = 16;

  /// Not keyed, round count 0.
  AesCipher() = default;
  /// Overwrites the key schedule with zeros.
  ~AesCipher() override;
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  virtual bool isDecryptor() const { return (flags_ & kFlagEncryptor) == 0; }
  /// Size index 0, 1, 2 selects a 16-, 24- or 32-byte key. Fails (and keeps
  /// the cipher as it was) for a null key or another index.
  virtual bool setKey(const uint8_t* key, int sizeIndex, AesDirection direction);
  /// One 16-byte block; fails unless keyed as an encryptor. In and out may
  /// be the same memory.
  virtual bool encryptBlock(const uint8_t* in, uint8_t* out) const;
  /// Fails unless keyed as a decryptor.
  virtual bool decryptBlock(const uint8_t* in, uint8_t* out) const;
  /// out[i] = E(C ^ in[i]), C = out[i]; the last output block is left in
  /// `chain` so that a following call continues the chain. A count of 0
  /// succeeds and changes nothing. In and out may be the same memory.
  virtual bool encryptCbc(uint8_t* chain, const uint8_t* in, size_t blocks, uint8_t* out) const;
  /// out[i] = D(in[i]) ^ (C for i = 0, else in[i - 1]); the last input block
  /// is left in `chain`. In and out may be the same memory.
  virtual bool decryptCbc(uint8_t* chain, const uint8_t* in, size_t blocks, uint8_t* out) const;

  bool isKeyed() const { return (flags_ & kFlagKeyed) != 0; }
  int32_t rounds() const { return rounds_; }

 private:
  static constexpr uint8_t kFlagEncryptor = 1;
  static constexpr uint8_t kFlagKeyed = 2;

  void encryptWords(const uint8_t* in, uint8_t* out) const;
  /// Four big-endian state words in, the cipher's words out.
  void encryptState(uint32_t* state) const;
  void decryptWords(const uint8_t* in, uint8_t* out) const;

  int32_t rounds_ = 0;
  /// Expanded round keys; for a decryptor the equivalent-inverse-cipher form
  /// (round keys reversed, InvMixColumns applied to all but the outer two).
  uint32_t schedule_[60] = {};
  uint8_t flags_ = 0;
};

}  // namespace qz::net::rtmfp
