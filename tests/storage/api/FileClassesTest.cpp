// File and FileStream as script calls them, on the real file system of a
// temporary root: paths and URLs of the application's folders, queries,
// folder changes and listings with their error numbers, and the four open
// modes of a synchronous stream. python writes and reads the same files.
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "security/AppUrls.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/heap/PlatformEvent.h"
#include "storage/api/FileOperationJob.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/filesystem/ApplicationIdentity.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "support/memory/WorkerGateJobs.h"
#include "support/storage/ScriptRootTest.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::shell;
using test::inPlayer;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileClassesTest : public test::ScriptRootTest {
 protected:
  FileClassesTest() : ScriptRootTest("fileclasses") {}
  ScriptValue file(const std::string& path) { return make(kClass_File, {s(path.c_str())}); }
  ScriptValue fileClass() { return objectToValue(top->apiClasses()->get(uint32_t(kClass_File))); }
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
  // Runs `body` in the player as code of the application (which holds the file privileges).
  void inApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  ScriptValue make0Array(std::initializer_list<const char*> items) {
    ClassClosure* cls = top->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(cls)};
    ScriptValue a = cls->construct(0, argv);
    for (const char* item : items) call(a, "push", {s(item)});
    return a;
  }
};

TEST_F(FileClassesTest, PathsResolveAndConvertToTheApplicationsUrls) {
  inApp([&] {
    const std::string storage = world.player().applicationFolders().storage;
    ASSERT_FALSE(storage.empty());
    ScriptValue home = get(fileClass(), "applicationStorageDirectory");
    EXPECT_EQ(text(get(home, "nativePath")), storage);
    EXPECT_EQ(text(get(home, "url")), "app-storage:/");
    EXPECT_EQ(access(storage.c_str(), F_OK), 0) << "the storage folder is made when asked for";

    ScriptValue shot = call(home, "resolvePath", {s("shots/./a/../screen 1.png")});
    EXPECT_EQ(text(get(shot, "nativePath")), storage + "/shots/screen 1.png");
    EXPECT_EQ(text(get(shot, "url")), "app-storage:/shots/screen%201.png");
    EXPECT_EQ(text(get(shot, "name")), "screen 1.png");
    EXPECT_EQ(text(get(shot, "extension")), "png");
    EXPECT_EQ(text(get(get(shot, "parent"), "nativePath")), storage + "/shots");
    // A URL names the same file; an absolute path stands for itself.
    EXPECT_EQ(text(get(file("app-storage:/shots/screen%201.png"), "nativePath")), storage + "/shots/screen 1.png");
    EXPECT_EQ(text(get(call(home, "resolvePath", {s("/tmp//x/")}), "nativePath")), "/tmp/x");
    EXPECT_EQ(text(get(file("file:///tmp/a%20b"), "nativePath")), "/tmp/a b");
    EXPECT_EQ(text(get(file("/tmp/a b"), "url")), "file:///tmp/a%20b");
    EXPECT_EQ(text(get(file("/"), "parent")), "null") << "the root has no parent";
    EXPECT_EQ(text(get(file("/tmp/readme"), "extension")), "null");

    // Resolving does not leave the storage folder: ".." past it, a sibling whose name only begins like it, and a
    // link inside it that names a folder outside all answer the folder itself.
    std::system(("mkdir -p '" + root_ + "/outside' '" + storage + "2' && ln -s '" + root_ + "/outside' '" + storage +
                 "/out'").c_str());
    const std::string leaving[] = {"../..", "../" + storage.substr(storage.rfind('/') + 1) + "2/x", "out/secret.txt",
                                   "out", "shots/../out/../../data"};
    for (const std::string& rel : leaving) {
      ScriptValue there = call(home, "resolvePath", {s(rel.c_str())});
      EXPECT_EQ(text(get(there, "nativePath")), storage) << rel;
      EXPECT_EQ(text(get(there, "url")), "app-storage:/") << rel;
    }
    EXPECT_EQ(text(get(home, "parent")), "null") << "the storage folder is its Files' root";
    EXPECT_EQ(text(get(call(home, "resolvePath", {s("shots/in/../x")}), "nativePath")), storage + "/shots/x");
    // A File of a plain path has no root: it resolves anywhere, also through the link.
    ScriptValue plain = file(storage);
    EXPECT_EQ(text(get(call(plain, "resolvePath", {s("..")}), "nativePath")), root_ + "/data");
    EXPECT_EQ(text(get(call(plain, "resolvePath", {s("out/secret.txt")}), "nativePath")), storage + "/out/secret.txt");
    EXPECT_EQ(text(get(plain, "url")).rfind("file:///", 0), 0u);

    EXPECT_EQ(thrown([&] { file("relative/path"); }), "Error #2004: One of the parameters is invalid.");
    EXPECT_EQ(thrown([&] { call(home, "resolvePath", {kNullValue}); }),
              "Error #2007: Parameter path must be non-null.");
    // A File without a path: every member that needs one says so.
    ScriptValue none = make(kClass_File);
    for (const char* member : {"nativePath", "url", "exists", "name", "extension", "size", "type", "creator",
                               "modificationDate", "isDirectory"})
      EXPECT_EQ(thrown([&] { get(none, member); }),
                "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.")
          << member;
    EXPECT_EQ(text(get(none, "parent")), "null");
    EXPECT_EQ(thrown([&] { get(call(none, "clone"), "nativePath"); }).substr(0, 11), "Error #2037");
  });
}

TEST_F(FileClassesTest, FoldersAreMadeListedAndDeletedWithTheFileErrorNumbers) {
  inApp([&] {
    const std::string base = root_ + "/work";
    ScriptValue folder = file(base + "/a/b");
    EXPECT_EQ(get(folder, "exists"), kFalseValue);
    call(folder, "createDirectory");
    EXPECT_EQ(get(folder, "isDirectory"), kTrueValue);
    std::ofstream(base + "/a/b/one.txt") << "12345";
    std::ofstream(base + "/a/b/.hidden") << "";
    std::system(("ln -s one.txt '" + base + "/a/b/link'").c_str());

    // The listing against python's.
    ScriptValue list = call(folder, "getDirectoryListing");
    std::string ours;
    for (int i = 0, n = int(valueToNumber(get(list, "length"))); i < n; ++i) {
      ScriptValue entry = valueObject(list)->getByIndex(uint32_t(i));
      ours += text(get(entry, "name")) + "\n";
    }
    const std::string theirs =
        shell("python3 -c \"import os,sys; print(''.join(n + chr(10) for n in sorted(os.listdir(sys.argv[1]))), "
              "end='')\" '" + base + "/a/b'");
    std::string sortedOurs = shell("printf '%s' '" + ours + "' | LC_ALL=C sort");
    EXPECT_EQ(sortedOurs, theirs);
    EXPECT_EQ(get(file(base + "/a/b/.hidden"), "isHidden"), kTrueValue);
    EXPECT_EQ(get(file(base + "/a/b/link"), "isSymbolicLink"), kTrueValue);
    EXPECT_EQ(valueToNumber(get(file(base + "/a/b/one.txt"), "size")), 5);

    EXPECT_EQ(thrown([&] { call(file(base + "/missing"), "getDirectoryListing"); }),
              "Error #3003: File or directory does not exist.");
    EXPECT_EQ(thrown([&] { call(file(base + "/a/b/one.txt"), "getDirectoryListing"); }),
              "Error #3007: Not a directory.");
    EXPECT_EQ(thrown([&] { get(file(base + "/missing"), "size"); }), "Error #3003: File or directory does not exist.");
    EXPECT_EQ(thrown([&] { call(file(base + "/a"), "deleteDirectory"); }), "Error #3010: Directory is not empty.");
    call(file(base + "/a/b/one.txt"), "deleteFile");
    EXPECT_NE(access((base + "/a/b/one.txt").c_str(), F_OK), 0);
    EXPECT_EQ(thrown([&] { call(file(base + "/a/b/one.txt"), "deleteFile"); }),
              "Error #3003: File or directory does not exist.");
    call(file(base + "/a"), "deleteDirectory", {kTrueValue});
    EXPECT_NE(access((base + "/a").c_str(), F_OK), 0);
  });
}

