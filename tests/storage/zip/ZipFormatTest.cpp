// The zip layout against outside references: what the writer makes passes
// unzip's test and reads in python's zipfile with the same names, bytes,
// times and attributes; archives made by python and by the zip tool read
// here as python reads them; crafted archives with wrong CRCs, lying sizes
// and methods are refused with their errors.
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/zip/ZipFormat.h"
#include "storage/zip/ZipTestTools.h"

namespace qz::storage::zip {
namespace {

using testing::readFileBytes;
using testing::runCommand;
using testing::runPython;
using testing::writeFileBytes;
using testing::writeFileText;

// Gives lowercase hex without separators, the form python's bytes.hex() prints, so both dumps
// compare as text. The loop variable is unsigned because a signed char of 0x80 or above would
// shift to a negative index. Byte 0xFC gives digits[15] and digits[12], "fc".
std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// python's view of an archive, one line per entry and the archive's comment last: name, time components,
// external attributes, method, CRC, the data (read through zipfile, which checks the CRC) and the comment in hex.
const char* kPythonDump = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    y, mo, d, h, mi, s = i.date_time
    print('%s|%d-%d-%d %d:%d:%d|%08x|%d|%08x|%s|%s' % (i.filename, y, mo, d, h, mi, s, i.external_attr,
          i.compress_type, i.CRC, z.read(i).hex(), i.comment.hex()))
print('comment|' + z.comment.hex())
)";

// The same view through this system's reader; the data decoded and checked.
std::string ourDump(const std::vector<uint8_t>& archive) {
  Directory dir;
  // A failure becomes the returned text instead of an assertion, so the caller's comparison with
  // the expected dump fails and shows which error the reader gave.
  if (ZipError e = readDirectory(archive.data(), archive.size(), &dir); e != ZipError::None)
    return std::string("error: ") + zipErrorText(e);
  std::string out;
  for (const CentralRecord& r : dir.entries) {
    StoredData stored;
    std::vector<uint8_t> data;
    if (ZipError e = locateData(archive.data(), archive.size(), r, &stored); e != ZipError::None)
      return std::string("error: ") + zipErrorText(e);
    if (ZipError e = decodeData(stored, &data); e != ZipError::None) return std::string("error: ") + zipErrorText(e);
    // Only the numeric fields go through this buffer. The name, data and comment have no fixed
    // length and are joined as strings below, so none of them can be cut off.
    char line[160];
    // Unpacks the MS-DOS fields: the date holds years since 1980 above bit 9, the month in 4 bits
    // and the day in 5; the time holds hours, minutes and seconds halved. A second of 26 is stored
    // as 13 and printed as 26, while 59 is stored as 29 and printed as 58. The format has to match
    // the print in kPythonDump character for character.
    std::snprintf(line, sizeof line, "|%d-%d-%d %d:%d:%d|%08x|%d|%08x|", (r.date >> 9) + 1980, (r.date >> 5) & 15,
                  r.date & 31, r.time >> 11, (r.time >> 5) & 63, (r.time & 31) * 2, r.externalAttributes, r.method,
                  r.crc);
    out += r.name + line + hexOf(std::string(data.begin(), data.end())) + "|" + hexOf(r.comment) + "\n";
  }
  return out + "comment|" + hexOf(dir.comment) + "\n";
}

// Bytes that deflate only in part, the same on each run for a given size and seed. Stretches of 97
// bytes alternate: indexes 0 to 96 repeat the letters a to g, 97 to 193 are random, and so on. The
// generator advances only in the random stretches.
std::vector<uint8_t> seeded(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = (i / 97) % 2 ? uint8_t(random()) : uint8_t('a' + i % 7);
  return out;
}

class ZipFormatTest : public testing::ZipFolderTest {};

// One text, expected, is built from the rows and then compared with both python's dump and this
// reader's, so an error shared by the writer and the reader still shows against python.
TEST_F(ZipFormatTest, WrittenArchivesPassUnzipAndReadInPythonAsWritten) {
  const std::vector<uint8_t> big = seeded(300000, 7);
  // The rows below keep raw pointers into these strings and into big, so all of them must outlive
  // the table.
  const std::string abc = "abc", text = "zwei plus drei ist f\xc3\xbc" "nf\n", target = "../shared/sum.txt";
  struct Row {
    const char* name;
    bool compress;
    uint32_t flags;
    DosTime time;
    const uint8_t* data;
    size_t size;
  };
  // Later checks pick entries by their place in this table: 0 the deflated text, 3 the name beyond
  // ASCII, 4 the empty file, 6 the link. A new row belongs at the end, and the expected count of 7
  // changes with it. Months are passed counting from 0, so (1999, 11, 31) is the last day of
  // December.
  const Row rows[] = {
      {"abc.txt", true, kDefaultFileFlags, dosTimeOf(2024, 1, 29, 13, 45, 58), reinterpret_cast<const uint8_t*>(abc.data()), 3},
      {"stored/plain.bin", false, 0x81ED0000, dosTimeOf(1999, 11, 31, 23, 59, 59), big.data(), 1000},
      {"deflated/big.bin", true, kDefaultFileFlags, dosTimeOf(2026, 11, 29, 0, 0, 0), big.data(), big.size()},
      {"aufgaben/f\xc3\xbcnf.txt", true, kDefaultFileFlags, {}, reinterpret_cast<const uint8_t*>(text.data()), text.size()},
      {"empty.txt", true, kDefaultFileFlags, dosTimeOf(2020, 5, 5, 5, 5, 5), nullptr, 0},
      {"folder/", false, kDirectoryFlags, dosTimeOf(2021, 0, 1, 8, 0, 0), nullptr, 0},
      {"folder/link", false, kLinkFlags, dosTimeOf(2021, 0, 1, 8, 0, 2), reinterpret_cast<const uint8_t*>(target.data()), target.size()},
  };
  std::vector<uint8_t> archive;
  Writer writer(&archive);
  std::string expected;
  for (const Row& row : rows) {
    ASSERT_EQ(writer.add({row.name, row.compress, row.flags, row.time, row.data, row.size}), ZipError::None);
    char line[160];
    const DosTime t = row.time;
    // python shows a missing time as 1980-0-0 00:00:00 (the zero fields).
    std::snprintf(line, sizeof line, "|%d-%d-%d %d:%d:%d|%08x|%d|%08x|", (t.date >> 9) + 1980, (t.date >> 5) & 15,
                  t.date & 31, t.time >> 11, (t.time >> 5) & 63, (t.time & 31) * 2, row.flags, row.compress ? 8 : 0,
                  crc32Of(row.data, row.size));
    // The closing bar is followed by nothing because the entries are written without a comment,
    // and python prints an empty comment as empty hex.
    expected += std::string(row.name) + line + hexOf(std::string(reinterpret_cast<const char*>(row.data), row.size)) + "|\n";
  }
  uint32_t length = 0;
  // Comes after the last add: the central directory and the end record describe the entries added
  // before them.
  ASSERT_EQ(writer.finish(&length), ZipError::None);
  ASSERT_EQ(length, archive.size());
  expected += "comment|\n";
  const std::string path = root_ + "/written.zip";
  writeFileBytes(path, archive.data(), archive.size());

  // Starts as a failure, because runCommand returns without setting the status when the command
  // cannot be started.
  int status = -1;
  const std::string tested = runCommand("unzip -t '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << tested;
  EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
  EXPECT_EQ(runPython(root_, kPythonDump, "'" + path + "'"), expected);
  EXPECT_EQ(ourDump(archive), expected);

  // The fixed fields of the layout: "abc" deflated, a link's versions, the sizes adding up.
  Directory dir;
  ASSERT_EQ(readDirectory(archive.data(), archive.size(), &dir), ZipError::None);
  // An assertion that ends the test, since the indexes up to 6 below would otherwise read past the
  // vector.
  ASSERT_EQ(dir.entries.size(), 7u);
  EXPECT_EQ(dir.entries[0].method, kMethodDeflated);
  EXPECT_EQ(dir.entries[0].uncompressedSize, 3u);
  // Computed with zlib directly and not with crc32Of, which already supplied the CRCs in the
  // expected text.
  EXPECT_EQ(dir.entries[0].crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>("abc"), 3)));
  EXPECT_EQ(dir.entries[6].versionNeeded, kVersionLink);
  EXPECT_EQ(dir.entries[6].versionMadeBy, kVersionDefault);
  // The needed version stands right after the 4-byte signature of the local header, low byte
  // first. This checks the local copy of the field; the lines above read the central one.
  EXPECT_EQ(archive[dir.entries[6].localHeaderOffset + 4], kVersionLink & 0xFF);
  EXPECT_EQ(dir.entries[0].versionNeeded, kVersionDefault);
  // Compares the whole flags field, so any further bit set beside the UTF-8 one fails too.
  EXPECT_EQ(dir.entries[3].generalFlags, kFlagUtf8Name) << "a name beyond ASCII is marked UTF-8";
  EXPECT_EQ(dir.entries[0].generalFlags, 0);
  // Adds up each part the archive should consist of: the end record, the central directory and,
  // for each entry, a local header, its name and its data. Equality with the real size rules out
  // gaps, extra fields and records after the data.
  uint64_t sum = kEndRecordSize + dir.centralSize;
  for (const CentralRecord& r : dir.entries) sum += kLocalHeaderSize + r.name.size() + r.compressedSize;
  EXPECT_EQ(sum, archive.size());
  // 5 << 11 is 0x2800, 5 << 5 is 0xA0 and 5 / 2 is 2; the odd second is lost in the halving.
  EXPECT_EQ(dir.entries[4].time, 0x28A2);  // 05:05:04
  EXPECT_EQ(dir.entries[3].time | dir.entries[3].date, 0) << "no time written as zeros";
  // Times the fields cannot hold become the nearest they can: 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
  EXPECT_EQ(dosTimeOf(1970, 0, 1, 0, 0, 0).date, 1 << 5 | 1);
  EXPECT_EQ(dosTimeOf(1970, 0, 1, 0, 0, 0).time, 0);
  // The year has 7 bits, so 127 is the largest it can hold, and 1980 + 127 = 2107.
  EXPECT_EQ(dosTimeOf(2200, 5, 5, 5, 5, 5).date, 127 << 9 | 12 << 5 | 31);
  // The last field is 29, for second 58, although its 5 bits could hold 31.
  EXPECT_EQ(dosTimeOf(2200, 5, 5, 5, 5, 5).time, 23 << 11 | 59 << 5 | 29);

