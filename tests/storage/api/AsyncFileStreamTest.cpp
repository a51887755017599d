// FileStream opened asynchronously, as script sees it: the worker reads ahead
// and writes behind, the player's messages turn that into events in their
// fixed order. The files live in a temporary root; python writes and reads
// them. Waits end on what was heard, never on a clock.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/storage/ScriptRootTest.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::shell;
using test::inPlayer;

// python's digest and size of a file, "size sha256".
std::string pythonDigest(const std::string& path) {
  return shell("python3 -c \"import hashlib,sys; d=open(sys.argv[1],'rb').read(); print(len(d), "
               "hashlib.sha256(d).hexdigest())\" '" + path + "'");
}

class AsyncFileStreamTest : public test::ScriptRootTest {
 protected:
  AsyncFileStreamTest() : ScriptRootTest("asyncstream") {}
  ScriptValue file(const std::string& path) { return make(kClass_File, {s(path.c_str())}); }
  ScriptValue bytes(const std::string& content = {}) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(uint32_t(content.size()));
    if (!content.empty()) std::copy(content.begin(), content.end(), b->core().contents());
    return objectToValue(b);
  }
  static std::string bytesText(ScriptValue v) {
    ByteArrayObject* b = ByteArrayObject::ofValue(v);
    return std::string(reinterpret_cast<const char*>(b->core().bytes()), b->core().length());
  }
  // A FileStream whose listeners note every event as "type a b" (progress: bytesLoaded bytesTotal,
  // outputProgress: bytesPending bytesTotal, ioError: errorID) and then run `also`.
  ScriptValue listenedStream(std::function<void(ScriptValue)> also = {}) {
    ScriptValue stream = make(kClass_FileStream);
    ScriptValue note = listener([this, also](ScriptValue e) {
      const std::string type = text(get(e, "type"));
      std::string line = type;
      if (type == "progress") {
        line += " " + text(get(e, "bytesLoaded")) + " " + text(get(e, "bytesTotal"));
      } else if (type == "outputProgress") {
        line += " " + text(get(e, "bytesPending")) + " " + text(get(e, "bytesTotal"));
      } else if (type == "ioError") {
        line += " " + text(get(e, "errorID"));
      }
      heard_.push_back(line);
      if (also) also(e);
    });
    for (const char* type : {"progress", "outputProgress", "complete", "close", "ioError"})
      call(stream, "addEventListener", {s(type), note});
    return stream;
  }
  // Delivers the worker's messages until `done` holds (20 s at most).
  bool settle(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (world.player().queuedMessages() == 0) {
        std::this_thread::yield();
        continue;
      }
      world.player().serviceAsyncMessages(1000);
    }
    return done();
  }
  bool heardLast(const std::string& type) {
    return !heard_.empty() && heard_.back().compare(0, type.size(), type) == 0;
  }
  // Runs `body` in the player as code of the application (which holds the file privileges).
  void inApp(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  std::vector<std::string> heard_;
};

const char kNotOpen[] = "Error #2029: This URLStream object does not have a stream opened.";
const char kEndOfFile[] = "Error #2030: End of file was encountered.";

TEST_F(AsyncFileStreamTest, AMissingFileIsOneIOErrorAndTheStreamIsGone) {
  inApp([&] {
    ScriptValue stream = listenedStream();
    call(stream, "openAsync", {file(root_ + "/missing.bin"), s("read")});
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 0) << "open until the worker tells";
    ASSERT_TRUE(settle([&] { return !heard_.empty(); }));
    world.player().serviceAsyncMessages(1000);
    EXPECT_EQ(heard_, std::vector<std::string>{"ioError 3003"});
    EXPECT_EQ(thrown([&] { get(stream, "position"); }), kNotOpen);
    EXPECT_EQ(thrown([&] { call(stream, "close"); }), "") << "no stream left to close";
    EXPECT_EQ(thrown([&] { call(stream, "openAsync", {kNullValue, s("read")}); }),
              "Error #2007: Parameter file must be non-null.");
    EXPECT_EQ(thrown([&] { call(stream, "openAsync", {file(root_ + "/x"), s("sideways")}); }),
              "Error #2004: One of the parameters is invalid.");
  });
}

