// Numbered files of hashed shared-object names found by their key block.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectHashedFiles.h"
#include "storage/sharedobject/SharedObjectNames.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {
namespace {

// Fills one hash folder with numbered files, then checks that the search goes by the key block
// inside a file, while the highest number comes from the file names. keyedImage makes the bytes in
// memory and the test's put stores them. The same folder serves a hit and a miss, so its mix of
// near misses matters to both.
std::vector<uint8_t> keyedImage(const std::string& key) {
  TaggedBlockBuffer buffer;
  writeSharedObjectFile(buffer, 0, "n", key, [](TaggedBlockBuffer& b) {
    b.writeU32(3);
    const uint8_t record[] = {0x03, 'a', 0x04, 0x01, 0x00};
    b.writeBytes(record, sizeof record);
    return true;
  });
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.position());
}

TEST(SharedObjectHashedFilesTest, TheKeyBlockNamesTheFileAndTheOthersRaiseTheCounter) {
  const std::string root = std::string(QZ_SOL_OUT) + "/hashed-" + std::to_string(::getpid());
  const std::string folder = root + "/" + longNameHash("/a/very/long/path/k2.sol");
  // The assertion needs a lambda returning void, and its failure leaves only the lambda, not the
  // test.
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(writeSharedObjectImage(folder + "/" + name, bytes.data(), bytes.size(), false));
  };
  put("00000001.sol", keyedImage("/a/very/long/path/k1.sol"));
  // The key is stored in mixed case and searched in lower case below, so the match ignores case.
  put("00000002.sol", keyedImage("/A/Very/Long/Path/K2.sol"));
  put("00000010.txt", keyedImage("/a/very/long/path/k2.sol"));   // another extension: no candidate
  put("00000009.SOL", keyedImage(""));                            // no key block
  std::vector<uint8_t> cut = keyedImage("/a/very/long/path/k2.sol");
  cut.resize(cut.size() - 3);  // its key block runs past the end
  put("00000003.sol", cut);
  ASSERT_EQ(::mkdir((folder + "/0000000A.sol").c_str(), 0755), 0);

  uint32_t highest = 0;
  EXPECT_EQ(findHashedSharedObjectFile(folder, "/a/very/long/path/k2.sol", ".sol", &highest),
            folder + "/00000002.sol");
  // The 9 comes from 00000009.SOL, which counts without a key block and with its extension in
  // capitals. Counting the directory would give 10, and the .txt file 16, as the numbers are
  // hexadecimal.
  EXPECT_EQ(highest, 9u);
  highest = 0;
  EXPECT_EQ(findHashedSharedObjectFile(folder, "/a/very/long/path/k3.sol", ".sol", &highest), "");
  EXPECT_EQ(highest, 9u);
  highest = 4;
  // A missing folder leaves the caller's 4 as it was, so the next name is number 5.
  EXPECT_EQ(findHashedSharedObjectFile(root + "/missing", "k", ".sol", &highest), "");
  EXPECT_EQ(highest, 4u);
  EXPECT_EQ(hashedSharedObjectFileName(highest + 1, ".sol"), "00000005.sol");
  EXPECT_EQ(hashedSharedObjectFileName(0xABCDEF12, ".ssl"), "ABCDEF12.ssl");
  (void)std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace qz
