// ZipEntry and ZipArchive as script calls them, on the real file system of
// a temporary folder: archives the runtime writes pass unzip's test and read
// in python's zipfile with the same names, bytes, times and modes; archives
// of python and the zip tool load with their entries as python sees them;
// crafted archives are refused entry by entry; the asynchronous add and
// extract report progress and completion in order.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "storage/zip/ZipArchiveObject.h"
#include "storage/zip/ZipFormat.h"
#include "storage/zip/ZipTestTools.h"
#include "support/storage/ScriptRootTest.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
using storage::zip::testing::readFileText;
using storage::zip::testing::runCommand;
using storage::zip::testing::runPython;
using storage::zip::testing::writeFileBytes;
using storage::zip::testing::writeFileText;
using test::inPlayer;

// python's view of an archive: name, local time components, mode bits, method and data, one line each.
const char* kZipList = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print('%s %04d-%02d-%02d %02d:%02d:%02d %08x %d %s' % ((i.filename,) + i.date_time + (i.external_attr,
          i.compress_type, z.read(i).decode('utf-8', 'replace'))))
)";

class ZipArchiveClassTest : public test::ScriptRootTest {
 protected:
  ZipArchiveClassTest() : ScriptRootTest("ziparchive") {}
  // Runs `body` in the player as code of the application (which holds the file privileges).
  void inApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  ScriptValue file(const std::string& path) { return make(kClass_File, {s(path.c_str())}); }
  ScriptValue u8(const std::string& t) {
    return stringToValue(core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(t.data()), int32_t(t.size())));
  }
  std::string utf8Text(ScriptValue v) {
    Utf8StringCopy copy(valueToString(core, v));
    return std::string(copy.c_str(), size_t(copy.length()));
  }
  ScriptValue archiveClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_ZipArchive))); }
  ScriptValue entryClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_ZipEntry))); }
  ScriptValue bytes(const std::string& content) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(uint32_t(content.size()));
    if (!content.empty()) std::copy(content.begin(), content.end(), b->core().contents());
    return objectToValue(b);
  }
  static std::string bytesText(ScriptValue v) {
    ByteArrayObject* b = ByteArrayObject::ofValue(v);
    return std::string(reinterpret_cast<const char*>(b->core().bytes()), b->core().length());
  }
  ScriptValue entry(const std::string& name, const std::string& data, bool compress = true) {
    ScriptValue e = make(kClass_ZipEntry, {u8(name), compress ? kTrueValue : kFalseValue});
    if (!data.empty()) set(e, "data", bytes(data));
    return e;
  }
  // new Date(y, m, d, h, mi, s): local time.
  ScriptValue date(int y, int m, int d, int h, int mi, int sec) {
    ClassClosure* c = top->builtinClass(static_cast<int32_t>(BuiltinClass::Date));
    ScriptValue argv[7] = {objectToValue(c), doubleToValue(core, y), doubleToValue(core, m), doubleToValue(core, d),
                           doubleToValue(core, h), doubleToValue(core, mi), doubleToValue(core, sec)};
    return c->construct(6, argv);
  }
  double number(ScriptValue v) { return valueToNumber(v); }
  // "name compress flags y-m-d h:mi:s data" of each entry of an archive.
  std::string describe(ScriptValue archive) {
    std::string out;
    ScriptValue list = get(archive, "entries");
    for (uint32_t i = 0, n = uint32_t(number(get(list, "length"))); i < n; ++i) {
      ScriptValue e = valueObject(list)->getByIndex(i);
      char line[96];
      ScriptValue m = get(e, "modified");
      if (text(m) == "null") {
        std::snprintf(line, sizeof line, " %d %08x none ", get(e, "compress") == kTrueValue,
                      uint32_t(number(get(e, "flags"))));
      } else {
        std::snprintf(line, sizeof line, " %d %08x %04d-%02d-%02d %02d:%02d:%02d ", get(e, "compress") == kTrueValue,
                      uint32_t(number(get(e, "flags"))), int(number(call(m, "getFullYear"))),
                      int(number(call(m, "getMonth"))) + 1, int(number(call(m, "getDate"))),
                      int(number(call(m, "getHours"))), int(number(call(m, "getMinutes"))),
                      int(number(call(m, "getSeconds"))));
      }
      out += utf8Text(get(e, "name")) + line + bytesText(get(e, "data")) + "\n";
    }
    return out;
  }
};