// The reader reads in its progress listener, as a script that keeps up does; what it gathered is python's file.
// A reading stream that nothing but its work holds outlives a collection and
// still delivers its events; once closed it is collected.
TEST_F(AsyncFileStreamTest, AStreamHeldOnlyByItsWorkSurvivesACollection) {
  const std::string path = root_ + "/small.bin";
  shell("python3 -c \"open('" + path + "','wb').write(bytes(range(256)) * 8)\"");
  GC* gc = world.player().collector();
  GCWeakRef* weak = nullptr;
  CollectorRoot weakRoot(gc, &weak, sizeof weak);
  inApp([&] {
    [&]() __attribute__((noinline)) {
      ScriptValue stream = listenedStream();
      call(stream, "openAsync", {file(path), s("read")});
      weak = gc->weakRefFor(valueObject(stream));
    }();
    gc->collect(false);
    ASSERT_NE(weak->get(), nullptr) << "a reading stream lives";
    ASSERT_TRUE(settle([&] { return heardLast("complete"); }));
    ASSERT_NE(weak->get(), nullptr);
    call(objectToValue(static_cast<ScriptObject*>(weak->get())), "close");
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
  });
  inApp([&] { gc->collect(false); });
  EXPECT_EQ(weak->get(), nullptr) << "a closed stream is collected";
}

TEST_F(AsyncFileStreamTest, ReadingReportsProgressUpToTheSizeThenCompleteAndDeliversTheFile) {
  const std::string path = root_ + "/twenty.bin";
  shell("python3 -c \"import random; random.seed(7); open('" + path +
        "','wb').write(bytes(random.randrange(256) for _ in range(20000)))\"");
  inApp([&] {
    ScriptValue gathered = bytes();
    ScriptValue stream;
    stream = listenedStream([&](ScriptValue e) {
      const std::string type = text(get(e, "type"));
      if (type != "progress" && type != "complete") return;
      const double n = valueToNumber(get(stream, "bytesAvailable"));
      if (n > 0) call(stream, "readBytes", {gathered, intToValue(int32_t(valueToNumber(get(gathered, "length")))),
                                            intToValue(int32_t(n))});
    });
    call(stream, "openAsync", {file(path), s("read")});
    ASSERT_TRUE(settle([&] { return heardLast("complete"); }));
    double last = 0;
    for (size_t i = 0; i + 1 < heard_.size(); ++i) {
      unsigned long loaded = 0, total = 0;
      ASSERT_EQ(std::sscanf(heard_[i].c_str(), "progress %lu %lu", &loaded, &total), 2) << heard_[i];
      EXPECT_GT(double(loaded), last) << "bytesLoaded grows";
      EXPECT_EQ(total, 20000u);
      last = double(loaded);
    }
    EXPECT_EQ(last, 20000);
    EXPECT_LE(heard_.size(), 20000 / 8192 + 2u) << "one event per read at most";
    EXPECT_EQ(valueToNumber(get(stream, "position")), 20000);
    const std::string ours = root_ + "/gathered.bin";
    FILE* out = std::fopen(ours.c_str(), "wb");
    const std::string got = bytesText(gathered);
    std::fwrite(got.data(), 1, got.size(), out);
    std::fclose(out);
    EXPECT_EQ(pythonDigest(ours), pythonDigest(path));
    EXPECT_EQ(thrown([&] { call(stream, "readByte"); }), kEndOfFile);
    call(stream, "close");
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
    EXPECT_EQ(thrown([&] { get(stream, "position"); }), kNotOpen);
  });
}