TEST_F(FileClassesTest, StreamsWriteReadUpdateAndAppendWhatPythonReads) {
  inApp([&] {
    const std::string path = root_ + "/new/folder/data.bin";
    // Bytes of every value, over more than one block, and a small write after them.
    std::string big;
    for (int i = 0; i < 10000; ++i) big += char((i * 7) & 0xFF);
    ScriptValue stream = make(kClass_FileStream);
    call(stream, "open", {file(path), s("write")});
    call(stream, "writeBytes", {bytes(big.substr(0, 3000))});
    call(stream, "writeBytes", {bytes(big.substr(3000))});
    call(stream, "writeUTFBytes", {s("end")});
    EXPECT_EQ(valueToNumber(get(stream, "position")), 10003);
    call(stream, "close");
    EXPECT_EQ(thrown([&] { call(stream, "close"); }), "Error #2029: This URLStream object does not have a stream opened.");
    const std::string digest = shell("python3 -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb')"
                                     ".read()).hexdigest())\" '" + path + "'");
    const std::string expected = shell("python3 -c \"import hashlib; print(hashlib.sha256(bytes((i*7)&255 for i in "
                                       "range(10000)) + b'end').hexdigest())\"");
    EXPECT_EQ(digest, expected);

    // Read back in pieces that cross the 4096-byte blocks.
    call(stream, "open", {file(path), kNullValue});
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 10003);
    ScriptValue piece = bytes("");
    call(stream, "readBytes", {piece, intToValue(0), intToValue(4000)});
    call(stream, "readBytes", {piece, intToValue(4000), intToValue(6000)});
    EXPECT_EQ(bytesText(piece), big);
    EXPECT_EQ(text(call(stream, "readUTFBytes", {intToValue(3)})), "end");
    EXPECT_EQ(thrown([&] { call(stream, "readUTFBytes", {intToValue(1)}); }),
              "Error #2030: End of file was encountered.");
    EXPECT_EQ(thrown([&] { call(stream, "writeUTFBytes", {s("x")}); }),
              "Error #2029: This URLStream object does not have a stream opened.");
    call(stream, "close");

    // Update: 3 bytes over the start of "abcdef", then the rest read.
    const std::string small = root_ + "/small.txt";
    shell("python3 -c \"open('" + small + "','wb').write(b'abcdef')\"");
    call(stream, "open", {file(small), s("update")});
    call(stream, "writeUTFBytes", {s("XYZ")});
    EXPECT_EQ(text(call(stream, "readUTFBytes", {intToValue(3)})), "def");
    call(stream, "close");
    EXPECT_EQ(contents(small), "XYZdef");

    // Append: at the end even after another writer grew the file; no seeking.
    call(stream, "open", {file(small), s("append")});
    shell("python3 -c \"open('" + small + "','ab').write(b'+py')\"");
    call(stream, "writeUTFBytes", {s("+us")});
    EXPECT_EQ(thrown([&] { set(stream, "position", intToValue(0)); }),
              "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.");
    call(stream, "close");
    EXPECT_EQ(shell("python3 -c \"print(open('" + small + "','rb').read().decode(), end='')\""), "XYZdef+py+us");

    // Write empties the file; read of a missing one fails with its number; a bad mode is refused.
    call(stream, "open", {file(small), s("write")});
    call(stream, "close");
    EXPECT_EQ(contents(small), "");
    EXPECT_EQ(thrown([&] { call(stream, "open", {file(root_ + "/missing"), s("read")}); }),
              "Error #3003: File or directory does not exist.");
    EXPECT_EQ(thrown([&] { call(stream, "open", {file(small), s("readwrite")}); }),
              "Error #2004: One of the parameters is invalid.");
    EXPECT_EQ(thrown([&] { call(stream, "open", {kNullValue, s("read")}); }),
              "Error #2007: Parameter file must be non-null.");
    EXPECT_EQ(thrown([&] { get(stream, "position"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
  });
}


/// The free bytes the guarded volume reports to the player's file system.
double guardedFreeBytes = 1e12;
bool guardedVolumeSpace(const std::string&, double* free, double* total) {
  *free = guardedFreeBytes;
  *total = 1e13;
  return true;
}

// The guard keeps the last 100 MiB of the volume: a write it refuses raises the file error, moves the position
// back over the bytes that did not reach the file, and leaves the file as it was and readable.
TEST_F(FileClassesTest, AWriteTheFreeSpaceGuardRefusesRaisesTheFileErrorAndLosesNothingWritten) {
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = root_ + "/data";
  config.volumeSpace = guardedVolumeSpace;
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::attach(&world.player(), config);
  ASSERT_TRUE(files && files->config().volumeSpace == guardedVolumeSpace) << "the player made its files first";
  guardedFreeBytes = 1e12;
  struct Restore {
    ~Restore() { guardedFreeBytes = 1e12; }
  } restore;
  constexpr double kGuard = 100.0 * 1024 * 1024;
  const std::string path = root_ + "/guarded.bin";
  const std::string python = "python3 -c \"import sys; sys.stdout.write(repr(open(sys.argv[1],'rb').read()))\" '" +
                             path + "'";
  shell("python3 -c \"open('" + path + "','wb').write(b'keep')\"");
  inApp([&] {
    const std::string refused = "Error #2038: File I/O Error.";
    ScriptValue stream = make(kClass_FileStream);
    call(stream, "open", {file(path), s("update")});
    set(stream, "position", intToValue(4));
    call(stream, "writeUTFBytes", {s("more")});
    EXPECT_EQ(valueToNumber(get(stream, "position")), 8) << "buffered, not yet written";
    guardedFreeBytes = kGuard;  // exactly the guard: refused
    EXPECT_EQ(thrown([&] { set(stream, "position", intToValue(0)); }), refused);
    EXPECT_EQ(valueToNumber(get(stream, "position")), 4);
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 0) << "the size is the file's again";
    EXPECT_EQ(shell(python), "b'keep'");

    // A write larger than the buffer goes to the file at once and is refused at once.
    EXPECT_EQ(thrown([&] { call(stream, "writeBytes", {bytes(std::string(5000, 'x'))}); }), refused);
    EXPECT_EQ(valueToNumber(get(stream, "position")), 4);
    EXPECT_EQ(shell(python), "b'keep'");

    // One byte more than the guard is enough; what is written then follows what the file kept.
    guardedFreeBytes = kGuard + 1;
    call(stream, "writeUTFBytes", {s("ok")});
    call(stream, "close");
    EXPECT_EQ(shell(python), "b'keepok'");

    // Appended bytes refused at the close: the stream is closed all the same, the file keeps its bytes.
    call(stream, "open", {file(path), s("append")});
    call(stream, "writeUTFBytes", {s("zz")});
    guardedFreeBytes = kGuard;
    EXPECT_EQ(thrown([&] { call(stream, "close"); }), refused);
    EXPECT_EQ(thrown([&] { get(stream, "position"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
    EXPECT_EQ(shell(python), "b'keepok'");
    guardedFreeBytes = 1e12;
    call(stream, "open", {file(path), s("read")});
    EXPECT_EQ(text(call(stream, "readUTFBytes", {get(stream, "bytesAvailable")})), "keepok");
    call(stream, "close");
  });
}

/// The errno the player's file system answers when a file is synchronised to storage (0: the real sync).
int streamSyncError = 0;
int refusableStreamSync(int fd) {
  if (streamSyncError != 0) return streamSyncError;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Buffered bytes written whose synchronisation to storage fails (EIO) raise the file error where the buffer is
// written, at a close as at a seek: the stream is closed all the same, and a later stream works.
TEST_F(FileClassesTest, ASyncThatFailsAfterTheBufferIsWrittenRaisesTheFileError) {
  storage::FileSystemConfig config = storage::FileSystemConfig::defaults("qz");
  config.dataRoot = root_ + "/data";
  config.syncFile = refusableStreamSync;
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::attach(&world.player(), config);
  ASSERT_TRUE(files && files->config().syncFile == refusableStreamSync) << "the player made its files first";
  struct Restore {
    ~Restore() { streamSyncError = 0; }
  } restore;
  const std::string path = root_ + "/unsynced.bin";
  inApp([&] {
    const std::string failed = "Error #2038: File I/O Error.";
    ScriptValue stream = make(kClass_FileStream);
    call(stream, "open", {file(path), s("write")});
    call(stream, "writeUTFBytes", {s("abc")});
    streamSyncError = EIO;
    EXPECT_EQ(thrown([&] { set(stream, "position", intToValue(0)); }), failed) << "a seek writes the buffer";
    call(stream, "writeUTFBytes", {s("x")});
    EXPECT_EQ(thrown([&] { call(stream, "close"); }), failed);
    EXPECT_EQ(thrown([&] { get(stream, "position"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
    streamSyncError = 0;
    call(stream, "open", {file(path), s("append")});
    call(stream, "writeUTFBytes", {s("d")});
    call(stream, "close");
    EXPECT_EQ(shell("cat '" + path + "'"), "abcxd") << "the failed seek left the position; every byte is kept";
  });
}

// truncate cuts or extends the file at the position after writing what is buffered; the read-ahead is kept as a
// limit (none by default) that a synchronous stream needs not, so reads still deliver what they ask.
TEST_F(FileClassesTest, TruncateCutsAndExtendsTheFileAtThePositionAndReadAheadIsKept) {
  const std::string path = root_ + "/cut.bin";
  const std::string python = "python3 -c \"import os,sys; p=sys.argv[1]; sys.stdout.write(str(os.path.getsize(p)) + "
                             "' ' + repr(open(p,'rb').read()))\" '" + path + "'";
  shell("python3 -c \"open('" + path + "','wb').write(b'0123456789')\"");
  inApp([&] {
    ScriptValue stream = make(kClass_FileStream);
    EXPECT_EQ(valueToNumber(get(stream, "readAhead")), INFINITY);
    call(stream, "open", {file(path), s("update")});
    set(stream, "position", intToValue(4));
    call(stream, "truncate");
    EXPECT_EQ(shell(python), "4 b'0123'");
    EXPECT_EQ(valueToNumber(get(stream, "position")), 4);
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 0);

    // Buffered bytes reach the file first, then the cut drops those past the position.
    call(stream, "writeUTFBytes", {s("abcdef")});
    set(stream, "position", intToValue(6));
    call(stream, "truncate");
    EXPECT_EQ(shell(python), "6 b'0123ab'");

    // Past the end the file grows with zero bytes.
    set(stream, "position", intToValue(10));
    call(stream, "truncate");
    EXPECT_EQ(shell(python), "10 b'0123ab\\x00\\x00\\x00\\x00'");

    // Bytes read before a cut are not read again after it.
    set(stream, "position", intToValue(0));
    EXPECT_EQ(text(call(stream, "readUTFBytes", {intToValue(3)})), "012");
    call(stream, "truncate");
    EXPECT_EQ(shell(python), "3 b'012'");
    set(stream, "position", intToValue(0));
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 3);
    EXPECT_EQ(text(call(stream, "readUTFBytes", {intToValue(3)})), "012");
    EXPECT_EQ(thrown([&] { call(stream, "readByte"); }), "Error #2030: End of file was encountered.");
    call(stream, "close");

    // A stream opened for reading may not cut; neither may a closed one.
    call(stream, "open", {file(path), s("read")});
    EXPECT_EQ(thrown([&] { call(stream, "truncate"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
    call(stream, "close");
    EXPECT_EQ(thrown([&] { call(stream, "truncate"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
    EXPECT_EQ(shell(python), "3 b'012'");

    // The read-ahead: bounds, rounding and no limit.
    const struct {
      double set;
      double reads;
    } rows[] = {{1000.7, 1000}, {0, 0}, {INFINITY, INFINITY}, {36893488147419103232.0, INFINITY}, {4096, 4096}};
    for (const auto& row : rows) {
      set(stream, "readAhead", doubleToValue(core, row.set));
      EXPECT_EQ(valueToNumber(get(stream, "readAhead")), row.reads) << row.set;
    }
    for (double bad : {-5.0, -double(INFINITY), double(NAN)}) {
      EXPECT_EQ(thrown([&] { set(stream, "readAhead", doubleToValue(core, bad)); }),
                "Error #2006: The supplied index is out of bounds.")
          << bad;
      EXPECT_EQ(valueToNumber(get(stream, "readAhead")), 4096) << "a refused value leaves the last one";
    }
    set(stream, "readAhead", intToValue(1));
    call(stream, "open", {file(path), s("read")});
    EXPECT_EQ(text(call(stream, "readUTFBytes", {intToValue(3)})), "012");
    call(stream, "close");

    // A write at the end of a file just opened for update, with nothing read before, lands at the end.
    call(stream, "open", {file(path), s("update")});
    set(stream, "position", intToValue(3));
    call(stream, "writeUTFBytes", {s("3")});
    call(stream, "close");
    EXPECT_EQ(shell(python), "4 b'0123'");
  });
}

// A tree as python walks it: every path below the root with its kind and, for a file, its bytes' digest.
std::string pythonTree(const std::string& root) {
  return shell("python3 -c \"import os,sys,hashlib\n"
               "r=sys.argv[1]\n"
               "for d,ds,fs in sorted(os.walk(r)):\n"
               "  ds.sort()\n"
               "  print('D', os.path.relpath(d,r))\n"
               "  for f in sorted(fs): print('F', os.path.relpath(os.path.join(d,f),r), "
               "hashlib.sha256(open(os.path.join(d,f),'rb').read()).hexdigest())\" '" + root + "'");
}

TEST_F(FileClassesTest, CopiesAndMovesKeepTheTreeAndRefuseTheirOwnFolders) {
  inApp([&] {
    const std::string base = root_ + "/tree";
    std::system(("mkdir -p '" + base + "/src/inner' && printf 'one' > '" + base + "/src/a.txt' && head -c 70000 "
                 "/dev/urandom > '" + base + "/src/inner/b.bin'").c_str());
    ScriptValue source = file(base + "/src");
    const std::string expected = pythonTree(base + "/src");
    call(source, "copyTo", {file(base + "/copy")});
    EXPECT_EQ(pythonTree(base + "/copy"), expected);
    EXPECT_EQ(pythonTree(base + "/src"), expected) << "the source is kept";

    const std::string containing = "Error #3014: Cannot copy or move a file or directory to overwrite a containing directory.";
    EXPECT_EQ(thrown([&] { call(source, "copyTo", {source, kTrueValue}); }), containing);
    EXPECT_EQ(thrown([&] { call(file(base + "/src/inner"), "copyTo", {file(base + "/src"), kTrueValue}); }), containing);
    // Into its own folder: a copy without end, refused before anything is made.
    EXPECT_EQ(thrown([&] { call(source, "copyTo", {file(base + "/src/inner/again")}); }), containing);
    EXPECT_EQ(thrown([&] { call(source, "moveTo", {file(base + "/src/inner/again")}); }), containing);
    EXPECT_EQ(pythonTree(base + "/src"), expected);
    EXPECT_EQ(thrown([&] { call(source, "copyTo", {file(base + "/copy")}); }),
              "Error #3012: Cannot delete file or directory.");
    EXPECT_EQ(thrown([&] { call(source, "copyTo", {kNullValue}); }),
              "Error #2007: Parameter destination must be non-null.");

    // A move replaces what is there when asked to; the trash removes.
    call(file(base + "/copy"), "moveTo", {source, kTrueValue});
    EXPECT_EQ(pythonTree(base + "/src"), expected);
    EXPECT_NE(access((base + "/copy").c_str(), F_OK), 0);
    call(file(base + "/src/a.txt"), "moveToTrash");
    EXPECT_NE(access((base + "/src/a.txt").c_str(), F_OK), 0);

    // Free space as python's statvfs sees it, within what other writers may change meanwhile.
    const double ours = valueToNumber(get(source, "spaceAvailable"));
    const double theirs = std::stod(shell("python3 -c \"import os,sys; s=os.statvfs(sys.argv[1]); "
                                          "print(s.f_bavail*s.f_frsize)\" '" + base + "'"));
    EXPECT_NEAR(ours, theirs, 512.0 * 1024 * 1024);

    // A backup mark asked for before the folder exists reaches it when it is made.
    ScriptValue later = file(base + "/later");
    set(later, "preventBackup", kTrueValue);
    EXPECT_EQ(get(later, "preventBackup"), kTrueValue);
    call(later, "createDirectory");
    const std::string mark = shell("python3 -c \"import os,sys\ntry: print(os.getxattr(sys.argv[1], "
                                   "'user.qz.excluded-from-backup').decode())\nexcept OSError: print('none')\" '" +
                                   base + "/later'");
    if (mark != "none\n") {
      EXPECT_EQ(mark, "1\n");
    }
    EXPECT_EQ(get(later, "preventBackup"), mark == "none\n" ? kFalseValue : kTrueValue);

    // Temporary items are made in the application's temporary folder.
    ScriptValue temp = call(fileClass(), "createTempFile");
    EXPECT_EQ(get(temp, "exists"), kTrueValue);
    EXPECT_EQ(text(get(temp, "name")).rfind("PryleTmp.", 0), 0u) << text(get(temp, "name"));
    ScriptValue tempFolder = call(fileClass(), "createTempDirectory");
    EXPECT_EQ(get(tempFolder, "isDirectory"), kTrueValue);
    call(temp, "deleteFile");
    call(tempFolder, "deleteDirectory");
  });
}

TEST_F(FileClassesTest, TheSystemCharsetIsNamedFromItsCodePage) {
  inApp([&] {
    // The codeset of this process's locale, by the name the table meets first for its code page.
    const std::string codeset = nl_langinfo(CODESET);
    const char* expected = codeset == "UTF-8" ? "unicode-1-1-utf-8" : codeset == "ANSI_X3.4-1968" ? "ascii" : nullptr;
    if (expected) {
      EXPECT_EQ(text(get(fileClass(), "systemCharset")), expected) << codeset;
    }
    EXPECT_EQ(text(get(fileClass(), "separator")), "/");
    EXPECT_EQ(text(get(fileClass(), "lineEnding")), "\n");
  });
}

// A File whose only holder is its running operation outlives a collection and
// hears the operation's end; once it is over the File is collected.
TEST_F(FileClassesTest, AFileHeldOnlyByItsOperationSurvivesACollection) {
  const std::string base = root_ + "/held";
  std::system(("mkdir -p '" + base + "' && printf x > '" + base + "/a'").c_str());
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak);
  std::vector<std::string> heard;
  inApp([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue f = file(base + "/a");
      call(f, "addEventListener",
           {s("complete"), listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); })});
      call(f, "deleteFileAsync");
      weak = gc->weakRefFor(valueObject(f));
    }();
    gc->collect(false);
    ASSERT_NE(weak->get(), nullptr) << "a File with a running operation lives";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    EXPECT_EQ(heard, std::vector<std::string>{"complete"});
    EXPECT_NE(access((base + "/a").c_str(), F_OK), 0);
  });
  inApp([&] { gc->collect(false); });
  EXPECT_EQ(weak->get(), nullptr) << "its operation over, the File is collected";
}

using test::GateJob;
using test::MarkJob;

// A File operation whose worker the player's shut-down leaves behind is told that its player is gone: it lets
// its File go at once, on the player's thread (the File is collectable, no operation is pending for it), so its
// destructor, after the player, touches nothing of it. Run later, it does nothing and reports nothing.
TEST_F(FileClassesTest, AnOperationToldItsPlayerIsGoneLetsItsFileGoAtOnce) {
  const std::string base = root_ + "/gone";
  std::system(("mkdir -p '" + base + "' && printf x > '" + base + "/a'").c_str());
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak);
  std::vector<std::string> heard;
  PlatformEvent started, release;
  bool marked = false;
  inApp([&] {
    BackgroundWorker* worker = world.player().backgroundWorker();
    ASSERT_NE(worker, nullptr);
    worker->enqueue(new GateJob(started, release));
    ASSERT_FALSE(started.wait(20000));
    [&]() __attribute__((noinline)) {
      ScriptValue f = file(base + "/a");
      call(f, "addEventListener",
           {s("complete"), listener([&](ScriptValue e) { heard.push_back(text(get(e, "type"))); })});
      call(f, "deleteFileAsync");
      weak = gc->weakRefFor(valueObject(f));
    }();
    ASSERT_NE(storage::FileOperationJob::pendingOf(static_cast<ScriptObject*>(weak->get())), nullptr);
    worker->abandonPlayer();
    EXPECT_EQ(storage::FileOperationJob::pendingOf(static_cast<ScriptObject*>(weak->get())), nullptr);
    gc->collect(false);
    EXPECT_EQ(weak->get(), nullptr) << "let go at once";
    worker->enqueue(new MarkJob(marked));
    release.signal();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!marked && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    EXPECT_TRUE(marked);
  });
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(access((base + "/a").c_str(), F_OK), 0) << "not run once let go";
}

// The events of a File as "type errorID files": what its listeners heard, in order.
struct Heard {
  std::vector<std::string> events;
};

TEST_F(FileClassesTest, AsynchronousOperationsRunOnTheWorkerAndReportInOrder) {
  inApp([&] {
    const std::string base = root_ + "/async";
    std::system(("mkdir -p '" + base + "/full/sub' && printf x > '" + base + "/full/a' && printf y > '" + base +
                 "/full/.b' && printf z > '" + base + "/one'").c_str());
    Heard heard;
    ScriptValue record = listener([&](ScriptValue e) {
      std::string line = text(get(e, "type"));
      if (line == "ioError") line += " " + text(get(e, "errorID"));
      if (line == "directoryListing") {
        std::vector<std::string> names;
        ScriptValue files = get(e, "files");
        for (int i = 0, n = int(valueToNumber(get(files, "length"))); i < n; ++i)
          names.push_back(text(get(valueObject(files)->getByIndex(uint32_t(i)), "name")));
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) line += " " + n;
      }
      heard.events.push_back(line);
    });
    auto listen = [&](ScriptValue f) {
      for (const char* type : {"complete", "ioError", "directoryListing"}) call(f, "addEventListener", {s(type), record});
      return f;
    };
    // Delivers the workers' messages until `count` events were heard (no fixed wait: the loop ends on them).
    auto settle = [&](size_t count) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (heard.events.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (world.player().queuedMessages() == 0) {
          std::this_thread::yield();
          continue;
        }
        world.player().serviceAsyncMessages(1000);
      }
      return heard.events.size() == count;
    };

    ScriptValue full = listen(file(base + "/full"));
    call(full, "getDirectoryListingAsync");
    EXPECT_EQ(thrown([&] { call(full, "deleteDirectoryAsync"); }),
              "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.")
        << "one operation at a time";
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(heard.events[0], "directoryListing .b a sub");

    // Several Files queue on the one worker and report in the order they were started.
    ScriptValue missing = listen(file(base + "/missing"));
    ScriptValue one = listen(file(base + "/one"));
    call(full, "deleteDirectoryAsync");
    call(missing, "getDirectoryListingAsync");
    call(one, "copyToAsync", {file(base + "/two")});
    call(file(base + "/two"), "addEventListener", {s("complete"), record});
    ASSERT_TRUE(settle(4));
    EXPECT_EQ(heard.events[1], "ioError 3010");
    EXPECT_EQ(heard.events[2], "ioError 3003");
    EXPECT_EQ(heard.events[3], "complete");
    EXPECT_EQ(contents(base + "/two"), "z");

    // Into its own folder: refused on the worker, nothing copied.
    call(full, "copyToAsync", {file(base + "/full/sub/deeper"), kTrueValue});
    ASSERT_TRUE(settle(5));
    EXPECT_EQ(heard.events[4], "ioError 3014");
    EXPECT_NE(access((base + "/full/sub/deeper").c_str(), F_OK), 0);
    call(full, "deleteDirectoryAsync", {kTrueValue});
    ASSERT_TRUE(settle(6));
    EXPECT_EQ(heard.events[5], "complete");
    EXPECT_NE(access((base + "/full").c_str(), F_OK), 0);

    // A cancelled operation reports nothing, and the File takes a new one at once.
    ScriptValue two = listen(file(base + "/two"));
    call(two, "deleteFileAsync");
    call(two, "cancel");
    call(two, "getDirectoryListingAsync");
    ASSERT_TRUE(settle(7));
    // The delete may have run before the cancel reached it: the listing then finds nothing there.
    EXPECT_TRUE(heard.events[6] == "directoryListing" || heard.events[6] == "ioError 3003") << heard.events[6];
    world.player().serviceAsyncMessages(1000);
    EXPECT_EQ(heard.events.size(), 7u) << "no event of the cancelled delete";
  });
}

TEST_F(FileClassesTest, StreamsReadAndWriteTypedValuesInBothByteOrdersAsPythonsStructDoes) {
  inApp([&] {
    const std::string ours = root_ + "/typed-ours.bin", theirs = root_ + "/typed-theirs.bin";
    ScriptValue stream = make(kClass_FileStream);
    EXPECT_EQ(text(get(stream, "endian")), "bigEndian");
    call(stream, "open", {file(ours), s("write")});
    call(stream, "writeInt", {intToValue(-123456)});
    call(stream, "writeShort", {intToValue(0x12345)});
    call(stream, "writeByte", {intToValue(-2)});
    call(stream, "writeBoolean", {kTrueValue});
    set(stream, "endian", s("littleEndian"));
    call(stream, "writeUnsignedInt", {newDoubleValue(core, 4000000000.0)});
    call(stream, "writeDouble", {newDoubleValue(core, -1.5e300)});
    call(stream, "writeFloat", {newDoubleValue(core, 0.25)});
    call(stream, "writeUTF", {s("sums")});
    call(stream, "writeMultiByte", {stringToValue(core->newStringFromCString("caf\xC3\xA9")), s("iso-8859-1")});
    call(stream, "close");
    // The same values packed by python.
    const std::string check = shell(
        "python3 -c \"import struct,sys\n"
        "want = struct.pack('>ihbB', -123456, 0x2345, -2, 1) + struct.pack('<Idf', 4000000000, -1.5e300, 0.25) + "
        "struct.pack('<H', 4) + b'sums' + 'caf\\u00e9'.encode('latin-1')\n"
        "print(open(sys.argv[1],'rb').read() == want)\" '" + ours + "'");
    EXPECT_EQ(check, "True\n");

    // Python's values read back.
    shell("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack('<hiHd', -300, -7, 65000, 3.25) + "
          "struct.pack('>iI', 99, 4294967295))\" '" + theirs + "'");
    call(stream, "open", {file(theirs), s("read")});
    EXPECT_EQ(text(get(stream, "endian")), "littleEndian") << "kept across opens";
    EXPECT_EQ(valueToNumber(call(stream, "readShort")), -300);
    EXPECT_EQ(valueToNumber(call(stream, "readInt")), -7);
    EXPECT_EQ(valueToNumber(call(stream, "readUnsignedShort")), 65000);
    EXPECT_EQ(valueToNumber(call(stream, "readDouble")), 3.25);
    set(stream, "endian", s("bigEndian"));
    EXPECT_EQ(valueToNumber(call(stream, "readInt")), 99);
    EXPECT_EQ(valueToNumber(call(stream, "readUnsignedInt")), 4294967295.0);
    EXPECT_EQ(thrown([&] { call(stream, "readByte"); }), "Error #2030: End of file was encountered.");
    call(stream, "close");

    // A value in the object encoding comes back as it went.
    call(stream, "open", {file(ours), s("write")});
    ScriptValue value = object();
    set(value, "answer", intToValue(42));
    call(stream, "writeObject", {value});
    call(stream, "close");
    call(stream, "open", {file(ours), s("read")});
    EXPECT_EQ(valueToNumber(get(call(stream, "readObject"), "answer")), 42);
    call(stream, "close");

    EXPECT_EQ(thrown([&] { set(stream, "objectEncoding", intToValue(1)); }),
              "Error #2008: Parameter objectEncoding must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { set(stream, "endian", s("middle")); }),
              "Error #2008: Parameter type must be one of the accepted values.");
    EXPECT_EQ(thrown([&] { call(stream, "readInt"); }),
              "Error #2029: This URLStream object does not have a stream opened.");
  });
}

TEST_F(FileClassesTest, TheSpecialFoldersAnswerAsThisPlatformHasThem) {
  inApp([&] {
    const std::string storage = world.player().applicationFolders().storage;
    // The storage folder is made by the first call only.
    ScriptValue home = get(fileClass(), "applicationStorageDirectory");
    EXPECT_EQ(get(home, "isDirectory"), kTrueValue);
    std::system(("rm -rf '" + storage + "'").c_str());
    EXPECT_EQ(text(get(get(fileClass(), "applicationStorageDirectory"), "nativePath")), storage);
    EXPECT_NE(access(storage.c_str(), F_OK), 0) << "a second call does not make it again";

    EXPECT_EQ(text(get(get(fileClass(), "applicationDirectory"), "url")), "app:/");
    EXPECT_EQ(text(get(get(fileClass(), "applicationDirectory"), "nativePath")), root_ + "/bundle");
    EXPECT_EQ(text(get(fileClass(), "workingDirectory")), "null");
    EXPECT_EQ(text(get(fileClass(), "applicationRemovableStorageDirectory")), "null");
    ScriptValue user = get(fileClass(), "userDirectory");
    EXPECT_EQ(get(user, "isDirectory"), kTrueValue);
    EXPECT_EQ(text(get(user, "url")).rfind("file:///", 0), 0u);
    ScriptValue roots = call(fileClass(), "getRootDirectories");
    ASSERT_EQ(valueToNumber(get(roots, "length")), 1);
    EXPECT_EQ(text(get(valueObject(roots)->getByIndex(0), "nativePath")), "/");
  });
}

// The two location strings other subsystems take: the folder the application's data root is in (so the
// application data folder is it, "/" and the application's own name), and the current folder, the home
// folder when that is "/".
TEST_F(FileClassesTest, TheLocationStringsNameTheDataRootsFolderAndTheCurrentFolder) {
  inApp([&] {
    const std::string storage = text(get(get(fileClass(), "applicationStorageDirectory"), "nativePath"));
    EXPECT_EQ(storage, root_ + "/data/Local Store");
    EXPECT_EQ(text(stringToValue(storage::applicationSupportDirectoryString(core))), root_);
    EXPECT_EQ(storage::applicationSupportDirectoryString(nullptr), nullptr);

    char kept[4096];
    ASSERT_NE(getcwd(kept, sizeof kept), nullptr);
    struct Back {
      const char* to;
      ~Back() { (void)chdir(to); }
    } back{kept};
    ASSERT_EQ(chdir(root_.c_str()), 0);
    EXPECT_EQ(text(stringToValue(storage::currentDirectoryString(core))), root_);
    ASSERT_EQ(chdir("/"), 0);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(text(stringToValue(storage::currentDirectoryString(core))), home && *home ? home : "/");
  });
}

// What this platform cannot do it says so: no download marks, no default application (3000 inside the
// application's folder, 3003 for a missing file, 3016 otherwise), no icons, and every browse method hears
// "ioError" 3230 before it returns.
TEST_F(FileClassesTest, DownloadMarksDefaultApplicationsIconsAndBrowsingAnswerAsThisPlatformCan) {
  std::system(("mkdir -p '" + root_ + "/bundle' && printf x > '" + root_ + "/bundle/inside.txt' && printf y > '" +
               root_ + "/plain.txt'").c_str());
  inApp([&] {
    ScriptValue plain = file(root_ + "/plain.txt");
    EXPECT_EQ(get(plain, "downloaded"), kFalseValue);
    set(plain, "downloaded", kTrueValue);
    EXPECT_TRUE(isNullValue(get(plain, "icon")));
    EXPECT_EQ(thrown([&] { call(plain, "openWithDefaultApplication"); }),
              "Error #3016: No application was found that can open this file.");
    EXPECT_EQ(thrown([&] { call(file(root_ + "/none.txt"), "openWithDefaultApplication"); }),
              "Error #3003: File or directory does not exist.");
    ScriptValue inside = call(get(fileClass(), "applicationDirectory"), "resolvePath", {s("inside.txt")});
    EXPECT_EQ(thrown([&] { call(inside, "openWithDefaultApplication"); }), "Error #3000: Illegal path name.");

    std::vector<std::string> heard;
    call(plain, "addEventListener", {s("ioError"), listener([&](ScriptValue e) {
           heard.push_back(text(get(e, "errorID")));
         })});
    call(plain, "browseForOpen", {s("Pick")});
    call(plain, "browseForOpenMultiple", {s("Pick"), make0Array({})});
    call(plain, "browseForSave", {s("Save")});
    call(plain, "browseForDirectory", {s("Folder")});
    EXPECT_EQ(heard, (std::vector<std::string>{"3230", "3230", "3230", "3230"}));
  });
}

TEST_F(FileClassesTest, RelativePathsCanonicalPathsAndTimesAgreeWithPython) {
  inApp([&] {
    const std::string base = root_ + "/rel";
    std::system(("mkdir -p '" + base + "/a/b/c' '" + base + "/x/y' && printf 12 > '" + base + "/a/b/c/f.txt' && "
                 "ln -s a/b '" + base + "/link'").c_str());
    auto py = [&](const std::string& expr) {
      std::string out = shell("python3 -c \"import os; print(" + expr + ", end='')\"");
      return out;
    };
    const std::pair<std::string, std::string> pairs[] = {
        {base + "/a", base + "/a/b/c/f.txt"}, {base + "/a/b/c", base + "/x/y"}, {base + "/x", base + "/x"},
        {base + "/a/b", base + "/a"}};
    for (const auto& [from, to] : pairs) {
      ScriptValue there = file(to);
      // The same item is the empty path here, "." for python.
      EXPECT_EQ(text(call(file(from), "getRelativePath", {there, kTrueValue})),
                shell("python3 -c \"import os; r = os.path.relpath('" + to + "', '" + from +
                      "'); print('' if r == '.' else r, end='')\""))
          << from << " -> " << to;
    }
    EXPECT_EQ(text(call(file(base + "/a"), "getRelativePath", {file(base + "/a/b/c/f.txt")})), "b/c/f.txt");
    EXPECT_EQ(text(call(file(base + "/a/b"), "getRelativePath", {file(base + "/a")})), "null");
    EXPECT_EQ(text(call(get(fileClass(), "applicationStorageDirectory"), "getRelativePath", {file(base)})), "null")
        << "a storage File and a plain one have no relative path";

    // The canonical path is python's realpath; a clone keeps the identity.
    ScriptValue through = file(base + "/link/c/f.txt");
    call(through, "canonicalize");
    EXPECT_EQ(text(get(through, "nativePath")), py("os.path.realpath('" + base + "/link/c/f.txt')"));
    ScriptValue storageFile = call(get(fileClass(), "applicationStorageDirectory"), "resolvePath", {s("kept")});
    ScriptValue copy = call(storageFile, "clone");
    EXPECT_EQ(text(get(copy, "url")), "app-storage:/kept");
    EXPECT_EQ(text(get(call(copy, "resolvePath", {s("../..")}), "url")), "app-storage:/");

    // Size and modification time as os.stat gives them (milliseconds since 1970, whole seconds).
    ScriptValue f = file(base + "/a/b/c/f.txt");
    EXPECT_EQ(valueToNumber(get(f, "size")), 2);
    const double modified = valueToNumber(call(get(f, "modificationDate"), "getTime"));
    const double theirs = std::stod(py("int(os.stat('" + base + "/a/b/c/f.txt').st_mtime) * 1000"));
    EXPECT_EQ(modified, theirs);
    EXPECT_GT(valueToNumber(call(get(f, "creationDate"), "getTime")), 0);
    EXPECT_EQ(thrown([&] { get(file(base + "/none"), "modificationDate"); }),
              "Error #3003: File or directory does not exist.");
    EXPECT_EQ(get(f, "isPackage"), kFalseValue);
  });
}

// The names a record gives its path, the type and extension of the name, and the metadata as python's os.stat
// gives it. A path that ends with "/" or has no "/" and no ":" has the empty name.
TEST_F(FileClassesTest, ARecordsNameTypeAndExtensionComeFromItsPath) {
  inApp([&] {
    const std::string base = root_ + "/names";
    std::system(("mkdir -p '" + base + "' && printf 123456 > '" + base + "/archive.tar.gz'").c_str());
    struct Row {
      const char* name;
      const char* type;       // "null": none
      const char* extension;  // "null": none
    } rows[] = {
        {"archive.tar.gz", ".gz", "gz"}, {"README", "null", "null"}, {"dot.", ".", ""}, {".profile", ".profile", "profile"},
    };
    for (const Row& row : rows) {
      ScriptValue f = file(base + "/" + row.name);
      EXPECT_EQ(text(get(f, "name")), row.name);
      EXPECT_EQ(text(get(f, "type")), row.type) << row.name;
      EXPECT_EQ(text(get(f, "extension")), row.extension) << row.name;
      EXPECT_EQ(text(get(f, "creator")), "null") << "no creator codes here";
    }
    EXPECT_EQ(valueToNumber(get(file(base + "/archive.tar.gz"), "size")),
              std::stod(shell("python3 -c \"import os; print(os.path.getsize('" + base + "/archive.tar.gz'))\"")));
    ScriptValue fileClassValue = fileClass();
    EXPECT_EQ(text(get(call(fileClassValue, "getFile", {s((base + "/folder/").c_str())}), "name")), "");
    EXPECT_EQ(text(get(call(fileClassValue, "getFile", {s("plain")}), "name")), "");
    EXPECT_EQ(text(call(file(base), "toString")), "[object File]");
  });
}

// Permission is granted here, and a request hears so before it returns; the record takes one operation at a time
// (content of SWF 10 on), gives it back on cancel, and older content runs operations without claiming.
TEST_F(FileClassesTest, PermissionIsGrantedAtOnceAndARecordTakesOneOperationAtATime) {
  inApp([&] {
    ScriptValue reference = make(kClass_FileReference);
    ScriptValue referenceClass = objectToValue(top->apiClasses()->get(uint32_t(kClass_FileReference)));
    EXPECT_EQ(text(get(referenceClass, "permissionStatus")), "granted");
    std::string heard;
    call(reference, "addEventListener", {s("permissionStatus"), listener([&](ScriptValue e) {
           heard = text(get(e, "type")) + " " + text(get(e, "status"));
         })});
    call(reference, "requestPermission");
    EXPECT_EQ(heard, "permissionStatus granted");
    EXPECT_EQ(thrown([&] { get(reference, "name"); }).substr(0, 11), "Error #2037") << "no file chosen yet";

    storage::PlayerFileReference& record = storage::FileReferenceObject::of(valueObject(reference))->record();
    using Op = storage::FileOperation;
    EXPECT_TRUE(record.claim(Op::Load, 10));
    EXPECT_FALSE(record.claim(Op::Save, 10)) << "2174: one operation at a time";
    EXPECT_FALSE(record.claim(Op::Download, 11));
    EXPECT_TRUE(record.claim(Op::Save, 9)) << "older content does not claim";
    EXPECT_EQ(record.operation(), Op::Load);
    call(reference, "cancel");
    EXPECT_EQ(record.operation(), Op::None);
    EXPECT_TRUE(record.cancelled());
    EXPECT_TRUE(record.claim(Op::Save, 10)) << "a new operation at once after cancel";

    // Every record is the manager's; a File with a path is also serviced each frame.
    storage::FileReferenceManager* manager = storage::FileReferenceManager::of(&world.player());
    ASSERT_NE(manager, nullptr);
    const int32_t records = manager->recordCount(), active = manager->activeCount();
    ScriptValue f = file(root_ + "/x");
    EXPECT_EQ(manager->recordCount(), records + 1);
    EXPECT_EQ(manager->activeCount(), active + 1);
    (void)f;
  });
}

// What a File may do depends on the calling content: the application holds the file privileges except writing
// into its own folder; other content may not even make a File, nor learn a path.
TEST_F(FileClassesTest, TheAccessChecksAskThePrivilegesOfTheCallingContent) {
  std::system(("mkdir -p '" + root_ + "/bundle'").c_str());
  test::inPlayer(world.player(), [&] {
    CurrentSecurityContextScope app(&world.player(), world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
    ScriptValue kept = file(root_ + "/kept.txt");
    ScriptValue folder = call(get(fileClass(), "applicationDirectory"), "resolvePath", {s("new")});
    EXPECT_EQ(thrown([&] { call(folder, "createDirectory"); }, Form::NameAndMessage), "SecurityError: fileWriteResource");
    EXPECT_NE(access((root_ + "/bundle/new").c_str(), F_OK), 0);
    EXPECT_EQ(get(folder, "exists"), kFalseValue) << "reading it is allowed";
    {
      CurrentSecurityContextScope remote(&world.player(),
                                         world.player().securityRegistry().contextForUrl("http://a.test/x.swf", 10, true));
      EXPECT_EQ(thrown([&] { file(root_ + "/x"); }, Form::NameAndMessage), "SecurityError: file");
      EXPECT_EQ(thrown([&] { get(kept, "nativePath"); }, Form::NameAndMessage), "SecurityError: filePathAccess");
      EXPECT_EQ(thrown([&] { make(kClass_FileStream); }, Form::NameAndMessage), "SecurityError: file");
      EXPECT_EQ(thrown([&] { call(fileClass(), "createTempFile"); }, Form::NameAndMessage), "SecurityError: fileWrite");
    }
    EXPECT_EQ(text(get(kept, "nativePath")), root_ + "/kept.txt") << "the application may again";
  });
}

// The path statics: normalizing, prefixes on component boundaries, relative paths; a File from getFile keeps its
// bits and a root folder (its redline) that resolving does not leave.
TEST_F(FileClassesTest, PathsNormalizeAndResolveComponentsInsideTheirRoot) {
  inApp([&] {
    ScriptValue cls = fileClass();
    struct Normal {
      const char* path;
      const char* want;
    } normals[] = {{"/a/./b//c/../d", "/a/b/d"}, {"a/b", "/a/b"}, {"/..", "/"}, {"/", "/"}, {"", "/"}, {"/a/b/", "/a/b"}};
    for (const Normal& n : normals) {
      EXPECT_EQ(text(call(cls, "normalizePath", {s(n.path)})), n.want) << n.path;
      EXPECT_EQ(text(call(cls, "normalizePath", {s(n.path)})),
                shell(std::string("python3 -c \"import posixpath; print(posixpath.normpath('/' + '") + n.path +
                      "'), end='')\" | sed 's|^//|/|'"))
          << "python's normpath of " << n.path;
    }
    ScriptValue up = make0Array({"..", "..", "x"});
    EXPECT_EQ(text(call(cls, "normalizePath", {s("/a/b"), up})), "/x");
    EXPECT_EQ(text(call(cls, "normalizePath", {s("/a/b"), up, kTrueValue})), "/a/b/x") << "not below /a/b";
    struct Prefix {
      const char* path;
      const char* prefix;
      bool has;
    } prefixes[] = {{"/a/bc", "/a/b", false}, {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", true}, {"/a", "/a/b", false},
                    {"/a/b/c", "/a/", true}, {"/ab", "/a", false}};
    for (const Prefix& p : prefixes)
      EXPECT_EQ(call(cls, "pathHasPrefix", {s(p.path), s(p.prefix)}), p.has ? kTrueValue : kFalseValue)
          << p.path << " " << p.prefix;
    EXPECT_EQ(call(cls, "pathIsRelative", {s("a/b")}), kTrueValue);
    EXPECT_EQ(call(cls, "pathIsRelative", {s("")}), kTrueValue);
    EXPECT_EQ(call(cls, "pathIsRelative", {s("/a")}), kFalseValue);

    // A storage File made by getFile: its root is its own path.
    const std::string home = root_ + "/home";
    std::system(("mkdir -p '" + home + "'").c_str());
    ScriptValue store = call(cls, "getFile", {s(home.c_str()), intToValue(16)});
    EXPECT_EQ(text(get(call(store, "resolvePath", {s("../x")}), "nativePath")), home);
    ScriptValue target = file(root_ + "/elsewhere");
    ScriptValue back = call(store, "resolveComponents", {make0Array({"a", "..", "..", "b"}), target, kTrueValue});
    EXPECT_EQ(valueObject(back), valueObject(target)) << "the target is the answer";
    EXPECT_EQ(text(get(target, "nativePath")), home + "/b");
    // A plain File with a redline that a path leaves loses it.
    ScriptValue plain = call(cls, "getFile", {s(home.c_str()), intToValue(0), intToValue(int32_t(home.size()))});
    EXPECT_EQ(text(get(call(plain, "resolvePath", {s("../x")}), "nativePath")), root_ + "/x");
  });
}

// The root a File may not leave is compared on whole components and with links resolved: a storage folder
// reached through a link keeps its status when canonicalized, and one whose link leads outside loses it.
TEST_F(FileClassesTest, CanonicalizeKeepsTheRootOnlyForPathsReallyInsideIt) {
  inApp([&] {
    const std::string real = root_ + "/real", linked = root_ + "/linked";
    std::system(("mkdir -p '" + real + "/in' '" + root_ + "/outside' && ln -s real '" + linked + "' && ln -s '" +
                 root_ + "/outside' '" + real + "/out' && printf x > '" + real + "/in/f'").c_str());
    ScriptValue cls = fileClass();
    ScriptValue inside = call(cls, "getFile", {s((linked + "/in/f").c_str()), intToValue(16), intToValue(int32_t(linked.size()))});
    call(inside, "canonicalize");
    EXPECT_EQ(text(get(inside, "nativePath")), shell("python3 -c \"import os; print(os.path.realpath('" + linked +
                                                     "/in/f'), end='')\""));
    EXPECT_EQ(text(get(call(inside, "resolvePath", {s("../../..")}), "nativePath")), real)
        << "still inside its root (now named by its canonical path): resolving stops there";
    ScriptValue leaving = call(cls, "getFile", {s((linked + "/out").c_str()), intToValue(16), intToValue(int32_t(linked.size()))});
    call(leaving, "canonicalize");
    EXPECT_EQ(text(get(leaving, "nativePath")), root_ + "/outside");
    EXPECT_EQ(text(get(call(leaving, "resolvePath", {s("..")}), "nativePath")), root_) << "no root any more";
  });
}

}  // namespace
}  // namespace qz