TEST_F(ZipArchiveClassTest, EntriesHaveTheirConstantsAndDefaults) {
  inApp([&] {
    const struct {
      const char* name;
      uint32_t value;
    } constants[] = {{"FILE", 0x80000000}, {"DIRECTORY", 0x40000000}, {"LINK", 0x20000000},
                     {"OWNER_READ", 0x01000000}, {"OWNER_WRITE", 0x00800000}, {"OWNER_EXECUTE", 0x00400000},
                     {"GROUP_READ", 0x00200000}, {"GROUP_WRITE", 0x00100000}, {"GROUP_EXECUTE", 0x00080000},
                     {"OTHER_READ", 0x00040000}, {"OTHER_WRITE", 0x00020000}, {"OTHER_EXECUTE", 0x00010000}};
    for (const auto& c : constants) EXPECT_EQ(uint32_t(number(get(entryClass(), c.name))), c.value) << c.name;
    ScriptValue e = make(kClass_ZipEntry, {s("sums.txt")});
    EXPECT_EQ(text(get(e, "name")), "sums.txt");
    EXPECT_EQ(get(e, "compress"), kTrueValue);
    EXPECT_EQ(uint32_t(number(get(e, "flags"))), 0x81A40000u);
    EXPECT_EQ(text(get(e, "modified")), "null");
    EXPECT_EQ(text(call(e, "clone")), "null");
    EXPECT_EQ(bytesText(get(e, "data")), "") << "an entry without data reads a new empty array";
    ScriptValue archive = make(kClass_ZipArchive);
    EXPECT_EQ(number(get(get(archive, "entries"), "length")), 0);
    EXPECT_EQ(text(call(archive, "findEntry", {s("missing")})), "null");
    EXPECT_EQ(call(archive, "removeEntry", {s("missing")}), kFalseValue);
    EXPECT_EQ(thrown([&] { call(archiveClass(), "load", {kNullValue}); }),
              "Error #2007: Parameter file must be non-null.");
    EXPECT_EQ(thrown([&] { call(archiveClass(), "loadFromByteArray", {kNullValue}); }),
              "Error #2007: Parameter bytes must be non-null.");
    EXPECT_EQ(thrown([&] { call(archive, "save", {kNullValue}); }), "Error #2007: Parameter file must be non-null.");
    EXPECT_EQ(thrown([&] { call(archive, "saveToByteArray", {kNullValue}); }),
              "Error #2007: Parameter bytes must be non-null.");
    EXPECT_EQ(thrown([&] { call(archive, "extractFiles", {kNullValue}); }),
              "Error #2007: Parameter folder must be non-null.");
    EXPECT_EQ(thrown([&] { call(archive, "extractFiles", {file(root_ + "/missing")}); }),
              "Error #2014: Feature is not available at this time.");
    EXPECT_EQ(thrown([&] { call(entryClass(), "createFromFile", {kNullValue, kTrueValue}); }),
              "Error #2007: Parameter file must be non-null.");
  });
}

