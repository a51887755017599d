// The encrypted local store's back end: items written, replaced, removed and
// fitted into freed records; the data file read back by a separate reader
// written from the layout (python with its cryptography package); damaged
// files kept and never read as values, files of the earlier layouts read,
// failed saves reported, the key kept in the keychain folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/security/Crypto.h"
#include "platform/security/Keychain.h"
#include "security/crypto/EncryptedStore.h"

namespace qz {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class EncryptedStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::TempDir() + "els_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + root_ + "'").c_str());
    keychain_ = std::make_unique<platform::FileKeychain>(root_ + "/keychain");
  }
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::unique_ptr<ElsStorage> store(const char* appId = "org.example.sums", ElsSettings settings = ElsSettings()) {
    return std::make_unique<ElsStorage>(keychain_.get(), root_, appId, settings);
  }
  static size_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  std::string get(ElsStorage& s, const std::string& name) {
    std::vector<uint8_t> v;
    bool found = false;
    EXPECT_EQ(s.getItem(name, &v, &found), ElsStorage::kOk);
    return found ? std::string(v.begin(), v.end()) : "<none>";
  }
  // The python reader: the key from the keychain file, the file's layout.
  std::string readWithPython(const std::string& dataFile, const std::string& appId) {
    const std::string keyFile = keychain_->itemPath(ElsStorage::kKeyService, ElsStorage::kKeyService);
    const std::string script = root_ + "/reader.py";
    std::ofstream(script) << R"(import struct, sys
from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key = bytearray(open(sys.argv[1], 'rb').read())
app = sys.argv[3].encode()
for i in range(100):
    key[i % 32] = (key[i % 32] + app[i % len(app)]) & 255
key = bytes(key)
data = open(sys.argv[2], 'rb').read()
assert data[:4] == b'ELS\n' and struct.unpack('<I', data[4:8])[0] == 3
mac = lambda k, m: (lambda h: (h.update(m), h.finalize())[1])(hmac.HMAC(k, hashes.SHA256()))
mac_key = mac(key, b'ELS data file authentication key')
hmac_check = hmac.HMAC(mac_key, hashes.SHA256())
hmac_check.update(data[:-32])
hmac_check.verify(data[-32:])
iv = data[16:32]
dec = lambda b: (lambda d: d.update(b) + d.finalize())(Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor())
assert dec(data[32:48]) == b'ELS check v3 tag'
area = dec(data[48:-32])
at, out = 0, []
up = lambda x: (x + 15) // 16 * 16
while at + 16 <= len(area):
    v, n, s, _ = struct.unpack('<IIII', area[at:at + 16])
    if n:
        name = area[at + 16:at + 16 + n].decode()
        value = area[at + 16 + up(n):at + 16 + up(n) + v]
        out.append('%s=%s' % (name, value.decode()))
    at += 16 + up(n) + v + s
assert at == len(area)
print(';'.join(out))
)";
    std::string out;
    if (FILE* p = popen(("/usr/bin/python3 '" + script + "' '" + keyFile + "' '" + dataFile + "' '" + appId + "' 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string root_;
  std::unique_ptr<platform::FileKeychain> keychain_;
};

TEST_F(EncryptedStoreTest, ItemsAndTheFileLayout) {
  auto s = store();
  ASSERT_TRUE(s->hasKey());
  const std::vector<uint8_t> v = bytes("seven stars");
  ASSERT_EQ(s->setItem("progress", v.data(), v.size()), ElsStorage::kOk);
  const std::string path = s->dataFile().path();
  // 48 bytes of header, one record of 16 + up16(8) + up16(11), the 32-byte tag.
  EXPECT_EQ(fileSize(path), 48u + 16 + 16 + 16 + 32);
  EXPECT_EQ(readWithPython(path, "org.example.sums"), "progress=seven stars");

  // A shorter value in place; a longer one moves; a freed record is reused.
  const std::vector<uint8_t> shorter = bytes("six");
  ASSERT_EQ(s->setItem("progress", shorter.data(), shorter.size()), ElsStorage::kOk);
  EXPECT_EQ(fileSize(path), 96u + 32);
  const std::vector<uint8_t> longer = bytes("a value of more than sixteen bytes");
  ASSERT_EQ(s->setItem("progress", longer.data(), longer.size()), ElsStorage::kOk);
  EXPECT_EQ(fileSize(path), 96u + 16 + 16 + 48 + 32);
  const std::vector<uint8_t> small = bytes("fits");
  ASSERT_EQ(s->setItem("level", small.data(), small.size()), ElsStorage::kOk);
  EXPECT_EQ(fileSize(path), 176u + 32);  // into the freed record
  ASSERT_EQ(s->setItem("empty", nullptr, 0), ElsStorage::kOk);
  ASSERT_EQ(s->setItem("empty", nullptr, 0), ElsStorage::kOk);  // again, in place
  EXPECT_EQ(readWithPython(path, "org.example.sums"),
            "level=fits;progress=a value of more than sixteen bytes;empty=");

  // A second store (a later run) reads the same items under the same key.
  auto again = store();
  EXPECT_EQ(get(*again, "progress"), "a value of more than sixteen bytes");
  EXPECT_EQ(get(*again, "empty"), "");
  EXPECT_EQ(get(*again, "missing"), "<none>");
  ASSERT_EQ(again->removeItem("level"), ElsStorage::kOk);
  EXPECT_EQ(get(*store(), "level"), "<none>");
  ASSERT_EQ(again->reset(), ElsStorage::kOk);
  EXPECT_EQ(fileSize(path), 0u);
  EXPECT_EQ(get(*store(), "progress"), "<none>");
}

// The same items saved twice: a new random IV each time, so neither the
// check block nor the items repeat from one file to the next.
TEST_F(EncryptedStoreTest, EverySaveHasAFreshIv) {
  auto s = store();
  const std::vector<uint8_t> v = bytes("the same value");
  auto saved = [&] {
    EXPECT_EQ(s->setItem("a", v.data(), v.size()), ElsStorage::kOk);
    std::ifstream in(s->dataFile().path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string first = saved();
  const std::string second = saved();
  ASSERT_EQ(first.size(), second.size());
  ASSERT_GE(first.size(), 96u);
  EXPECT_NE(first.substr(16, 16), second.substr(16, 16)) << "IV";
  EXPECT_NE(first.substr(32, 16), second.substr(32, 16)) << "check block";
  EXPECT_NE(first.substr(48, first.size() - 80), second.substr(48, second.size() - 80)) << "items";
  EXPECT_NE(first.substr(first.size() - 32), second.substr(second.size() - 32)) << "tag";
  EXPECT_EQ(readWithPython(s->dataFile().path(), "org.example.sums"), "a=the same value");
}

TEST_F(EncryptedStoreTest, TheKeyLivesInTheKeychainFolderOnly) {
  auto s = store();
  const std::vector<uint8_t> v = bytes("x");
  ASSERT_EQ(s->setItem("a", v.data(), v.size()), ElsStorage::kOk);
  struct stat st;
  ASSERT_EQ(stat(keychain_->folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string keyFile = keychain_->itemPath(ElsStorage::kKeyService, ElsStorage::kKeyService);
  ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // In file storage mode too: no key file beside the data.
  ElsSettings file;
  file.fileStorage = true;
  auto f = store("org.example.sums", file);
  EXPECT_EQ(get(*f, "a"), "x");
  const std::string folder = s->dataFile().path().substr(0, s->dataFile().path().rfind('/'));
  EXPECT_EQ(std::system(("test $(ls -A '" + folder + "' | wc -l) -eq 1").c_str()), 0);
  // Another application's store cannot read these items with its own file key.
  EXPECT_NE(readWithPython(s->dataFile().path(), "org.example.other"), "a=x");
}

TEST_F(EncryptedStoreTest, DamagedFilesAreKeptAndFailuresReported) {
  auto s = store();
  const std::vector<uint8_t> v = bytes("keep me");
  ASSERT_EQ(s->setItem("a", v.data(), v.size()), ElsStorage::kOk);
  const std::string path = s->dataFile().path();
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "x";  // no longer a multiple of 16
  }
  const size_t damaged = fileSize(path);
  for (int32_t mode : {ElsSettings::kDefault, ElsSettings::kNever}) {
    ElsSettings settings;
    settings.fallbackMode = mode;
    auto t = store("org.example.sums", settings);
    const std::vector<uint8_t> w = bytes("new");
    EXPECT_EQ(t->setItem("b", w.data(), w.size()), ElsStorage::kInternalFailure);
    EXPECT_EQ(fileSize(path), damaged);  // the other items are not thrown away
  }
  // A save that cannot be written is a failure, not a success.
  std::system(("rm -rf '" + root_ + "/org.example.sums'").c_str());
  auto u = store();
  const std::string folder = path.substr(0, path.rfind('/'));
  ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0);  // a folder where the file goes
  const std::vector<uint8_t> w = bytes("lost?");
  EXPECT_EQ(u->setItem("c", w.data(), w.size()), ElsStorage::kInternalFailure);
  EXPECT_EQ(get(*u, "c"), "<none>");
}

TEST_F(EncryptedStoreTest, KeychainFallbackAndNames) {
  // Items of the keychain are read when the file lacks them and leave it when written.
  const std::vector<uint8_t> old = bytes("from the keychain");
  ASSERT_EQ(keychain_->put(ElsStorage::kItemLabel, "a", old.data(), old.size()), platform::FileKeychain::Status::Ok);
  auto s = store();
  EXPECT_EQ(get(*s, "a"), "from the keychain");
  const std::vector<uint8_t> v = bytes("file");
  ASSERT_EQ(s->setItem("a", v.data(), v.size()), ElsStorage::kOk);
  std::vector<uint8_t> left;
  EXPECT_EQ(keychain_->get(ElsStorage::kItemLabel, "a", &left), platform::FileKeychain::Status::NotFound);
  EXPECT_EQ(get(*s, "a"), "file");

  // "once": an empty file at the first construction, no keychain afterwards.
  ElsSettings once;
  once.fallbackMode = ElsSettings::kOnce;
  auto o = store("org.example.once", once);
  EXPECT_EQ(fileSize(o->dataFile().path()), 48u + 32);

  // Identifiers that cannot be file names are stored under their digest.
  const std::string longId(300, 'x');
  auto l = store(longId.c_str());
  ASSERT_EQ(l->setItem("a", v.data(), v.size()), ElsStorage::kOk);
  EXPECT_LT(l->dataFile().path().size(), root_.size() + 200);
  auto slash = store("../../escape");
  EXPECT_EQ(slash->dataFile().path().find(".."), std::string::npos);
  EXPECT_EQ(get(*store(longId.c_str()), "a"), "file");
}

TEST_F(EncryptedStoreTest, ARandomSourceThatFailsLosesNothing) {
  // No key can be made: nothing is stored, and no key item is left behind.
  platform::failRandomSourceForTesting(true);
  auto none = store();
  EXPECT_FALSE(none->hasKey());
  const std::vector<uint8_t> v = bytes("kept");
  EXPECT_EQ(none->setItem("a", v.data(), v.size()), ElsStorage::kInternalFailure);
  std::vector<uint8_t> key;
  EXPECT_EQ(keychain_->get(ElsStorage::kKeyService, ElsStorage::kKeyService, &key),
            platform::FileKeychain::Status::NotFound);
  platform::failRandomSourceForTesting(false);

  // With a key, a save that cannot have its fresh IV keeps the file as it was.
  auto s = store();
  ASSERT_EQ(s->setItem("a", v.data(), v.size()), ElsStorage::kOk);
  const std::string path = s->dataFile().path();
  std::ifstream before(path, std::ios::binary);
  const std::string was((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  platform::failRandomSourceForTesting(true);
  const std::vector<uint8_t> w = bytes("lost?");
  EXPECT_EQ(s->setItem("b", w.data(), w.size()), ElsStorage::kInternalFailure);
  // In place too: the value half written into the loaded image is not what the store answers or saves later.
  const std::vector<uint8_t> shorter = bytes("k");
  EXPECT_EQ(s->setItem("a", shorter.data(), shorter.size()), ElsStorage::kInternalFailure);
  platform::failRandomSourceForTesting(false);
  EXPECT_EQ(get(*s, "a"), "kept");
  std::ifstream after(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), was);
  EXPECT_EQ(get(*store(), "a"), "kept");
  EXPECT_EQ(get(*store(), "b"), "<none>");
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every single bit of a stored file flipped in turn: a read answers the value that was stored or an error,
// never another value, and never "no such item" for an item that is there; a write into the file is refused
// and leaves it as it is; a remove is refused too.
TEST_F(EncryptedStoreTest, NoFlippedBitReadsAsAValueOrAsAMissingItem) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"progress", "seven stars"}, {"name", "Mia"}, {"level", std::string(40, 'x') + "end"}};
  std::string path;
  {
    auto s = store();
    for (const auto& [name, value] : items) {
      const std::vector<uint8_t> v = bytes(value);
      ASSERT_EQ(s->setItem(name, v.data(), v.size()), ElsStorage::kOk);
    }
    path = s->dataFile().path();
  }
  const std::string good = readAll(path);
  ASSERT_FALSE(good.empty());
  size_t refusedReads = 0;
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::string damaged = good;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    writeAll(path, damaged);
    auto s = store();
    for (const auto& [name, value] : items) {
      std::vector<uint8_t> v;
      bool found = false;
      const int32_t result = s->getItem(name, &v, &found);
      if (result != ElsStorage::kOk) {
        ++refusedReads;
        continue;
      }
      ASSERT_TRUE(found) << "bit " << bit << ": " << name << " vanished";
      ASSERT_EQ(std::string(v.begin(), v.end()), value) << "bit " << bit << ": " << name;
    }
    const std::vector<uint8_t> w = bytes("new");
    ASSERT_EQ(s->setItem("other", w.data(), w.size()), ElsStorage::kInternalFailure) << "bit " << bit;
    ASSERT_EQ(s->removeItem("name"), ElsStorage::kInternalFailure) << "bit " << bit;
    ASSERT_EQ(readAll(path), damaged) << "bit " << bit;
  }
  EXPECT_EQ(refusedReads, good.size() * 8 * items.size()) << "every damaged file is refused whole";
  // The intact file reads again, and a reset clears a damaged one.
  writeAll(path, good);
  EXPECT_EQ(get(*store(), "name"), "Mia");
  std::string cut = good.substr(0, good.size() - 16);
  writeAll(path, cut);
  auto s = store();
  std::vector<uint8_t> v;
  bool found = true;
  EXPECT_EQ(s->getItem("name", &v, &found), ElsStorage::kNotAvailable) << "cut short";
  EXPECT_FALSE(found);
  EXPECT_EQ(s->getItem("never set", &v, &found), ElsStorage::kNotAvailable) << "it might have been there";
  EXPECT_EQ(s->reset(), ElsStorage::kOk);
  EXPECT_EQ(get(*s, "name"), "<none>");
  // Items the keychain holds are still read from it when the file is damaged.
  const std::vector<uint8_t> old = bytes("from the keychain");
  ASSERT_EQ(keychain_->put(ElsStorage::kItemLabel, "kept", old.data(), old.size()), platform::FileKeychain::Status::Ok);
  writeAll(path, cut);
  EXPECT_EQ(get(*store(), "kept"), "from the keychain");
}

// A data file of the current layout around a plain item area, keyed as the store keys the application's file.
std::vector<uint8_t> fileAround(const std::vector<uint8_t>& area, const uint8_t storeKey[32], const std::string& appId) {
  uint8_t key[32];
  std::memcpy(key, storeKey, 32);
  for (size_t i = 0; i < 100; ++i) key[i % 32] = static_cast<uint8_t>(key[i % 32] + static_cast<uint8_t>(appId[i % appId.size()]));
  std::vector<uint8_t> file(48 + area.size(), 0);
  const uint8_t magic[8] = {0x45, 0x4C, 0x53, 0x0A, 2, 0, 0, 0};
  std::memcpy(file.data(), magic, 8);
  for (int i = 0; i < 16; ++i) file[16 + i] = static_cast<uint8_t>(i * 7);
  const uint8_t* iv = file.data() + 16;
  EXPECT_TRUE(platform::aesCbcNoPadding(platform::CipherOp::Encrypt, key, 32, iv,
                                        reinterpret_cast<const uint8_t*>("ELS check block\n"), 16, file.data() + 32));
  EXPECT_TRUE(platform::aesCbcNoPadding(platform::CipherOp::Encrypt, key, 32, iv, area.data(), area.size(), file.data() + 48));
  return file;
}

// A free record read from a file with filler after its V (S given, or implied by a V that is not a multiple of
// 16, as earlier writers left it): an item put into it takes the whole record, so the records still cover the
// image and the item after it is still there when the file is read again.
TEST_F(EncryptedStoreTest, AnItemPutIntoAFreeRecordWithFillerKeepsTheItemsAfterIt) {
  const uint8_t storeKey[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const std::string appId = "org.example.sums";
  struct Case {
    uint32_t v, s;
  };
  for (const Case c : {Case{37, 0}, Case{16, 32}, Case{0, 48}, Case{45, 3}}) {
    SCOPED_TRACE(testing::Message() << "V " << c.v << " S " << c.s);
    std::vector<uint8_t> area(16 + 48, 0xEE);  // the free record, 48 bytes of area in all
    const uint32_t head[4] = {c.v, 0, c.s, 0};
    std::memcpy(area.data(), head, 16);
    const uint32_t keep[4] = {4, 4, 12, 0};  // "keep" = "kept"
    area.resize(area.size() + 16, 0);
    std::memcpy(area.data() + 64, keep, 16);
    const std::string rest = std::string("keep", 4) + std::string(12, '\0') + "kept" + std::string(12, '\0');
    area.insert(area.end(), rest.begin(), rest.end());

    ElsDataFile store(root_, appId);
    ASSERT_TRUE(store.loadBytes(fileAround(area, storeKey, appId), storeKey));
    const std::vector<uint8_t> v = bytes("fourteen bytes");  // needs 32 bytes of area: all 48, or V alone where V holds them
    ASSERT_TRUE(store.putItem("a", v.data(), v.size()));
    EXPECT_EQ(store.image().size(), area.size());  // into the free record, not appended

    ElsDataFile again(root_, appId);
    ASSERT_TRUE(again.loadBytes(fileAround(store.image(), storeKey, appId), storeKey));
    std::vector<uint8_t> found;
    ASSERT_TRUE(again.findItem("keep", &found));
    EXPECT_EQ(std::string(found.begin(), found.end()), "kept");
    ASSERT_TRUE(again.findItem("a", &found));
    EXPECT_EQ(found, v);
  }
}

// A file holding a name twice (the store never writes one, a damaged or foreign file may): the value put is the
// value read back, and a removed name is gone, the later record of it as well.
TEST_F(EncryptedStoreTest, ANameHeldTwiceReadsAsTheLastPutOrRemoved) {
  const uint8_t storeKey[32] = {3, 1, 4, 1, 5, 9, 2, 6};
  const std::string appId = "org.example.sums";
  auto record = [](const std::string& name, const std::string& value) {
    std::vector<uint8_t> r(16, 0);
    const uint32_t head[4] = {static_cast<uint32_t>(value.size()), static_cast<uint32_t>(name.size()),
                              static_cast<uint32_t>((16 - value.size() % 16) % 16), 0};
    std::memcpy(r.data(), head, 16);
    r.insert(r.end(), name.begin(), name.end());
    r.resize((r.size() + 15) / 16 * 16, 0);
    r.insert(r.end(), value.begin(), value.end());
    r.resize((r.size() + 15) / 16 * 16, 0);
    return r;
  };
  std::vector<uint8_t> area = record("a", "");
  const std::vector<uint8_t> second = record("a", "old");
  area.insert(area.end(), second.begin(), second.end());
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "put");
    ElsDataFile store(root_, appId);
    ASSERT_TRUE(store.loadBytes(fileAround(area, storeKey, appId), storeKey));
    const std::vector<uint8_t> v = bytes("new");
    if (remove) EXPECT_TRUE(store.removeItem("a"));
    else ASSERT_TRUE(store.putItem("a", v.data(), v.size()));
    ElsDataFile again(root_, appId);
    ASSERT_TRUE(again.loadBytes(fileAround(store.image(), storeKey, appId), storeKey));
    std::vector<uint8_t> found;
    EXPECT_EQ(again.findItem("a", &found), !remove);
    if (!remove) {
      EXPECT_EQ(found, v);
    }
  }
}

// Records whose V + S is no multiple of 16 come from no writer (an S of 0 with V off the grid is the earlier
// writers' implied filler): the file is refused as damaged, since such a record, written again, would read
// another way and take the records after it with it.
TEST_F(EncryptedStoreTest, RecordsOffTheSixteenByteGridAreRefused) {
  const uint8_t storeKey[32] = {2, 7, 1, 8, 2, 8};
  const std::string appId = "org.example.sums";
  struct Record {
    uint32_t v, n, s;
  };
  struct Case {
    std::vector<Record> records;  // laid end to end, covering the area
    bool loads;
  };
  const Case cases[] = {
      {{{0, 0, 1}, {0, 0, 15}}, false},
      {{{3, 1, 2}, {0, 0, 11}}, false},
      {{{16, 0, 17}, {0, 0, 15}}, false},
      {{{2, 1, 0}}, true},  // S implied: 14
      {{{2, 1, 14}}, true},
      {{{0, 0, 32}, {5, 1, 11}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first record V " << c.records[0].v << " S " << c.records[0].s);
    std::vector<uint8_t> area;
    for (const Record& r : c.records) {
      const uint32_t head[4] = {r.v, r.n, r.s, 0};
      const size_t at = area.size();
      area.resize(at + 16 + (r.n + 15) / 16 * 16 + r.v + (r.s || r.v % 16 == 0 ? r.s : 16 - r.v % 16), 'a');
      std::memcpy(area.data() + at, head, 16);
    }
    ElsDataFile store(root_, appId);
    EXPECT_EQ(store.loadBytes(fileAround(area, storeKey, appId), storeKey), c.loads);
    if (!c.loads) continue;
    const std::vector<uint8_t> v = bytes("b");
    ASSERT_TRUE(store.putItem("b", v.data(), v.size()));
    ASSERT_TRUE(store.putItem("a", v.data(), v.size()));
    ElsDataFile again(root_, appId);
    EXPECT_TRUE(again.loadBytes(fileAround(store.image(), storeKey, appId), storeKey));
  }
}

// Files of the earlier layouts (version 2 without a tag, and the earliest one without a header, keyed with the
// store key itself) still read; the next save writes the current layout, which the outside reader checks.
TEST_F(EncryptedStoreTest, FilesOfTheEarlierLayoutsStillRead) {
  const std::string appId = "org.example.sums";
  std::string path;
  {
    auto s = store();
    ASSERT_TRUE(s->hasKey());
    ASSERT_TRUE(s->dataFile().preparePaths());
    path = s->dataFile().path();
  }
  std::vector<uint8_t> storeKey;
  ASSERT_EQ(keychain_->get(ElsStorage::kKeyService, ElsStorage::kKeyService, &storeKey),
            platform::FileKeychain::Status::Ok);
  ASSERT_EQ(storeKey.size(), 32u);
  // One record: "level" = "seven".
  std::vector<uint8_t> area(16, 0);
  const uint32_t head[4] = {5, 5, 11, 0};
  std::memcpy(area.data(), head, 16);
  const std::string rest = std::string("level", 5) + std::string(11, '\0') + "seven" + std::string(11, '\0');
  area.insert(area.end(), rest.begin(), rest.end());

  std::vector<uint8_t> earliest(16, 0);
  for (int i = 0; i < 16; ++i) earliest[i] = static_cast<uint8_t>(100 + i);
  earliest.resize(16 + area.size());
  ASSERT_TRUE(platform::aesCbcNoPadding(platform::CipherOp::Encrypt, storeKey.data(), 32, earliest.data(), area.data(),
                                        area.size(), earliest.data() + 16));
  for (const auto& [what, file] : {std::pair<const char*, std::vector<uint8_t>>{"version 2", fileAround(area, storeKey.data(), appId)},
                                   std::pair<const char*, std::vector<uint8_t>>{"earliest", earliest}}) {
    SCOPED_TRACE(what);
    writeAll(path, std::string(file.begin(), file.end()));
    auto s = store();
    EXPECT_EQ(get(*s, "level"), "seven");
    const std::vector<uint8_t> v = bytes("stars");
    ASSERT_EQ(s->setItem("more", v.data(), v.size()), ElsStorage::kOk);
    const std::string now = readAll(path);
    ASSERT_GE(now.size(), 8u);
    EXPECT_EQ(now[4], 3) << "written in the current layout";
    EXPECT_EQ(readWithPython(path, appId), "level=seven;more=stars");
    EXPECT_EQ(get(*store(), "level"), "seven");
  }
}

}  // namespace
}  // namespace qz