  // An archive of no entries is the end record alone.
  std::vector<uint8_t> empty;
  Writer none(&empty);
  ASSERT_EQ(none.finish(&length), ZipError::None);
  EXPECT_EQ(length, kEndRecordSize);
  writeFileBytes(root_ + "/empty.zip", empty.data(), empty.size());
  // A bare file name is enough here because runPython changes into the folder first.
  EXPECT_EQ(runPython(root_, kPythonDump, "empty.zip"), "comment|\n");

  // Written after other bytes, offsets count from the archive's first byte.
  std::vector<uint8_t> after = {1, 2, 3, 4, 5};
  // The writer appends to what the vector already holds and leaves the 5 bytes in place.
  Writer behind(&after);
  ASSERT_EQ(behind.add({"abc.txt", true, kDefaultFileFlags, rows[0].time, rows[0].data, 3}), ZipError::None);
  ASSERT_EQ(behind.finish(&length), ZipError::None);
  EXPECT_EQ(length, after.size() - 5);
  std::vector<uint8_t> cut(after.begin() + 5, after.end());
  // With the 5 leading bytes cut away the archive must read on its own, which fails if the
  // recorded offsets counted from the start of the vector. The expected text is the first row's
  // line, up to and including its newline, then the empty archive comment.
  EXPECT_EQ(ourDump(cut), expected.substr(0, expected.find('\n') + 1) + "comment|\n");
}

