// The encrypted local store's data file as it is read back from the device:
// the header, the check block, the tag and the records of the item area. A
// file that loads keeps loading after items are found, written and removed
// in it, and the same file with any one bit flipped never loads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/security/Crypto.h"
#include "security/crypto/EncryptedStore.h"

namespace {

constexpr char kAppId[] = "org.example.fuzz";
constexpr uint8_t kStoreKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The untagged layout (version 2) around a plain item area, as the earlier writer built it.
std::vector<uint8_t> fileAround(const uint8_t* area, size_t length) {
  uint8_t key[32];
  std::memcpy(key, kStoreKey, 32);
  const size_t n = std::strlen(kAppId);
  for (size_t i = 0; i < 100; ++i) key[i % 32] = uint8_t(key[i % 32] + uint8_t(kAppId[i % n]));
  std::vector<uint8_t> plain(area, area + length);
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  std::vector<uint8_t> file(48 + plain.size(), 0);
  const uint8_t magic[8] = {0x45, 0x4C, 0x53, 0x0A, 2, 0, 0, 0};
  std::memcpy(file.data(), magic, 8);
  uint8_t* iv = file.data() + 16;
  for (int i = 0; i < 16; ++i) iv[i] = uint8_t(i * 7);
  const char check[17] = "ELS check block\n";
  qz::platform::aesCbcNoPadding(qz::platform::CipherOp::Encrypt, key, 32, iv, reinterpret_cast<const uint8_t*>(check),
                                16, file.data() + 32);
  if (!plain.empty())
    qz::platform::aesCbcNoPadding(qz::platform::CipherOp::Encrypt, key, 32, iv, plain.data(), plain.size(),
                                  file.data() + 48);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  // Bit 0: the bytes are a whole file; else a plain item area put into a well-keyed file.
  std::vector<uint8_t> file = (mode & 1) ? std::vector<uint8_t>(in.rest(), in.rest() + in.restSize())
                                         : fileAround(in.rest(), in.restSize());
  qz::ElsDataFile store("/nonexistent-fuzz-root", kAppId);
  if (!store.loadBytes(file, kStoreKey)) return 0;
  std::vector<uint8_t> value;
  for (const char* name : {"a", "progress", "", "\xff"}) (void)store.findItem(name, &value);
  // Items written and removed keep the records covering the image.
  const std::string name(reinterpret_cast<const char*>(in.rest()), in.restSize() < 24 ? in.restSize() : 24);
  const std::vector<uint8_t> v(size_t(mode >> 1), 0x5A);
  (void)store.putItem(name.empty() ? std::string("n") : name, v.data(), v.size());
  if (mode & 2) (void)store.removeItem("a");
  (void)store.putItem("a", v.data(), v.size() / 2);
  qz::ElsDataFile again("/nonexistent-fuzz-root", kAppId);
  std::vector<uint8_t> written;
  if (!store.fileBytes(kStoreKey, &written)) __builtin_trap();
  if (!again.loadBytes(written, kStoreKey)) __builtin_trap();
  if (!again.findItem("a", &value) || value.size() != v.size() / 2) __builtin_trap();
  // One bit flipped past the magic (a flipped magic reads as the earliest layout, which has no tag).
  size_t bit = 0;
  for (char c : name) bit = bit * 131 + uint8_t(c);
  bit = 32 + bit % ((written.size() - 4) * 8);
  written[bit / 8] = uint8_t(written[bit / 8] ^ (1u << (bit % 8)));
  qz::ElsDataFile damaged("/nonexistent-fuzz-root", kAppId);
  if (damaged.loadBytes(written, kStoreKey)) __builtin_trap();
  return 0;
}