TEST_F(ZipArchiveClassTest, ArchivesTheRuntimeWritesPassUnzipAndReadInPython) {
  inApp([&] {
    ScriptValue archive = make(kClass_ZipArchive);
    ScriptValue list = get(archive, "entries");
    ScriptValue abc = entry("abc.txt", "abc");
    set(abc, "modified", date(2025, 0, 31, 13, 45, 59));
    ScriptValue plain = entry("stored/plain.txt", std::string(2000, 'p'), false);
    set(plain, "modified", date(1999, 11, 31, 23, 59, 58));
    set(plain, "flags", doubleToValue(core, double(0x81ED0000u)));
    ScriptValue folder = entry("folder/", "", false);
    set(folder, "flags", doubleToValue(core, double(0x41ED0000u)));
    ScriptValue link = entry("folder/link", "../abc.txt", false);
    set(link, "flags", doubleToValue(core, double(0xA1ED0000u)));
    ScriptValue wide = entry("\xc3\xbc" "bung.txt", "f\xc3\xbcnf");
    for (ScriptValue e : {abc, plain, folder, link, wide}) call(list, "push", {e});

    const std::string path = root_ + "/written.zip";
    const double written = number(call(archive, "save", {file(path)}));
    EXPECT_EQ(written, double(readFileText(path).size()));
    int status = -1;
    const std::string tested = runCommand("unzip -t '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << tested;
    EXPECT_EQ(runPython(root_, kZipList, "'" + path + "'"),
              "abc.txt 2025-01-31 13:45:58 81a40000 8 abc\n"
              "stored/plain.txt 1999-12-31 23:59:58 81ed0000 0 " + std::string(2000, 'p') + "\n"
              "folder/ 1980-00-00 00:00:00 41ed0000 0 \n"
              "folder/link 1980-00-00 00:00:00 a1ed0000 0 ../abc.txt\n"
              "\xc3\xbc" "bung.txt 1980-00-00 00:00:00 81a40000 8 f\xc3\xbcnf\n");

    // Into a byte array at its position: the count is the archive's own length, readable from there.
    ScriptValue out = bytes("head");
    set(out, "position", doubleToValue(core, 4));
    const double count = number(call(archive, "saveToByteArray", {out}));
    EXPECT_EQ(count, written);
    EXPECT_EQ(number(get(out, "length")), 4 + written);
    writeFileText(root_ + "/cut.zip", bytesText(out).substr(4));
    EXPECT_EQ(readFileText(root_ + "/cut.zip"), readFileText(path));

    // And it loads back as it was.
    ScriptValue again = call(archiveClass(), "load", {file(path)});
    EXPECT_EQ(describe(again),
              "abc.txt 1 81a40000 2025-01-31 13:45:58 abc\n"
              "stored/plain.txt 0 81ed0000 1999-12-31 23:59:58 " + std::string(2000, 'p') + "\n"
              "folder/ 0 41ed0000 none \n"
              "folder/link 0 a1ed0000 none ../abc.txt\n"
              "\xc3\xbc" "bung.txt 1 81a40000 none f\xc3\xbcnf\n");
    EXPECT_EQ(text(get(call(again, "findEntry", {s("folder/link")}), "name")), "folder/link");
    EXPECT_EQ(call(again, "removeEntry", {s("folder/")}), kTrueValue);
    EXPECT_EQ(number(get(get(again, "entries"), "length")), 4);
    EXPECT_EQ(text(call(again, "findEntry", {s("folder/")})), "null");
  });
}

/// The errno the player's file system answers when a file is synchronised to storage (0: the real sync).
int zipSyncError = 0;
int refusableZipSync(int fd) {
  if (zipSyncError != 0) return zipSyncError;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// save writes and closes as a FileStream in "write" mode: a write the device refuses (a file linked to
// /dev/full: ENOSPC) and bytes written whose sync to storage fails (EIO) raise the file error instead of
// answering the archive's length; with both working the file is the archive.
TEST_F(ZipArchiveClassTest, ASaveWhoseBytesDoNotReachStorageRaisesTheFileError) {
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = root_ + "/data";
  config.syncFile = refusableZipSync;
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::attach(&world.player(), config);
  ASSERT_TRUE(files && files->config().syncFile == refusableZipSync) << "the player made its files first";
  struct Restore {
    ~Restore() { zipSyncError = 0; }
  } restore;
  ASSERT_EQ(::symlink("/dev/full", (root_ + "/full.zip").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    int syncError;
    const char* thrown;  // "" when the save answers the archive's length
  };
  const Row rows[] = {
      {"the device refuses the write", root_ + "/full.zip", 0, "Error #3004: Insufficient file space."},
      {"the sync fails", root_ + "/unsynced.zip", EIO, "Error #2038: File I/O Error."},
      {"both succeed", root_ + "/saved.zip", 0, ""},
  };
  inApp([&] {
    ScriptValue archive = make(kClass_ZipArchive);
    call(get(archive, "entries"), "push", {entry("abc.txt", "abc")});
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      zipSyncError = row.syncError;
      double written = -1;
      EXPECT_EQ(thrown([&] { written = number(call(archive, "save", {file(row.path)})); }), row.thrown);
      if (!*row.thrown) {
        EXPECT_EQ(written, double(readFileText(row.path).size()));
      }
    }
    zipSyncError = 0;
    int status = -1;
    const std::string tested = runCommand("unzip -t '" + root_ + "/saved.zip' 2>&1", &status);
    EXPECT_EQ(status, 0) << tested;
  });
}

TEST_F(ZipArchiveClassTest, ArchivesOfPythonAndTheZipToolLoadAsTheyWereMade) {
  const char* make = R"(
import zipfile
with zipfile.ZipFile('python.zip', 'w') as z:
    z.comment = b'x' * 100
    def add(name, data, method, attr, time=(2024, 2, 29, 6, 7, 8)):
        i = zipfile.ZipInfo(name, time)
        i.compress_type, i.external_attr = method, attr
        z.writestr(i, data)
    add('stored.txt', b'1+1=2', zipfile.ZIP_STORED, 0o100644 << 16)
    add('deflated.txt', b'2+2=4 ' * 300, zipfile.ZIP_DEFLATED, 0o100755 << 16)
    add('dos-folder/', b'', zipfile.ZIP_STORED, 0x10)
    add('dos-readonly.txt', b'r', zipfile.ZIP_STORED, 0x01)
    add('empty.txt', b'', zipfile.ZIP_DEFLATED, 0o100644 << 16)
    add('link', b'stored.txt', zipfile.ZIP_STORED, 0o120777 << 16)
print('ok')
)";
  ASSERT_EQ(runPython(root_, make), "ok\n");
  ASSERT_EQ(std::system(("cd '" + root_ + "' && mkdir -p tree/sub && printf 'drei' > tree/sub/three.txt && "
                         "touch -d '2023-06-07 08:09:10' tree/sub/three.txt && ln -s sub/three.txt tree/link && "
                         "echo comment | zip -q -r -y -z tool.zip tree")
                            .c_str()),
            0);
  inApp([&] {
    ScriptValue python = call(archiveClass(), "load", {file(root_ + "/python.zip")});
    EXPECT_EQ(describe(python),
              "stored.txt 0 81a40000 2024-02-29 06:07:08 1+1=2\n"
              "deflated.txt 1 81ed0000 2024-02-29 06:07:08 " + [] { std::string t; for (int i = 0; i < 300; ++i) t += "2+2=4 "; return t; }() + "\n"
              "dos-folder/ 0 41ed0010 2024-02-29 06:07:08 \n"
              "dos-readonly.txt 0 81240001 2024-02-29 06:07:08 r\n"
              "empty.txt 1 81a40000 2024-02-29 06:07:08 \n"
              "link 0 a1ff0000 2024-02-29 06:07:08 stored.txt\n");
    ScriptValue tool = call(archiveClass(), "load", {file(root_ + "/tool.zip")});
    const std::string listed = describe(tool);
    // The tool stores what deflate would not make smaller.
    EXPECT_NE(listed.find("tree/sub/three.txt 0 81a40000 2023-06-07 08:09:10 drei\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("tree/link 0 a1ff0000"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" sub/three.txt\n"), std::string::npos) << listed;

    // Extracted: files with their modes and times (an empty one too), folders, links.
    const std::string out = root_ + "/out";
    std::system(("mkdir -p '" + out + "'").c_str());
    EXPECT_EQ(number(call(python, "extractFiles", {file(out)})), 5) << "four files and a folder";
    EXPECT_EQ(readFileText(out + "/deflated.txt").size(), 1800u);
    struct stat st;
    ASSERT_EQ(::stat((out + "/deflated.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::lstat((out + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFileText(out + "/link"), "1+1=2");
    ASSERT_EQ(::stat((out + "/empty.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(runCommand("cd '" + out + "' && date -r empty.txt '+%Y-%m-%d %H:%M:%S'"), "2024-02-29 06:07:08\n");
    ASSERT_EQ(::stat((out + "/dos-folder").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(runCommand("cd '" + out + "' && date -r deflated.txt '+%Y-%m-%d %H:%M:%S'"), "2024-02-29 06:07:08\n");

    // A trailing byte after the comment: no end record.
    std::string damaged = readFileText(root_ + "/python.zip") + "!";
    writeFileText(root_ + "/trailing.zip", damaged);
    EXPECT_EQ(thrown([&] { call(archiveClass(), "load", {file(root_ + "/trailing.zip")}); }),
              "Error #3000: Illegal path name.");
    EXPECT_EQ(thrown([&] { call(archiveClass(), "loadFromByteArray", {bytes(damaged)}); }),
              "Error #3000: Illegal path name.");
    writeFileText(root_ + "/empty.zip", "");
    EXPECT_EQ(thrown([&] { call(archiveClass(), "load", {file(root_ + "/empty.zip")}); }),
              "Error #3000: Illegal path name.");
    EXPECT_EQ(thrown([&] { call(archiveClass(), "load", {file(root_ + "/none.zip")}); }),
              "Error #3000: Illegal path name.");
  });
}

// An archive of the given entries made by python (names, data, methods, modes), with `edit` applied to its bytes
// (python code on `b`, a bytearray of the archive).
std::string craftArchive(const std::string& folder, const std::string& entries, const std::string& edit) {
  const std::string program = "import io, struct, zipfile\nd = io.BytesIO()\nwith zipfile.ZipFile(d, 'w') as z:\n" +
                              entries + "b = bytearray(d.getvalue())\n" + edit +
                              "open('crafted.zip', 'wb').write(b)\nprint('ok')\n";
  if (runPython(folder, program) != "ok\n") return {};
  return readFileText(folder + "/crafted.zip");
}

TEST_F(ZipArchiveClassTest, CraftedEntriesAreRefusedAndNothingLeavesTheFolder) {
  const std::string add =
      "    def add(name, data, method=zipfile.ZIP_STORED, attr=0o100644 << 16):\n"
      "        i = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))\n"
      "        i.compress_type, i.external_attr = method, attr\n"
      "        z.writestr(i, data)\n";
  // The first entry's CRC (at 14 in its local header and at 16 in its central record) made wrong.
  const std::string badCrc = craftArchive(
      root_, add + "    add('bad.txt', b'seven' * 40, zipfile.ZIP_DEFLATED)\n    add('good.txt', b'ok')\n",
      "b[14] ^= 1\nc = b.find(b'PK\\x01\\x02')\nb[c + 16] ^= 1\n");
  ASSERT_FALSE(badCrc.empty());
  const std::string escaping = craftArchive(
      root_,
      add + "    add('../escape.txt', b'x')\n    add('/tmp/absolute.txt', b'x')\n    add('a/../../up.txt', b'x')\n"
            "    add('out', '" + root_ + "/outside', attr=0o120777 << 16)\n"
            "    add('out/planted.txt', b'through the link')\n"
            "    add('planted/secret.txt', b'overwritten')\n"
            "    add('inside.txt', b'in')\n",
      "");
  ASSERT_FALSE(escaping.empty());
  std::system(("mkdir -p '" + root_ + "/outside' '" + root_ + "/dest' && printf keep > '" + root_ +
               "/outside/secret.txt' && ln -s '" + root_ + "/outside' '" + root_ + "/dest/planted'")
                  .c_str());
  inApp([&] {
    ScriptValue bad = call(archiveClass(), "loadFromByteArray", {bytes(badCrc)});
    ScriptValue badEntry = valueObject(get(bad, "entries"))->getByIndex(0);
    const std::string badCrcText =
        "Error #2058: There was an error decompressing the data. Entry \"bad.txt\": the entry's data does not match "
        "its CRC-32.";
    EXPECT_EQ(thrown([&] { get(badEntry, "data"); }), badCrcText);
    const std::string dest = root_ + "/dest";
    EXPECT_EQ(thrown([&] { call(bad, "extractFiles", {file(dest)}); }), badCrcText)
        << "the entry with the wrong CRC is named once the others are written";
    EXPECT_NE(::access((dest + "/bad.txt").c_str(), F_OK), 0) << "nor written";
    EXPECT_EQ(readFileText(dest + "/good.txt"), "ok");

    ScriptValue leaving = call(archiveClass(), "loadFromByteArray", {bytes(escaping)});
    // Only the entries inside count: "out" is refused as a link that leaves, so "out/planted.txt" is a file of a
    // new folder "out" inside.
    EXPECT_EQ(number(call(leaving, "extractFiles", {file(dest)})), 2);
    EXPECT_EQ(readFileText(dest + "/inside.txt"), "in");
    EXPECT_EQ(readFileText(dest + "/out/planted.txt"), "through the link");
    EXPECT_EQ(readFileText(root_ + "/outside/secret.txt"), "keep");
    EXPECT_NE(::access((root_ + "/outside/planted.txt").c_str(), F_OK), 0);
    EXPECT_NE(::access((root_ + "/escape.txt").c_str(), F_OK), 0);
    EXPECT_NE(::access("/tmp/absolute.txt", F_OK), 0);
    struct stat st;
    ASSERT_EQ(::lstat((dest + "/out").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a link to a folder outside is not made";
  });
}

// Damages one entry of an archive (its local header's signature, or its CRC-32 in both records), then lists
// what python's zipfile makes of every entry of the damaged copy: "name ok" or "name bad" (BadZipFile).
const char* kZipDamage = R"(
import struct, sys, zipfile
src, name, kind, out = sys.argv[1:5]
b = bytearray(open(src, 'rb').read())
z = zipfile.ZipFile(src)
i = z.getinfo(name)
if kind == 'header':
    b[i.header_offset] ^= 0xFF
else:
    b[i.header_offset + 14] ^= 1
    at = z.start_dir
    while b[at:at + 4] == b'PK\x01\x02':
        n, e, c = struct.unpack('<HHH', b[at + 28:at + 34])
        if b[at + 46:at + 46 + n].decode() == name:
            b[at + 16] ^= 1
        at += 46 + n + e + c
open(out, 'wb').write(b)
d = zipfile.ZipFile(out)
for info in d.infolist():
    try:
        d.read(info)
        print(info.filename, 'ok')
    except zipfile.BadZipFile:
        print(info.filename, 'bad')
)";

// An entry whose local header or checksum is damaged is refused as python's zipfile refuses it, naming the entry
// and why: its data getter raises, and extraction writes every other entry (an empty file too, as an empty file)
// and then raises. Archives of python and of the zip tool.
TEST_F(ZipArchiveClassTest, DamagedEntriesAreNamedWhereZipfileRefusesThem) {
  const char* make = R"(
import zipfile
with zipfile.ZipFile('python.zip', 'w') as z:
    z.writestr('a.txt', b'alpha')
    z.writestr('b.txt', b'beta ' * 50, zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'')
print('ok')
)";
  ASSERT_EQ(runPython(root_, make), "ok\n");
  ASSERT_EQ(std::system(("cd '" + root_ + "' && mkdir -p t && printf alpha > t/a.txt && "
                         "for i in 1 2 3 4 5 6 7 8; do printf 'beta beta beta ' >> t/b.txt; done && : > t/empty.txt && "
                         "cd t && zip -q ../tool.zip a.txt b.txt empty.txt")
                            .c_str()),
            0);
  struct Case {
    const char* archive;
    const char* kind;
    const char* why;
  };
  const Case cases[] = {
      {"python.zip", "header", "Error #3000: Illegal path name. Entry \"b.txt\": an entry's local header is damaged."},
      {"python.zip", "crc",
       "Error #2058: There was an error decompressing the data. Entry \"b.txt\": the entry's data does not match its "
       "CRC-32."},
      {"tool.zip", "header", "Error #3000: Illegal path name. Entry \"b.txt\": an entry's local header is damaged."},
      {"tool.zip", "crc",
       "Error #2058: There was an error decompressing the data. Entry \"b.txt\": the entry's data does not match its "
       "CRC-32."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.kind);
    const std::string damaged = root_ + "/damaged.zip";
    const std::string python =
        runPython(root_, kZipDamage, "'" + root_ + "/" + c.archive + "' b.txt " + c.kind + " '" + damaged + "'");
    ASSERT_EQ(python, "a.txt ok\nb.txt bad\nempty.txt ok\n");
    inApp([&] {
      ScriptValue archive = call(archiveClass(), "load", {file(damaged)});
      std::string ours;
      ScriptValue list = get(archive, "entries");
      for (uint32_t i = 0, n = uint32_t(number(get(list, "length"))); i < n; ++i) {
        ScriptValue e = valueObject(list)->getByIndex(i);
        const std::string why = thrown([&] { get(e, "data"); });
        ours += utf8Text(get(e, "name")) + (why.empty() ? " ok\n" : " bad\n");
        if (!why.empty()) {
          EXPECT_EQ(why, c.why);
        }
      }
      EXPECT_EQ(ours, python);
      const std::string out = root_ + "/out-" + c.archive + "-" + c.kind;
      ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
      ScriptValue again = call(archiveClass(), "load", {file(damaged)});
      EXPECT_EQ(thrown([&] { call(again, "extractFiles", {file(out)}); }), c.why);
      EXPECT_EQ(readFileText(out + "/a.txt"), "alpha");
      EXPECT_NE(::access((out + "/b.txt").c_str(), F_OK), 0) << "the damaged entry is not written";
      EXPECT_EQ(::access((out + "/empty.txt").c_str(), F_OK), 0) << "an empty file is a file";
      EXPECT_EQ(readFileText(out + "/empty.txt"), "");
    });
  }
}

TEST_F(ZipArchiveClassTest, FoldersAndFilesBecomeEntries) {
  std::system(("cd '" + root_ + "' && mkdir -p src/a/b && printf one > src/one.txt && printf two > src/a/two.txt && "
               "printf three > src/a/b/three.txt && ln -s one.txt src/link && ln -s .. src/a/up")
                  .c_str());
  inApp([&] {
    auto names = [&](ScriptValue archive) {
      std::vector<std::string> out;
      ScriptValue list = get(archive, "entries");
      for (uint32_t i = 0, n = uint32_t(number(get(list, "length"))); i < n; ++i)
        out.push_back(text(get(valueObject(list)->getByIndex(i), "name")));
      std::sort(out.begin(), out.end());
      return out;
    };
    ScriptValue all = call(archiveClass(), "createFromFolder", {file(root_ + "/src")});
    EXPECT_EQ(names(all), (std::vector<std::string>{"a/b/three.txt", "a/two.txt", "a/up", "link", "one.txt"}));
    EXPECT_EQ(bytesText(get(call(all, "findEntry", {s("a/b/three.txt")}), "data")), "three");
    ScriptValue link = call(all, "findEntry", {s("link")});
    EXPECT_EQ(uint32_t(number(get(link, "flags"))), 0xA1ED0000u);
    EXPECT_EQ(bytesText(get(link, "data")), "one.txt");
    EXPECT_NE(text(get(call(all, "findEntry", {s("one.txt")}), "modified")), "null");
    ScriptValue flat = call(archiveClass(), "createFromFolder", {file(root_ + "/src"), kFalseValue, kFalseValue, kTrueValue});
    EXPECT_EQ(names(flat), (std::vector<std::string>{"a/", "link", "one.txt"}));
    EXPECT_EQ(get(call(flat, "findEntry", {s("one.txt")}), "compress"), kFalseValue);
    // Links followed: a linked file is read, a link back up the tree is not walked for ever.
    ScriptValue followed =
        call(archiveClass(), "createFromFolder", {file(root_ + "/src"), kTrueValue, kTrueValue, kFalseValue, kTrueValue});
    EXPECT_EQ(bytesText(get(call(followed, "findEntry", {s("link")}), "data")), "one");
    ScriptValue single = call(entryClass(), "createFromFile", {file(root_ + "/src/a/two.txt"), kFalseValue});
    EXPECT_EQ(text(get(single, "name")), "two.txt");
    EXPECT_EQ(get(single, "compress"), kFalseValue);
    EXPECT_EQ(bytesText(get(single, "data")), "two");

    // Round trip through a file and an extraction.
    call(all, "save", {file(root_ + "/all.zip")});
    std::system(("mkdir -p '" + root_ + "/back'").c_str());
    ScriptValue loaded = call(archiveClass(), "load", {file(root_ + "/all.zip")});
    EXPECT_EQ(number(call(loaded, "extractFiles", {file(root_ + "/back")})), 3) << "three files; links do not count";
    EXPECT_EQ(runCommand("cd '" + root_ + "' && diff -r --no-dereference src back && echo same"), "same\n");
  });
}

// Holds the worker of an asynchronous operation after each entry it counted until the test lets it go on, so
// the ticks in between see known counts. Waits on a condition, never on the clock. Its state is shared with the
// observer: a worker still waking inside it when the gate goes finds it alive.
class StepGate {
 public:
  StepGate() : state_(std::make_shared<State>()) {
    storage::setZipStepObserver([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      const uint64_t mine = ++state->counted;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->allowed >= mine; });
    });
  }
  ~StepGate() {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->allowed = ~uint64_t{0};
      state_->changed.notify_all();
    }
    storage::setZipStepObserver(nullptr);
  }
  /// Waits until the worker counted `n` entries of the current operation (it is then held after the n-th);
  /// false after 20 s.
  bool counted(uint32_t n) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return state_->counted >= state_->base + n; });
  }
  /// Lets the worker go on past its n-th entry.
  void allow(uint32_t n) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->allowed = state_->base + n;
    state_->changed.notify_all();
  }
  /// The next operation counts from 1 again; every entry counted so far is let go.
  void next() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->base = state_->allowed = state_->counted;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t counted = 0;
    uint64_t allowed = 0;
    uint64_t base = 0;
  };
  std::shared_ptr<State> state_;
};

TEST_F(ZipArchiveClassTest, AsynchronousOperationsReportProgressThenCompletion) {
  std::system(("cd '" + root_ + "' && mkdir -p src/x/y && printf 1 > src/one && printf 22 > src/x/two && "
               "printf 333 > src/x/y/three && mkdir -p out")
                  .c_str());
  StepGate gate;
  inApp([&] {
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "progress") line += " " + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
      heard.push_back(line);
    });
    auto listen = [&](ScriptValue a) {
      for (const char* type : {"progress", "complete"}) call(a, "addEventListener", {s(type), record});
      return a;
    };
    auto tick = [&] { world.player().processNetworkAndTimers(0); };
    // One tick after each of the worker's `steps` entries; then ticks until "complete" (an operation without
    // entries completes once its worker ended, which no step marks).
    auto settle = [&](uint32_t steps) {
      for (uint32_t k = 1; k <= steps; ++k) {
        if (!gate.counted(k)) return false;
        tick();
        gate.allow(k);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((heard.empty() || heard.back() != "complete") && std::chrono::steady_clock::now() < deadline) {
        tick();
        std::this_thread::yield();
      }
      gate.next();
      return !heard.empty() && heard.back() == "complete";
    };

    ScriptValue adding = listen(make(kClass_ZipArchive));
    call(get(adding, "entries"), "push", {entry("before.txt", "b", true)});
    call(adding, "addFilesAsync", {file(root_ + "/src"), kTrueValue, kFalseValue});
    const std::string busy = "Error #2014: Feature is not available at this time.";
    EXPECT_EQ(thrown([&] { get(adding, "entries"); }), busy);
    EXPECT_EQ(thrown([&] { call(adding, "findEntry", {s("one")}); }), busy);
    EXPECT_EQ(thrown([&] { call(adding, "save", {file(root_ + "/a.zip")}); }), busy);
    ScriptValue other = listen(make(kClass_ZipArchive));
    EXPECT_EQ(thrown([&] { call(other, "extractFilesAsync", {file(root_ + "/out")}); }), busy)
        << "one operation at a time in a player";
    // The entry there before counts at once; the tick that finds all four counted completes, with no 4/4.
    ASSERT_TRUE(settle(3));
    EXPECT_EQ(heard, (std::vector<std::string>{"progress 2/4", "progress 3/4", "complete"}));
    EXPECT_EQ(text(get(call(adding, "findEntry", {s("x/y/three")}), "data")), "333");
    EXPECT_EQ(get(call(adding, "findEntry", {s("x/two")}), "compress"), kFalseValue);
    EXPECT_EQ(get(call(adding, "findEntry", {s("before.txt")}), "compress"), kTrueValue) << "kept its own flag";
    EXPECT_EQ(number(get(get(adding, "entries"), "length")), 4);

    // Extracting the same entries on the worker, now that the first operation is done.
    heard.clear();
    call(adding, "extractFilesAsync", {file(root_ + "/out")});
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(heard, (std::vector<std::string>{"progress 1/4", "progress 2/4", "progress 3/4", "complete"}));
    EXPECT_EQ(readFileText(root_ + "/out/x/y/three"), "333");
    EXPECT_EQ(readFileText(root_ + "/out/before.txt"), "b");

    // An archive without entries still completes, and is free again.
    heard.clear();
    ScriptValue none = listen(make(kClass_ZipArchive));
    call(none, "extractFilesAsync", {file(root_ + "/out")});
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(heard, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(number(get(get(none, "entries"), "length")), 0);
    EXPECT_EQ(thrown([&] { call(none, "addFilesAsync", {kNullValue}); }),
              "Error #2007: Parameter folder must be non-null.");
    EXPECT_EQ(thrown([&] { call(none, "addFilesAsync", {file(root_ + "/src/one")}); }), busy) << "not a folder";
  });
}

// Events come from the player's ticks, not from the worker: a tick reports the count it finds once, a tick
// that finds no new count reports nothing, steps between two ticks are reported together, and the tick that
// finds every entry done dispatches "complete" without a last "progress".
TEST_F(ZipArchiveClassTest, AsynchronousProgressIsReportedOncePerTickWithANewCount) {
  std::system(("cd '" + root_ + "' && mkdir -p out").c_str());
  StepGate gate;
  inApp([&] {
    std::vector<std::string> heard;
    ScriptValue record = listener([&](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "progress") line += " " + text(get(e, "bytesLoaded")) + "/" + text(get(e, "bytesTotal"));
      heard.push_back(line);
    });
    auto tick = [&] { world.player().processNetworkAndTimers(0); };
    ScriptValue archive = make(kClass_ZipArchive);
    for (const char* type : {"progress", "complete"}) call(archive, "addEventListener", {s(type), record});
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
      call(get(archive, "entries"), "push", {entry(name, name, false)});
    call(archive, "extractFilesAsync", {file(root_ + "/out")});
    ASSERT_TRUE(gate.counted(1));
    tick();
    tick();
    EXPECT_EQ(heard, (std::vector<std::string>{"progress 1/4"})) << "a second tick with the same count is quiet";
    gate.allow(1);
    ASSERT_TRUE(gate.counted(2));
    gate.allow(2);
    ASSERT_TRUE(gate.counted(3));
    tick();
    EXPECT_EQ(heard, (std::vector<std::string>{"progress 1/4", "progress 3/4"})) << "two steps in one tick";
    gate.allow(3);
    ASSERT_TRUE(gate.counted(4));
    // The worker is still held after its last entry: the count alone completes the operation.
    tick();
    EXPECT_EQ(heard, (std::vector<std::string>{"progress 1/4", "progress 3/4", "complete"}));
    gate.allow(4);
    tick();
    EXPECT_EQ(heard.size(), 3u) << "nothing after completion";
    EXPECT_EQ(readFileText(root_ + "/out/d.txt"), "d.txt");
    EXPECT_EQ(text(get(call(archive, "findEntry", {s("c.txt")}), "name")), "c.txt") << "no longer busy";
  });
}

// An archive that content let go of during its operation is kept until the operation completes: a collection
// and the reap at the end of each call (which scans no stack) leave it, and its "complete" comes.
TEST_F(ZipArchiveClassTest, AnArchiveLetGoOfDuringItsOperationCompletes) {
  std::system(("cd '" + root_ + "' && mkdir -p src && printf 1 > src/one && printf 22 > src/two").c_str());
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot keepWeak(gc, &weak, sizeof weak, CollectorRoot::kStackLike);
  std::vector<std::string> heard;
  inApp([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue archive = make(kClass_ZipArchive);
      call(archive, "addEventListener", {s("complete"), listener([&](ScriptValue) { heard.push_back("complete"); })});
      call(archive, "addFilesAsync", {file(root_ + "/src")});
      weak = gc->weakRefFor(valueObject(archive));
    }();
  });
  inApp([&] {
    gc->collect();
    ASSERT_NE(weak->get(), nullptr) << "the running operation keeps its archive";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
      world.player().processNetworkAndTimers(0);
      std::this_thread::yield();
    }
    EXPECT_EQ(heard, std::vector<std::string>{"complete"});
    ASSERT_NE(weak->get(), nullptr);
    ScriptValue archive = objectToValue(static_cast<ScriptObject*>(weak->get()));
    EXPECT_EQ(number(get(get(archive, "entries"), "length")), 2);
  });
}

}  // namespace
}  // namespace qz