TEST_F(ZipFormatTest, EntriesDeflatedOnSeveralThreadsMakeTheSameArchive) {
  std::vector<std::vector<uint8_t>> data;
  // Entries 0, 3 and 6 have 1000 bytes and the others over 300000 (entry 1 has 304099), so a short
  // entry can be finished before a longer one ahead of it. The archive must still keep the order
  // of the list.
  for (uint32_t i = 0; i < 9; ++i) data.push_back(seeded(i % 3 == 0 ? 1000 : 300000 + 4099 * i, i));
  std::vector<std::string> names;
  for (size_t i = 0; i < data.size(); ++i) names.push_back("part" + std::to_string(i));
  // The entries point into data, so that vector is filled completely first; growing it afterwards
  // could leave the pointers dangling. Entry 4 alone is stored, so the shared run also mixes both
  // methods.
  std::vector<WriteEntry> entries;
  for (size_t i = 0; i < data.size(); ++i)
    entries.push_back({names[i], i != 4, kDefaultFileFlags, dosTimeOf(2026, 11, 29, 10, 0, int(i)), data[i].data(),
                       data[i].size()});
  std::vector<uint8_t> one, shared;
  Writer byOne(&one), byAll(&shared);
  // The reference archive: the same entries added one at a time.
  for (const WriteEntry& e : entries) ASSERT_EQ(byOne.add(e), ZipError::None);
  ASSERT_EQ(byAll.addAll(entries, 4), ZipError::None);
  uint32_t a = 0, b = 0;
  ASSERT_EQ(byOne.finish(&a), ZipError::None);
  ASSERT_EQ(byAll.finish(&b), ZipError::None);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(one == shared) << "the same archive byte for byte";
  writeFileBytes(root_ + "/shared.zip", shared.data(), shared.size());
  int status = -1;
  runCommand("unzip -t '" + root_ + "/shared.zip' 2>&1", &status);
  EXPECT_EQ(status, 0);
}

