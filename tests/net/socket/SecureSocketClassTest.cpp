// pryle.net:SecureSocket and the certificate classes through the player's
// API block against real TLS peers on the loopback: `openssl s_server` with
// certificates the openssl tool makes per test (valid from a test CA,
// self-signed, for another name, expired, not yet valid, from a CA nobody
// trusts, revoked), and python's ssl module as an echo peer. Certificate
// fields are compared with what `openssl x509` prints for the same file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "net/socket/PeerProcess.h"
#include "net/socket/SecureSocketObject.h"
#include "net/socket/SocketWorld.h"
#include "platform/security/Tls.h"

namespace qz::test {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// "key=value" of openssl's one-line answers, without the key.
std::string valueAfter(const std::string& line, const char* key) {
  const std::string t = trimmed(line);
  const std::string prefix = std::string(key) + "=";
  return t.rfind(prefix, 0) == 0 ? t.substr(prefix.size()) : t;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string hexOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

class SecureSocketClassTest : public SocketWorld {
 protected:
  void SetUp() override {
    SocketWorld::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    dir_ = ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(trimmed(run("sh '" QZ_TEST_PKI_SCRIPT "' '" + dir_ + "' 2>&1")), "ok");
    trustTestCa();
  }
  void TearDown() override {
    platform::setTlsTrustSettings(platform::TlsTrustSettings::defaults());
    world.player().globals()->config.disableSockets = false;
    world.player().globals()->config.enableSocketsTo.clear();
    SocketWorld::TearDown();
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string file(const char* name) const { return dir_ + "/" + name; }
  void trustTestCa(bool withRevocations = false) {
    platform::TlsTrustSettings settings;
    settings.caFile = file("ca.pem");
    if (withRevocations) settings.crlFile = file("ca.crl");
    platform::setTlsTrustSettings(settings);
  }

  /// openssl s_server on a free loopback port with `cert`; ready once it
  /// says ACCEPT (its output goes to the pipe the peer watches).
  std::unique_ptr<PeerProcess> startServer(const char* cert, uint16_t& port, const char* options = "") {
    port = freeLoopbackPort();
    const std::string command = "exec openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert '" +
                                file(cert) + "' -key '" + file("server.key") + "' -naccept 1 " + options + " 1>&2";
    return std::make_unique<PeerProcess>(std::vector<std::string>{"sh", "-c", command}, "ACCEPT");
  }

  enum class CertificateErrors { Heard, Unheard };
  ScriptValue newSecureSocket(CertificateErrors errors = CertificateErrors::Heard) {
    ScriptValue socket;
    as([&] {
      socket = keep(make(abc_apilib::kClass_SecureSocket));
      listen(socket, {"connect", "close", "ioError", "securityError", "socketData"});
      if (errors == CertificateErrors::Heard) listen(socket, {"certificateError"});
    });
    return socket;
  }
  std::string status(ScriptValue socket) {
    std::string out;
    as([&] { out = text(get(socket, "serverCertificateStatus")); });
    return out;
  }
  bool settled() { return !heard.empty() && heard.back() != "certificateError"; }

  std::string dir_;
};

// Each certificate against the test CA's store: the events the script
// hears and the status it reads, as the result codes map them.
TEST_F(SecureSocketClassTest, EachServerCertificateGivesItsResult) {
  struct Row {
    const char* cert;
    const char* host;
    bool revocations;
    bool systemStore;
    const char* events;
    const char* status;
    const char* serverOptions = "";
  } rows[] = {
      {"valid.pem", "localhost", false, false, "connect", "trusted"},
      {"valid.pem", "127.0.0.1", false, false, "connect", "trusted"},
      {"valid.pem", "localhost", true, false, "connect", "trusted"},
      {"self.pem", "localhost", false, false, "ioError:2031", "invalid"},
      {"wrongname.pem", "localhost", false, false, "ioError:2031", "principalMismatch"},
      {"expired.pem", "localhost", false, false, "ioError:2031", "expired"},
      {"notyet.pem", "localhost", false, false, "ioError:2031", "notYetValid"},
      {"untrusted.pem", "localhost", false, false, "ioError:2031", "untrustedSigners"},
      {"revoked.pem", "localhost", true, false, "ioError:2031", "revoked"},
      // The system's store knows nothing of the test CA.
      {"valid.pem", "localhost", false, true, "ioError:2031", "untrustedSigners"},
      // A server that speaks nothing newer than TLS 1.1 is refused before any certificate.
      {"valid.pem", "localhost", false, false, "ioError:2031", "invalid", "-tls1_1 -cipher DEFAULT@SECLEVEL=0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.cert) + " " + row.host + (row.revocations ? " crl" : "") +
                 (row.systemStore ? " system" : "") + " " + row.serverOptions);
    if (row.systemStore) {
      platform::setTlsTrustSettings(platform::TlsTrustSettings::defaults());
    } else {
      trustTestCa(row.revocations);
    }
    heard.clear();
    uint16_t port = 0;
    auto server = startServer(row.cert, port, row.serverOptions);
    ASSERT_TRUE(server->ready()) << server->log();
    // Nobody listens for certificate errors: a self-signed server is refused.
    ScriptValue socket = newSecureSocket(CertificateErrors::Unheard);
    EXPECT_EQ(status(socket), "unknown");
    as([&] { call(socket, "connect", {s(row.host), intToValue(port)}); });
    ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
    EXPECT_EQ(words(), row.events);
    EXPECT_EQ(status(socket), row.status);
    as([&] {
      EXPECT_EQ(get(socket, "connected"), std::string(row.events) == "connect" ? kTrueValue : kFalseValue);
      if (std::string(row.events) == "connect") call(socket, "close");
    });
  }
}

// A self-signed certificate is put to the script: a listener that prevents
// the default keeps the connection, one that does not (or none) loses it.
TEST_F(SecureSocketClassTest, ACertificateErrorListenerDecidesOnASelfSignedServer) {
  for (bool prevent : {true, false}) {
    SCOPED_TRACE(prevent ? "prevented" : "not prevented");
    heard.clear();
    uint16_t port = 0;
    auto server = startServer("self.pem", port);
    ASSERT_TRUE(server->ready()) << server->log();
    ScriptValue socket = newSecureSocket();
    std::string eventText;
    onEvent = [&](const std::string& word, ScriptValue e) {
      if (word != "certificateError") return;
      eventText = text(get(e, "text"));
      EXPECT_EQ(get(e, "cancelable"), kTrueValue);
      if (prevent) call(e, "preventDefault");
    };
    as([&] { call(socket, "connect", {s("localhost"), intToValue(port)}); });
    ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
    EXPECT_EQ(eventText, "Certificate for socket server is self-signed");
    EXPECT_EQ(words(), prevent ? "certificateError connect" : "certificateError ioError:2031");
    EXPECT_EQ(status(socket), prevent ? "trusted" : "invalid");
    onEvent = nullptr;
    as([&] {
      if (prevent) call(socket, "close");
    });
  }
}

// Once the player is to shut down, the certificate question runs no script:
// the chain is refused whatever a listener would have said.
TEST_F(SecureSocketClassTest, APlayerShuttingDownRefusesTheChainWithoutAsking) {
  ScriptValue socket = newSecureSocket();
  onEvent = [&](const std::string& word, ScriptValue e) {
    if (word == "certificateError") call(e, "preventDefault");
  };
  as([&] {
    call(socket, "connect", {s("localhost"), intToValue(freeLoopbackPort())});
    auto* object = static_cast<net::SecureSocketObject*>(valueObject(socket));
    ASSERT_NE(object->connection(), nullptr);
    auto* layer = static_cast<net::SecureSocketTransport*>(object->connection()->transport()->secureLayer());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->onCertificateError(), 2);
    world.player().requestQuit();
    EXPECT_EQ(layer->onCertificateError(), 0);
    call(socket, "close");
  });
  // The close ends the connect still in progress: its failure is the only other event.
  EXPECT_EQ(words(), "certificateError ioError:2031");
  onEvent = nullptr;
}

// A self-signed certificate for another name is refused outright: the
// listener is asked only about a certificate that passed every other check.
TEST_F(SecureSocketClassTest, ASelfSignedServerForAnotherNameIsNeverPutToTheScript) {
  uint16_t port = 0;
  auto server = startServer("self.pem", port);
  ASSERT_TRUE(server->ready()) << server->log();
  ScriptValue socket = newSecureSocket();
  onEvent = [&](const std::string& word, ScriptValue e) {
    if (word == "certificateError") call(e, "preventDefault");
  };
  // The certificate names localhost and 127.0.0.1, not ::ffff:127.0.0.1's other spelling.
  as([&] { call(socket, "connect", {s("127.0.0.2"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
  EXPECT_EQ(words(), "ioError:2031");
  onEvent = nullptr;
}

// 1 MB of seeded bytes through python's TLS echo comes back unchanged.
TEST_F(SecureSocketClassTest, BytesComeBackUnchangedThroughATlsEcho) {
  std::mt19937 draw(5);
  std::string data(1024 * 1024, '\0');
  for (char& c : data) c = char(draw() & 0xFF);
  const uint16_t port = freeLoopbackPort();
  PeerProcess echo({"python3", QZ_TLS_ECHO_PEER, std::to_string(port), file("valid.pem"), file("server.key")},
                   "listening");
  ASSERT_TRUE(echo.ready()) << echo.log();
  ScriptValue socket = newSecureSocket();
  ScriptValue source = bytesOf(data);
  ScriptValue received = bytesOf("");
  onEvent = [&](const std::string& word, ScriptValue) {
    if (word != "socketData") return;
    const double length = static_cast<ByteArrayObject*>(valueObject(received))->core().length();
    call(socket, "readBytes", {received, doubleToValue(core, length), intToValue(0)});
  };
  as([&] {
    call(socket, "connect", {s("localhost"), intToValue(port)});
    // Queued before the handshake, sent once it is done.
    for (size_t at = 0; at < data.size(); at += 70000) {
      const size_t n = std::min<size_t>(70000, data.size() - at);
      call(socket, "writeBytes", {source, doubleToValue(core, double(at)), doubleToValue(core, double(n))});
    }
  });
  ASSERT_TRUE(pumpUntil([&] {
    return contentOf(received).size() >= data.size() || (!heard.empty() && heard.back() != "connect");
  })) << words();
  EXPECT_EQ(words(), "connect");
  EXPECT_TRUE(contentOf(received) == data) << "echoed bytes differ";
  onEvent = nullptr;
  as([&] { call(socket, "close"); });
  EXPECT_EQ(echo.waitExit(), 0);
}

// A record that arrives in two pieces: the ticks between them read
// nothing and go on (the player's thread never waits for the rest), and
// the bytes come once the rest is there.
TEST_F(SecureSocketClassTest, ARecordInPiecesNeverHoldsTheTick) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess peer({"python3", QZ_TLS_SPLIT_PEER, std::to_string(port), file("valid.pem"), file("server.key")},
                   "listening");
  ASSERT_TRUE(peer.ready()) << peer.log();
  ScriptValue socket = newSecureSocket();
  ScriptValue received = bytesOf("");
  onEvent = [&](const std::string& word, ScriptValue) {
    if (word != "socketData") return;
    const double length = static_cast<ByteArrayObject*>(valueObject(received))->core().length();
    call(socket, "readBytes", {received, doubleToValue(core, length), intToValue(0)});
  };
  as([&] { call(socket, "connect", {s("localhost"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return contentOf(received) == "hello" || (!heard.empty() && words() != "connect"); })) << words();
  // The first piece of the second record is on the wire: every tick returns.
  for (int i = 0; i < 50; ++i) tick();
  EXPECT_EQ(contentOf(received), "hello");
  EXPECT_EQ(words(), "connect");
  peer.closeInput();
  ASSERT_TRUE(pumpUntil([&] { return contentOf(received).size() >= 10 || (!heard.empty() && words() != "connect"); })) << words();
  EXPECT_EQ(contentOf(received), "helloworld");
  onEvent = nullptr;
  as([&] { call(socket, "close"); });
  EXPECT_EQ(peer.waitExit(), 0);
}

// The fields of the connected server's certificate, each as openssl reads
// the same file; a certificate the script makes itself answers null.
TEST_F(SecureSocketClassTest, CertificateFieldsMatchWhatOpensslPrints) {
  uint16_t port = 0;
  auto server = startServer("valid.pem", port);
  ASSERT_TRUE(server->ready()) << server->log();
  ScriptValue socket = newSecureSocket();
  as([&] { EXPECT_TRUE(isNullValue(get(socket, "serverCertificate"))); });
  as([&] { call(socket, "connect", {s("localhost"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
  ASSERT_EQ(words(), "connect");

  const std::string pem = "'" + file("valid.pem") + "'";
  const std::string serial = lower(valueAfter(run("openssl x509 -in " + pem + " -noout -serial"), "serial"));
  const std::string subject =
      valueAfter(run("openssl x509 -in " + pem + " -noout -subject -nameopt RFC2253,-esc_msb"), "subject");
  const std::string issuer =
      valueAfter(run("openssl x509 -in " + pem + " -noout -issuer -nameopt RFC2253,-esc_msb"), "issuer");
  const std::string notBefore = valueAfter(
      run("date -u -d \"$(openssl x509 -in " + pem + " -noout -startdate | cut -d= -f2)\" +%s"), "");
  const std::string notAfter = valueAfter(
      run("date -u -d \"$(openssl x509 -in " + pem + " -noout -enddate | cut -d= -f2)\" +%s"), "");
  (void)run("openssl x509 -in " + pem + " -outform DER -out '" + file("valid.der") + "'");
  (void)run("openssl x509 -in " + pem + " -noout -pubkey | openssl pkey -pubin -outform DER -out '" +
            file("valid.spki") + "'");
  const std::string text = run("openssl x509 -in " + pem + " -noout -text");

  as([&] {
    ScriptValue cert = get(socket, "serverCertificate");
    ASSERT_FALSE(isNullValue(cert));
    EXPECT_EQ(text.find("Version: 3 (0x2)") != std::string::npos, true);
    EXPECT_EQ(valueToNumber(get(cert, "version")), 3.0);
    EXPECT_EQ(this->text(get(cert, "serialNumber")), "01ab");
    EXPECT_EQ(this->text(get(cert, "serialNumber")), serial);
    // sha256WithRSAEncryption and rsaEncryption, as -text names them.
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
    EXPECT_EQ(this->text(get(cert, "signatureAlgorithmOID")), "1.2.840.113549.1.1.11");
    EXPECT_NE(text.find("Public Key Algorithm: rsaEncryption"), std::string::npos);
    EXPECT_EQ(this->text(get(cert, "subjectPublicKeyAlgorithmOID")), "1.2.840.113549.1.1.1");
    // The key's bit string ends the subject public key info's DER.
    const std::string spki = hexOfFile(file("valid.spki"));
    const std::string key = this->text(get(cert, "subjectPublicKey"));
    ASSERT_GT(key.size(), 100u);
    EXPECT_EQ(spki.substr(spki.size() - key.size()), key);
    EXPECT_TRUE(isNullValue(get(cert, "issuerUniqueID")));
    EXPECT_TRUE(isNullValue(get(cert, "subjectUniqueID")));
    EXPECT_EQ(contentOf(get(cert, "signatureAlgorithmParams")), std::string("\x05\x00", 2));
    const std::string der = contentOf(get(cert, "encoded"));
    std::string derHex;
    for (unsigned char c : der) {
      static const char kDigits[] = "0123456789abcdef";
      derHex += kDigits[c >> 4];
      derHex += kDigits[c & 15];
    }
    EXPECT_EQ(derHex, hexOfFile(file("valid.der")));
    EXPECT_EQ(valueToNumber(call(get(cert, "validNotBefore"), "getTime")), std::stod(notBefore) * 1000.0);
    EXPECT_EQ(valueToNumber(call(get(cert, "validNotAfter"), "getTime")), std::stod(notAfter) * 1000.0);

    ScriptValue subjectName = get(cert, "subject");
    EXPECT_EQ(this->text(call(subjectName, "toString")), subject);
    EXPECT_EQ(subject, "CN=localhost,OU=Sockets,O=Echo Works,L=Berlin,ST=Berlin,C=DE");
    EXPECT_EQ(this->text(get(subjectName, "commonName")), "localhost");
    EXPECT_EQ(this->text(get(subjectName, "organizationName")), "Echo Works");
    EXPECT_EQ(this->text(get(subjectName, "organizationalUnitName")), "Sockets");
    EXPECT_EQ(this->text(get(subjectName, "localityName")), "Berlin");
    EXPECT_EQ(this->text(get(subjectName, "stateOrProvinceName")), "Berlin");
    EXPECT_EQ(this->text(get(subjectName, "countryName")), "DE");
    ScriptValue issuerName = get(cert, "issuer");
    EXPECT_EQ(this->text(call(issuerName, "toString")), issuer);
    EXPECT_EQ(this->text(get(issuerName, "commonName")), "Test Root CA");
    EXPECT_TRUE(isNullValue(get(issuerName, "localityName")));

    // A view reads live: once the socket is closed it answers nothing.
    call(socket, "close");
    EXPECT_TRUE(isNullValue(get(cert, "serialNumber")));
    EXPECT_EQ(valueToNumber(get(cert, "version")), 0.0);
    EXPECT_TRUE(isNullValue(get(subjectName, "commonName")));

    ScriptValue own = make(abc_apilib::kClass_X509Certificate);
    EXPECT_TRUE(isNullValue(get(own, "serialNumber")));
    EXPECT_TRUE(isNullValue(get(own, "issuer")));
    EXPECT_TRUE(isNullValue(get(own, "encoded")));
    EXPECT_EQ(valueToNumber(get(own, "version")), 0.0);
    EXPECT_TRUE(isNullValue(call(make(abc_apilib::kClass_X500DistinguishedName), "toString")));
  });
}

// A CA given as a trusted chain-building certificate stands in for the
// store: the server it signed is trusted though the store does not know it.
TEST_F(SecureSocketClassTest, ATrustedChainBuildingCertificateExtendsTheStore) {
  platform::setTlsTrustSettings(platform::TlsTrustSettings::defaults());
  std::ifstream in(file("ca.der"), std::ios::binary);
  const std::string caDer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "trusted" : "helper only");
    heard.clear();
    uint16_t port = 0;
    auto server = startServer("valid.pem", port);
    ASSERT_TRUE(server->ready()) << server->log();
    ScriptValue socket = newSecureSocket();
    ScriptValue bytes = bytesOf(caDer);
    as([&] {
      call(socket, "addBinaryChainBuildingCertificate", {bytes, trusted ? kTrueValue : kFalseValue});
      call(socket, "connect", {s("localhost"), intToValue(port)});
    });
    ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
    EXPECT_EQ(words(), trusted ? "connect" : "ioError:2031");
    EXPECT_EQ(status(socket), trusted ? "trusted" : "untrustedSigners");
    as([&] {
      if (trusted) call(socket, "close");
    });
  }
}

TEST_F(SecureSocketClassTest, BadChainCertificatesAndOldApiVersionsRaise) {
  ScriptValue socket = newSecureSocket();
  ScriptValue junk = bytesOf("not a certificate");
  as([&] {
    EXPECT_EQ(thrown([&] { call(socket, "addBinaryChainBuildingCertificate", {kNullValue, kTrueValue}); }),
              "Error #2004: One of the parameters is invalid.");
    EXPECT_EQ(thrown([&] { call(socket, "addBinaryChainBuildingCertificate", {junk, kFalseValue}); }),
              "Error #2004: One of the parameters is invalid.");
    ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SecureSocket)));
    EXPECT_EQ(get(cls, "isSupported"), kTrueValue);
    core->setApiVersion(50);
    EXPECT_EQ(get(cls, "isSupported"), kFalseValue);
    EXPECT_EQ(illegal([&] { make(abc_apilib::kClass_SecureSocket); }), "Error #2014: Feature is not available at this time.");
    core->setApiVersion(51);
    EXPECT_EQ(get(cls, "isSupported"), kTrueValue);
  });
}

// With sockets disabled by the administrator, only the listed hosts are
// tried: another host is refused at once with securityError 2048.
TEST_F(SecureSocketClassTest, TheAdministratorsSocketBanLeavesOnlyListedHosts) {
  world.player().globals()->config.disableSockets = true;
  world.player().globals()->config.enableSocketsTo = {"LocalHost"};
  uint16_t port = 0;
  auto server = startServer("valid.pem", port);
  ASSERT_TRUE(server->ready()) << server->log();
  ScriptValue refused = newSecureSocket();
  as([&] { call(refused, "connect", {s("127.0.0.1"), intToValue(port)}); });
  EXPECT_EQ(words(), "securityError:2048");
  EXPECT_EQ(lastErrorText, "Error #2048: Security sandbox violation: app:/main.swf cannot load data from tlssocket://127.0.0.1:" +
                               std::to_string(port) + ".");
  // The refusal names the access check's target: an address host in its
  // canonical bracketed form, a name as the script wrote it.
  for (const auto& row : {std::pair<const char*, const char*>{"::1", "tlssocket://[::1]:443"},
                          std::pair<const char*, const char*>{"[0:0::1]", "tlssocket://[::1]:443"},
                          std::pair<const char*, const char*>{"Example.COM", "tlssocket://Example.COM:443"}}) {
    const char* host = row.first;
    const char* named = row.second;
    heard.clear();
    ScriptValue other = newSecureSocket();
    as([&] { call(other, "connect", {s(host), intToValue(443)}); });
    EXPECT_EQ(words(), "securityError:2048") << host;
    EXPECT_EQ(lastErrorText, std::string("Error #2048: Security sandbox violation: app:/main.swf cannot load data from ") +
                                 named + ".");
  }
  // The plain Socket takes the same road; its message names host and port.
  heard.clear();
  as([&] {
    ScriptValue plain = keep(make(abc_apilib::kClass_Socket));
    listen(plain, {"connect", "ioError", "securityError"});
    call(plain, "connect", {s("127.0.0.1"), intToValue(port)});
  });
  EXPECT_EQ(words(), "securityError:2048");
  EXPECT_EQ(lastErrorText, "Error #2048: Security sandbox violation: app:/main.swf cannot load data from 127.0.0.1:" +
                               std::to_string(port) + ".");
  heard.clear();
  ScriptValue listed = newSecureSocket();
  as([&] { call(listed, "connect", {s("localhost"), intToValue(port)}); });
  ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
  EXPECT_EQ(words(), "connect");
  as([&] { call(listed, "close"); });
}

// Remote content reaches a secure socket's server only where a policy
// allows it; a "tlssocket://" policy comes over TLS from a checked server.
// Served by a plain TCP policy server instead, its handshake fails and the
// connect is refused when the time-out fires.
class SecureSocketPolicyTest : public SecureSocketClassTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecureSocketPolicyTest, ATlsPolicyDecidesWhereRemoteContentMayConnect) {
  const bool overTls = GetParam();
  {
    uint16_t port = 0;
    auto server = startServer("valid.pem", port);
    ASSERT_TRUE(server->ready()) << server->log();
    const std::string policy = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"a.example\" "
                               "to-ports=\"" + std::to_string(port) + "\"/></cross-domain-policy>";
    const uint16_t policyPort = freeLoopbackPort();
    std::unique_ptr<PeerProcess> policyServer;
    if (overTls) {
      policyServer = std::make_unique<PeerProcess>(
          std::vector<std::string>{"python3", QZ_TLS_POLICY_PEER, std::to_string(policyPort), file("valid.pem"),
                                   file("server.key"), policy},
          "listening");
    } else {
      policyServer = std::make_unique<PeerProcess>(
          socatListener(policyPort, "SYSTEM:'head -c 23 >/dev/null; printf \"%s\\\\0\" \"" + policy + "\"; sleep 60'"),
          "listening on");
    }
    ASSERT_TRUE(policyServer->ready()) << policyServer->log();
    const std::string location = "tlssocket://127.0.0.1:" + std::to_string(policyPort);
    inPlayer(world.player(), [&] { world.player().networkChecks().policies().loadPolicyFile(location.c_str(), nullptr); });
    ScriptValue socket = newSecureSocket();
    const char* remote = "http://a.example/m.swf";
    as(
        [&] {
          set(socket, "timeout", doubleToValue(core, 3000));
          call(socket, "connect", {s("127.0.0.1"), intToValue(port)});
        },
        remote);
    if (overTls) {
      ASSERT_TRUE(pumpUntil([&] { return settled(); })) << words();
      EXPECT_EQ(words(), "connect");
      EXPECT_EQ(status(socket), "trusted");
      as([&] { call(socket, "close"); }, remote);
    } else {
      ASSERT_TRUE(pumpUntilPolicy(location, CrossDomainPolicyManager::State::kFailed));
      EXPECT_EQ(words(), "");
      advanceClock(3010);
      EXPECT_EQ(words(), "securityError:0");
      as([&] { call(socket, "close"); }, remote);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OverTlsAndInTheClear, SecureSocketPolicyTest, ::testing::Bool());

// A peer that accepts and never answers the handshake: the ticks go on
// (nothing waits on it), and the script's time-out ends the attempt.
TEST_F(SecureSocketClassTest, ASilentPeerTimesOutWithoutStallingTheTicks) {
  const uint16_t port = freeLoopbackPort();
  PeerProcess silent(socatListener(port, "SYSTEM:sleep 600", false), "listening on");
  ASSERT_TRUE(silent.ready()) << silent.log();
  ScriptValue socket = newSecureSocket();
  as([&] {
    set(socket, "timeout", doubleToValue(core, 1000));
    call(socket, "connect", {s("localhost"), intToValue(port)});
  });
  // The TCP connect completes on its thread; the handshake then waits on the peer.
  ASSERT_TRUE(pumpUntil([&] {
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (PlayerAsyncObject* object = registry.next(walk)) {
      auto* s = dynamic_cast<PlatformSocket*>(object->asSocket());
      if (s && !object->isCancelled() && s->secureLayer() && s->state() == SocketBase::kConnectingToAddress &&
          s->handle().isOpen())
        return true;
    }
    return false;
  }));
  advanceClock(990);
  EXPECT_EQ(words(), "");
  advanceClock(20);
  EXPECT_EQ(words(), "ioError:2031");
  as([&] { EXPECT_EQ(get(socket, "connected"), kFalseValue); });
}

}  // namespace
}  // namespace qz::test
