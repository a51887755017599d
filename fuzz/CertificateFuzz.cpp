// Certificates as a TLS server or a script hands them over: DER bytes read
// as one certificate, or as a list of them end to end (a script's
// chain-building certificates). Every field a certificate view reports is
// read from each certificate that parses: numbers, identifiers, the
// algorithm parameters, the key, unique identifiers, dates, both names
// field by field and as text; the encoded form must parse again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/security/Tls.h"

namespace {

using qz::platform::TlsCertificate;

size_t readEverything(const TlsCertificate& cert) {
  size_t seen = cert.version();
  seen += cert.serialNumber().size() + cert.signatureAlgorithmOid().size() + cert.subjectPublicKeyAlgorithmOid().size();
  seen += cert.signatureAlgorithmParams().size() + cert.subjectPublicKey().size();
  std::vector<uint8_t> id;
  if (cert.issuerUniqueId(id)) seen += id.size();
  if (cert.subjectUniqueId(id)) seen += id.size();
  TlsCertificate::Time t;
  if (cert.notBefore(t)) seen += size_t(t.year & 0xFF);
  if (cert.notAfter(t)) seen += size_t(t.month & 0xFF);
  for (auto which : {TlsCertificate::Name::Issuer, TlsCertificate::Name::Subject}) {
    seen += cert.nameText(which).size();
    for (auto field : {TlsCertificate::NameField::CommonName, TlsCertificate::NameField::Organization,
                       TlsCertificate::NameField::OrganizationalUnit, TlsCertificate::NameField::Locality,
                       TlsCertificate::NameField::StateOrProvince, TlsCertificate::NameField::Country}) {
      std::string text;
      if (cert.nameField(which, field, text)) seen += text.size();
    }
  }
  const std::vector<uint8_t> der = cert.encoded();
  if (der.empty()) std::abort();
  auto again = TlsCertificate::fromDer(der.data(), der.size());
  if (!again || again->encoded() != der) std::abort();
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  volatile size_t sink = 0;
  if (mode & 1) {
    for (const auto& cert : TlsCertificate::allFromDer(in.rest(), in.restSize())) sink = sink + readEverything(*cert);
  } else if (auto cert = TlsCertificate::fromDer(in.rest(), in.restSize())) {
    sink = sink + readEverything(*cert);
  }
  (void)sink;
  return 0;
}