TEST_F(ZipFormatTest, ArchivesOfPythonAndTheZipToolReadAsPythonReadsThem) {
  // python: stored and deflated entries, a folder, an empty file, a name beyond ASCII, a link, comments.
  const char* make = R"(
import zipfile
with zipfile.ZipFile('python.zip', 'w') as z:
    z.comment = b'archive comment: sums for the second class'
    def add(name, data, method, attr, time=(2025, 3, 14, 15, 9, 26), comment=b''):
        i = zipfile.ZipInfo(name, time)
        i.compress_type = method
        i.external_attr = attr
        i.comment = comment
        z.writestr(i, data)
    add('stored.txt', b'1+1=2\n' * 50, zipfile.ZIP_STORED, 0o100644 << 16, comment=b'stored one')
    add('deflated.txt', b'2+2=4\n' * 5000, zipfile.ZIP_DEFLATED, 0o100600 << 16)
    add('folder/', b'', zipfile.ZIP_STORED, (0o40755 << 16) | 0x10)
    add('folder/empty', b'', zipfile.ZIP_DEFLATED, 0o100644 << 16)
    add('\u00fcbung/f\u00fcnf.txt', 'f\u00fcnf'.encode(), zipfile.ZIP_DEFLATED, 0o100644 << 16, (1980, 1, 1, 0, 0, 0))
    add('link', b'deflated.txt', zipfile.ZIP_STORED, 0o120777 << 16)
    add('dos-readonly.txt', b'r', zipfile.ZIP_STORED, 0x01)
print('ok')
)";
  // runPython joins the error output to the standard output, so a python traceback makes this
  // comparison fail and appears in its message.
  ASSERT_EQ(runPython(root_, make), "ok\n");
  // The zip tool: a tree with a link kept as a link, an empty file and a folder, deflated and stored, with a
  // comment; and one entry streamed from a pipe, whose sizes follow its data.
  ASSERT_EQ(std::system(("cd '" + root_ + "' && mkdir -p tree/sub/deeper && printf '3+4=7\\n%.0s' $(seq 400) > "
                         "tree/sub/sums.txt && head -c 20000 /dev/urandom > tree/noise.bin && : > tree/empty && "
                         "ln -s sub/sums.txt tree/link && touch -d '2023-06-07 08:09:10' tree/sub/sums.txt && "
                         "echo 'tree comment' | zip -q -r -y -z tool.zip tree && "
                         "zip -q -0 -r -y stored.zip tree && printf 'piped text' | zip -q piped.zip -")
                            .c_str()),
            0);
  for (const char* name : {"python.zip", "tool.zip", "stored.zip", "piped.zip"}) {
    const std::string path = root_ + "/" + name;
    const std::string expected = runPython(root_, kPythonDump, "'" + path + "'");
    // The archive's comment is the last line the python program prints, so finding it shows that
    // python read all entries. Without this check, a python failure would be reported as a
    // difference in our reader.
    ASSERT_NE(expected.find("comment|"), std::string::npos) << name << ": " << expected;
    EXPECT_EQ(ourDump(readFileBytes(path)), expected) << name;
  }
  // The attributes read as the entries' flags: Unix modes as they are, MS-DOS attributes made a type and mode.
  Directory dir;
  const std::vector<uint8_t> python = readFileBytes(root_ + "/python.zip");
  ASSERT_EQ(readDirectory(python.data(), python.size(), &dir), ZipError::None);
  ASSERT_EQ(dir.entries.size(), 7u);
  // The upper 16 bits are the Unix mode, 0o40755 = 0x41ED, and are kept as they are together with
  // the MS-DOS folder bit 0x10.
  EXPECT_EQ(flagsFromAttributes(dir.entries[2].externalAttributes), 0x41ED0010u);
  EXPECT_EQ(flagsFromAttributes(dir.entries[5].externalAttributes) & kTypeMask, kTypeLink);
  // Here the upper half is zero, so type and mode are made from the MS-DOS bits: 0x8124 is
  // 0o100444, a regular file without write permission. The original low bits stay in the result.
  EXPECT_EQ(flagsFromAttributes(dir.entries[6].externalAttributes), 0x81240001u) << "read-only: FILE, mode 0444";
  EXPECT_EQ(flagsFromAttributes(0x10), 0x41ED0010u) << "an MS-DOS folder: DIRECTORY, mode 0755";
  // Neither read-only nor a folder: 0x81A4 is 0o100644, a regular file its owner may write.
  EXPECT_EQ(flagsFromAttributes(0x20), 0x81A40020u);
}

