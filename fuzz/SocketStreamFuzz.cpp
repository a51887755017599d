// What a socket's peer sends, through the script classes' readers: the
// bytes reach an XMLSocket (cut into messages at zero bytes, each decoded
// as UTF-8) and a Socket (typed reads, strings and objects read from the
// stream until it runs dry) in the pieces the input gives, over a socket
// pair adopted as connected sockets. A script error is an ordinary outcome.
// The first byte: the object encoding (bit 0: AMF0) and the piece size
// (bits 1-7, times 97 bytes, plus one).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apilib/XMLSocket.h"
#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "net/socket/SocketObject.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

ScriptValue callName(fuzz::PlayerFuzzWorld& w, ScriptValue o, const char* name, int argc = 0,
                     ScriptValue a1 = kUndefinedValue, ScriptValue a2 = kUndefinedValue) {
  Multiname m(w.core->publicNamespaceForCurrentApi(), w.core->internLatin1Chars(name));
  ScriptValue argv[3] = {o, a1, a2};
  return w.top->callProperty(o, &m, argc, argv, w.top->dispatchTableOf(o));
}

// Writes `bytes` to `fd` in pieces, each followed by the host's socket pass.
void feed(fuzz::PlayerFuzzWorld& w, int fd, const uint8_t* bytes, size_t size, size_t piece) {
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = std::min(piece, size - at);
    if (::send(fd, bytes + at, n, MSG_NOSIGNAL) != ssize_t(n)) return;
    test::inPlayer(w.world.player(), [&] { w.world.player().serviceAsyncObjects(); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 15)) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  const size_t piece = size_t(mode >> 1) * 97 + 1;
  int xmlPair[2], plainPair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, xmlPair) != 0) return 0;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, plainPair) != 0) {
    ::close(xmlPair[0]);
    ::close(xmlPair[1]);
    return 0;
  }
  ScriptObject* kept[2] = {};
  bool adopted = false;
  CollectorRoot root(w.world.player().collector(), kept, sizeof kept);
  test::inPlayer(w.world.player(), [&] {
    SecurityContext* context = w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&w.world.player(), context);
    guardScript(
        w.core, kTryFrameNative,
        [&] {
          ClassClosure* xmlClass = w.top->apiClasses()->get(uint32_t(abc_apilib::kClass_XMLSocket));
          ClassClosure* socketClass = w.top->apiClasses()->get(uint32_t(abc_apilib::kClass_Socket));
          ScriptValue a[1] = {objectToValue(xmlClass)};
          kept[0] = valueObject(xmlClass->construct(0, a));
          a[0] = objectToValue(socketClass);
          kept[1] = valueObject(socketClass->construct(0, a));
          for (ScriptObject*& o : kept) retainCountedRef(&o);
          auto* inner = static_cast<net::SocketObject*>(abc_apilib::as::XMLSocket(kept[0])._internalSocket().raw());
          inner->adoptConnected(xmlPair[0]);
          auto* plain = static_cast<net::SocketObject*>(kept[1]);
          plain->setObjectEncoding((mode & 1) ? 0 : 3);
          plain->adoptConnected(plainPair[0]);
          adopted = true;
        },
        [](ThrownValue*) {});
  });
  if (!adopted) {
    ::close(xmlPair[0]);
    ::close(plainPair[0]);
  }
  if (adopted) {
    feed(w, xmlPair[1], in.rest(), in.restSize(), piece);
    feed(w, plainPair[1], in.rest(), in.restSize(), piece);
    test::inPlayer(w.world.player(), [&] {
      ScriptValue plain = objectToValue(kept[1]);
      // Each read in turn until one fails (the stream ran dry or the bytes were not its kind).
      const char* reads[] = {"readUTF", "readObject", "readInt", "readDouble", "readMultiByte", "readUTFBytes"};
      bool more = true;
      for (int round = 0; more && round < 64; ++round) {
        for (const char* name : reads) {
          bool failed = false;
          guardScript(
              w.core, kTryFrameNative,
              [&] {
                if (std::string(name) == "readMultiByte") {
                  callName(w, plain, name, 2, intToValue(3), stringToValue(w.core->internLatin1Chars("shift_jis")));
                } else if (std::string(name) == "readUTFBytes") {
                  callName(w, plain, name, 1, intToValue(5));
                } else {
                  callName(w, plain, name);
                }
              },
              [&](ThrownValue*) { failed = true; });
          if (failed && valueToNumber(w.top->getPublicProperty(plain, w.core->internLatin1Chars("bytesAvailable"))) == 0)
            more = false;
        }
      }
      guardScript(
          w.core, kTryFrameNative, [&] { callName(w, objectToValue(kept[0]), "close"); }, [](ThrownValue*) {});
      static_cast<net::SocketObject*>(kept[1])->releaseConnection();
      for (ScriptObject*& o : kept)
        if (o) releaseCountedRef(&o);
    });
  }
  ::close(xmlPair[1]);
  ::close(plainPair[1]);
  PlayerAsyncRegistry::instance().reapFinished(&w.world.player());
  return 0;
}