// With a read-ahead limit the buffer stops growing at the limit (one more read at most) until the script reads;
// reading more than is there is an EOFError at once; moving back drops the buffer and reading starts there again.
TEST_F(AsyncFileStreamTest, TheReadAheadLimitHoldsAndAPositionMovedBackRestartsTheReading) {
  const std::string path = root_ + "/counting.bin";
  shell("python3 -c \"open('" + path + "','wb').write(bytes(i % 251 for i in range(50000)))\"");
  inApp([&] {
    ScriptValue stream = listenedStream();
    set(stream, "readAhead", intToValue(4096));
    call(stream, "openAsync", {file(path), s("read")});
    ASSERT_TRUE(settle([&] { return valueToNumber(get(stream, "bytesAvailable")) >= 4096; }));
    for (int i = 0; i < 50; ++i) {
      world.player().serviceAsyncMessages(1000);
      EXPECT_LE(valueToNumber(get(stream, "bytesAvailable")), 4096 + 8192 - 1);
    }
    EXPECT_FALSE(heardLast("complete"));
    const double held = valueToNumber(get(stream, "bytesAvailable"));
    EXPECT_EQ(thrown([&] { call(stream, "readBytes", {bytes(), intToValue(0), intToValue(int32_t(held) + 1)}); }),
              kEndOfFile);
    EXPECT_EQ(valueToNumber(get(stream, "position")), 0) << "a refused read takes nothing";

    // Reading past the limit lets the worker go on.
    ScriptValue first = bytes();
    call(stream, "readBytes", {first, intToValue(0), intToValue(4000)});
    EXPECT_EQ(valueToNumber(get(first, "length")), 4000);
    EXPECT_EQ(valueToNumber(get(stream, "position")), 4000);
    ASSERT_TRUE(settle([&] { return valueToNumber(get(stream, "bytesAvailable")) >= 4096; }));

    // Back to 1000: the buffer goes, the worker reads from there.
    set(stream, "position", intToValue(1000));
    ASSERT_TRUE(settle([&] { return valueToNumber(get(stream, "bytesAvailable")) >= 16; }));
    for (int i = 1000; i < 1016; ++i) EXPECT_EQ(valueToNumber(call(stream, "readUnsignedByte")), i % 251) << i;

    // Without a limit it reads to the end.
    set(stream, "readAhead", doubleToValue(core, INFINITY));
    ASSERT_TRUE(settle([&] { return heardLast("complete"); }));
    EXPECT_EQ(valueToNumber(get(stream, "bytesAvailable")), 50000 - 1016);
    EXPECT_EQ(text(get(stream, "readAhead")), "Infinity");
  });
}

// Many small writes, then close: "outputProgress" with bytesPending falling to 0 and its total the bytes queued,
// then "close"; the file holds everything in order. A second stream cuts a file at 50 after writing 100 bytes.
TEST_F(AsyncFileStreamTest, WritesBehindReportOutputProgressThenCloseAndTruncateCutsAfterThem) {
  const std::string path = root_ + "/deep/folder/written.bin";
  inApp([&] {
    ScriptValue stream = listenedStream();
    call(stream, "openAsync", {file(path), s("write")});
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
      const std::string piece = std::to_string(i) + ",";
      call(stream, "writeUTFBytes", {s(piece.c_str())});
      expected += piece;
    }
    EXPECT_EQ(valueToNumber(get(stream, "position")), double(expected.size()));
    call(stream, "close");
    EXPECT_EQ(thrown([&] { call(stream, "writeByte", {intToValue(1)}); }), kNotOpen) << "closed for the script at once";
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
    ASSERT_GE(heard_.size(), 2u);
    double pending = 1e18;
    for (size_t i = 0; i + 1 < heard_.size(); ++i) {
      unsigned long now = 0, total = 0;
      ASSERT_EQ(std::sscanf(heard_[i].c_str(), "outputProgress %lu %lu", &now, &total), 2) << heard_[i];
      EXPECT_LE(double(now), pending) << "bytesPending falls";
      EXPECT_EQ(total, expected.size());
      pending = double(now);
    }
    EXPECT_EQ(pending, 0);
    const std::string mine = root_ + "/expected.bin";
    FILE* out = std::fopen(mine.c_str(), "wb");
    std::fwrite(expected.data(), 1, expected.size(), out);
    std::fclose(out);
    EXPECT_EQ(pythonDigest(path), pythonDigest(mine));

    heard_.clear();
    const std::string cut = root_ + "/cut.bin";
    call(stream, "openAsync", {file(cut), s("update")});
    call(stream, "writeBytes", {bytes(std::string(100, 'a'))});
    set(stream, "position", intToValue(50));
    call(stream, "truncate");
    call(stream, "close");
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
    EXPECT_EQ(shell("python3 -c \"import os; print(os.path.getsize('" + cut + "'))\""), "50\n");
  });
}