// An archive of one entry with the given stored bytes and recorded fields, made by hand.
std::vector<uint8_t> craft(uint16_t method, const std::vector<uint8_t>& stored, uint32_t crc, uint32_t compressed,
                           uint32_t uncompressed, uint16_t general = 0) {
  // The CRC and both sizes go into the local and the central header just as passed and are never
  // compared with the stored bytes. That lets a caller record false values while the two headers
  // still agree with each other.
  std::vector<uint8_t> out;
  // Zip numbers are little-endian: the low byte goes first, so 0x0102 is written as 02 01.
  auto p16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  // The low half goes first. The comma operator keeps the two calls in order, as it does in the
  // field lists below.
  auto p32 = [&](uint32_t v) { p16(v & 0xFFFF), p16(v >> 16); };
  const std::string name = "entry.bin";
  // Local header: signature, needed version, flags, method, time and date, then the CRC, the sizes
  // and the lengths of name and extra field, 30 bytes in all.
  p32(sig::kLocalHeader), p16(20), p16(general), p16(method), p16(0), p16(0x5A21);
  p32(crc), p32(compressed), p32(uncompressed), p16(uint32_t(name.size())), p16(0);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), stored.begin(), stored.end());
  // Taken once the entry's name and data are in place: this is where the central directory starts,
  // and the end record refers to it.
  const uint32_t central = uint32_t(out.size());
  p32(sig::kCentralRecord), p16(20), p16(20), p16(general), p16(method), p16(0), p16(0x5A21);
  p32(crc), p32(compressed), p32(uncompressed), p16(uint32_t(name.size())), p16(0), p16(0), p16(0), p16(0);
  // The external attributes, then the offset of the local header, which is 0 because the only
  // entry starts the archive.
  p32(kDefaultFileFlags), p32(0);
  out.insert(out.end(), name.begin(), name.end());
  // Measured before the end record is appended, since that record is not part of the directory it
  // describes.
  const uint32_t size = uint32_t(out.size()) - central;
  p32(sig::kEndRecord), p16(0), p16(0), p16(1), p16(1), p32(size), p32(central), p16(0);
  return out;
}

// Takes the first entry through the reader's three steps and returns the first error. If the
// directory or the local header is refused, decodeData is not reached and data keeps what it held
// before.
ZipError decodeOnly(const std::vector<uint8_t>& archive, std::vector<uint8_t>* data) {
  Directory dir;
  if (ZipError e = readDirectory(archive.data(), archive.size(), &dir); e != ZipError::None) return e;
  StoredData stored;
  // at() throws on a directory without entries, where plain indexing would read out of bounds.
  if (ZipError e = locateData(archive.data(), archive.size(), dir.entries.at(0), &stored); e != ZipError::None) return e;
  return decodeData(stored, data);
}

TEST_F(ZipFormatTest, CraftedEntriesAreRefusedWithTheirErrors) {
  const std::vector<uint8_t> data = seeded(5000, 3);
  const uint32_t crc = crc32Of(data.data(), data.size());
  std::vector<uint8_t> packed;
  ASSERT_TRUE(deflateRaw(data.data(), data.size(), &packed));
  const uint32_t p = uint32_t(packed.size());
  std::vector<uint8_t> out;

  // The same archives with true fields are accepted first, for both methods. Each refusal below
  // can then be put down to the one thing its row changes.
  EXPECT_EQ(decodeOnly(craft(kMethodDeflated, packed, crc, p, 5000), &out), ZipError::None);
  EXPECT_EQ(out, data);
  EXPECT_EQ(decodeOnly(craft(kMethodStored, data, crc, 5000, 5000), &out), ZipError::None);
  EXPECT_EQ(out, data);

  struct Row {
    const char* what;
    std::vector<uint8_t> archive;
    ZipError error;
  };
  std::vector<uint8_t> damaged = packed;
  // Deflate reads bits from the lowest up: bit 0 marks the last block, and bits 1 and 2, both set
  // here, give the type 3 that the format reserves.
  damaged[0] = 0xFF;  // a block of the reserved type
  std::vector<uint8_t> flipped = data;
  // One bit changes and the length stays, so the sizes still agree and only the CRC can give it
  // away.
  flipped[100] ^= 1;
  // The error depends on how far a size is off. 4999 and 5001 are close to the true 5000 and come
  // out as SizeMismatch, while 0x7FFFFFFF is SizeBeyondData. The compressed size 0x7000000, over
  // 117 million, faces an archive of only 5116 bytes.
  const Row rows[] = {
      {"a CRC that does not match the stored data", craft(kMethodStored, flipped, crc, 5000, 5000), ZipError::CrcMismatch},
      {"a CRC that does not match the inflated data", craft(kMethodDeflated, packed, crc ^ 1, p, 5000), ZipError::CrcMismatch},
      {"damaged deflate data", craft(kMethodDeflated, damaged, crc, p, 5000), ZipError::DamagedData},
      {"deflate data cut short", craft(kMethodDeflated, std::vector<uint8_t>(packed.begin(), packed.end() - 20), crc,
                                       p - 20, 5000), ZipError::DamagedData},
      {"a recorded size below the inflated size", craft(kMethodDeflated, packed, crc, p, 4999), ZipError::SizeMismatch},
      {"a recorded size above the inflated size", craft(kMethodDeflated, packed, crc, p, 5001), ZipError::SizeMismatch},
      {"a size of 0x7FFFFFFF from a few stored bytes", craft(kMethodDeflated, packed, crc, p, 0x7FFFFFFF),
       ZipError::SizeBeyondData},
      {"a stored entry whose sizes differ", craft(kMethodStored, data, crc, 5000, 0x7FFFFFF0), ZipError::SizeBeyondData},
      {"an unknown method", craft(12, packed, crc, p, 5000), ZipError::UnsupportedMethod},
      {"an encrypted entry", craft(kMethodStored, data, crc, 5000, 5000, kFlagEncrypted), ZipError::Encrypted},
      {"a compressed size past the archive", craft(kMethodStored, data, crc, 0x7000000, 0x7000000),
       ZipError::OutsideArchive},
  };
  for (const Row& row : rows) EXPECT_EQ(decodeOnly(row.archive, &out), row.error) << row.what;
  // The vector held the 5000 bytes of the last accepted archive when the loop began, so being
  // empty now means that a refused decode cleared it.
  EXPECT_TRUE(out.empty()) << "a refused entry answers no bytes";

  // Deflated bytes exactly as long as the data they stand for are inflated, not copied as stored.
  std::vector<uint8_t> same;
  // Declared outside the loop because the data belonging to same are needed after it. The loop
  // condition ends the search before plain is assigned again.
  std::vector<uint8_t> plain;
  // Searches for data whose deflated form has exactly their own length: a run of 0 to 99 equal
  // bytes, which shrinks, before 300 random bytes, which deflate cannot shorten and which cost a
  // little extra. Some pairing cancels out. Seeding by the attempt number makes the search
  // repeatable, and 20000 attempts try each run length 200 times.
  for (size_t tries = 0; tries < 20000 && same.empty(); ++tries) {
    const size_t run = tries % 100;
    plain.assign(run, 'x');
    std::mt19937 random{uint32_t(tries)};
    std::vector<uint8_t> noise(300);
    for (uint8_t& b : noise) b = uint8_t(random());
    plain.insert(plain.end(), noise.begin(), noise.end());
    std::vector<uint8_t> squeezed;
    ASSERT_TRUE(deflateRaw(plain.data(), plain.size(), &squeezed));
    if (squeezed.size() == plain.size()) same = squeezed;
  }
  ASSERT_FALSE(same.empty()) << "no data deflates to its own length";
  const uint32_t n = uint32_t(plain.size());
  // Both recorded sizes are n, so only the method field tells that the bytes are deflated. A
  // reader that took equal sizes to mean stored data would copy them and fail on the CRC.
  EXPECT_EQ(decodeOnly(craft(kMethodDeflated, same, crc32Of(plain.data(), n), n, n), &out), ZipError::None);
  EXPECT_EQ(out, plain);
}