// An update stream reads what is there once its writes are done; writes overtake what was read ahead.
TEST_F(AsyncFileStreamTest, AnUpdateStreamReadsAfterItsWritesAndAppendGoesToTheEnd) {
  const std::string path = root_ + "/update.bin";
  shell("python3 -c \"open('" + path + "','wb').write(b'abcdef')\"");
  inApp([&] {
    ScriptValue stream = listenedStream();
    call(stream, "openAsync", {file(path), s("update")});
    call(stream, "writeUTFBytes", {s("XYZ")});
    ASSERT_TRUE(settle([&] { return heardLast("complete"); }));
    EXPECT_EQ(text(call(stream, "readUTFBytes", {get(stream, "bytesAvailable")})), "def");
    call(stream, "close");
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
    EXPECT_EQ(shell("python3 -c \"print(open('" + path + "','rb').read())\""), "b'XYZdef'\n");

    heard_.clear();
    call(stream, "openAsync", {file(path), s("append")});
    EXPECT_EQ(thrown([&] { set(stream, "position", intToValue(0)); }),
              "Error #2037: Functions called in incorrect sequence, or earlier call was unsuccessful.");
    shell("python3 -c \"open('" + path + "','ab').write(b'!')\"");  // another writer grows it meanwhile
    call(stream, "writeUTFBytes", {s("gh")});
    call(stream, "close");
    ASSERT_TRUE(settle([&] { return heardLast("close"); }));
    EXPECT_EQ(shell("python3 -c \"print(open('" + path + "','rb').read())\""), "b'XYZdef!gh'\n");
  });
}

// A stream the script no longer holds still writes everything it queued and says "close", with collections
// running meanwhile.
TEST_F(AsyncFileStreamTest, AStreamNobodyHoldsFinishesItsWritesAndClosesThroughCollections) {
  const std::string path = root_ + "/dropped.bin";
  inApp([&] {
    {
      ScriptValue stream = listenedStream();
      call(stream, "openAsync", {file(path), s("write")});
      call(stream, "writeBytes", {bytes(std::string(100000, 'z'))});
      call(stream, "close");
    }
    for (int i = 0; i < 3; ++i) core->gc()->collect();
    ASSERT_TRUE(settle([&] {
      core->gc()->collect();
      return heardLast("close");
    }));
    EXPECT_EQ(shell("python3 -c \"d=open('" + path + "','rb').read(); print(len(d), set(d) == {ord('z')})\""),
              "100000 True\n");
  });
}

// A synchronous stream's buffered bytes reach the file at the end of the script's turn, not before.
TEST_F(AsyncFileStreamTest, ASynchronousStreamsBufferedBytesAreInTheFileAfterTheTurn) {
  const std::string path = root_ + "/turn.bin";
  inApp([&] {
    ScriptValue stream = make(kClass_FileStream);
    call(stream, "open", {file(path), s("write")});
    call(stream, "writeUTFBytes", {s("0123456789")});
    EXPECT_EQ(valueToNumber(get(stream, "position")), 10);
    EXPECT_EQ(shell("python3 -c \"import os; print(os.path.getsize('" + path + "'))\""), "0\n");
    world.player().serviceAsyncMessages(1000);
    EXPECT_EQ(shell("python3 -c \"print(open('" + path + "','rb').read())\""), "b'0123456789'\n");
    call(stream, "writeUTFBytes", {s("ab")});
    call(stream, "close");
    EXPECT_EQ(shell("python3 -c \"print(open('" + path + "','rb').read())\""), "b'0123456789ab'\n");
  });
}

}  // namespace
}  // namespace qz