TEST_F(ZipFormatTest, TheEndRecordIsFoundOnlyWhereItsCommentEndsTheData) {
  std::vector<uint8_t> archive;
  Writer writer(&archive);
  // One stored byte under a one-letter name keeps the offsets easy to work out: 32 bytes of local
  // entry, 47 of central directory and 22 of end record, 101 in all.
  ASSERT_EQ(writer.add({"a", false, kDefaultFileFlags, {}, reinterpret_cast<const uint8_t*>("x"), 1}), ZipError::None);
  uint32_t length = 0;
  ASSERT_EQ(writer.finish(&length), ZipError::None);
  // A 100-byte comment in the end record, as other writers leave one.
  std::vector<uint8_t> commented = archive;
  // The comment length is the last two bytes of the end record, low byte first. 100 fits in the
  // low byte, so the high one stays 0.
  commented[commented.size() - 2] = 100;
  commented.insert(commented.end(), 100, uint8_t('c'));
  Directory dir;
  EXPECT_EQ(readDirectory(commented.data(), commented.size(), &dir), ZipError::None);
  EXPECT_EQ(dir.comment, std::string(100, 'c'));
  writeFileBytes(root_ + "/commented.zip", commented.data(), commented.size());
  EXPECT_EQ(runPython(root_, kPythonDump, "commented.zip"), ourDump(commented));
  // Now 101 bytes follow the end record while it still announces 100, so its comment no longer
  // reaches the end of the data.
  commented.push_back(0);
  EXPECT_EQ(readDirectory(commented.data(), commented.size(), &dir), ZipError::NoEndRecord) << "a byte after it";

  struct Row {
    const char* what;
    size_t at;
    uint8_t value;
    ZipError error;
  };
  // The end record starts at 101 - 22 = 79.
  const size_t end = archive.size() - kEndRecordSize;
  // Each row overwrites one byte. end + 16 and end + 12 are the low bytes of the directory's
  // offset and size, which become 240 in an archive of 101 bytes. The central record starts at 79
  // - 46 - 1 = 32, the 1 being its name; byte 29 in it is the high byte of the name length, which
  // turns 1 into 0xFF01.
  const Row rows[] = {
      {"a directory past the data", end + 16, 0xF0, ZipError::OutsideArchive},
      {"a directory size past the data", end + 12, 0xF0, ZipError::OutsideArchive},
      {"a central record without its signature", end - kCentralRecordSize - 1, 0, ZipError::BadCentralRecord},
      {"a name running past the data", end - kCentralRecordSize - 1 + 29, 0xFF, ZipError::OutsideArchive},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's damage does not carry over into the next.
    std::vector<uint8_t> bad = archive;
    bad[row.at] = row.value;
    EXPECT_EQ(readDirectory(bad.data(), bad.size(), &dir), row.error) << row.what;
  }
  // One byte less than an end record needs, so there can be none.
  EXPECT_EQ(readDirectory(archive.data(), 21, &dir), ZipError::NoEndRecord);
  // A local header moved away from its entry.
  std::vector<uint8_t> bad = archive;
  bad[0] = 0;
  // The directory still reads, because the damage is in the local header's signature, which is
  // looked at only when the entry's data are located.
  ASSERT_EQ(readDirectory(bad.data(), bad.size(), &dir), ZipError::None);
  StoredData stored;
  EXPECT_EQ(locateData(bad.data(), bad.size(), dir.entries[0], &stored), ZipError::BadLocalHeader);
}

}  // namespace
}  // namespace qz::storage::zip
