// URL texts: records with and without a base (every kind's host, port and
// path rules), IP hosts, resolution, domains and the path tests; the
// application's URLs mapped to files, made canonical and resolved, where a
// path below its folder must stay below it; the texts between the native
// code page and UTF-8, and the domain local data is filed under.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "memory/base/PryleString.h"
#include "security/AppUrls.h"
#include "security/IpAddress.h"
#include "security/SandboxKinds.h"
#include "security/UrlRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size < 1 || size > 4096) return -1;
  fuzz::FuzzInput in(data, size);
  // First byte: bit 0 exact domains, bit 1 strict paths, bit 2 keep query, bit 3 multi-byte mode.
  const uint8_t mode = in.byte();
  const std::string all(reinterpret_cast<const char*>(in.rest()), in.restSize());
  // A zero byte splits a base from the relative text.
  const size_t cut = all.find('\0');
  const std::string base = cut == std::string::npos ? std::string() : all.substr(0, cut);
  const std::string text = cut == std::string::npos ? all : all.substr(cut + 1);
  const char* t = text.c_str();

  const UrlRecord record(t);
  const UrlRecord baseRecord(base.c_str());
  const UrlRecord resolved(t, &baseRecord, UrlRecord::Resolve::Yes);
  UrlRecord copy;
  copy = resolved;
  copy.normalize();
  (void)record.effectivePort();
  (void)record.hostNameOrPart();
  (void)sandboxKindForUrl(resolved, mode & 15, (mode >> 4) & 3, LocalSandboxSettings());
  // The texts moved to UTF-8 from the native code page and back (bytes of
  // either form, valid or not), and the domain local data is filed under.
  UrlRecord encoded = resolved;
  encoded.toUtf8FromCodePage(true);
  encoded.toSystemEncoding(false);
  UrlRecord native = record;
  native.toSystemEncoding(true);
  PryleString localDomain;
  resolved.securityDomainName(&localDomain, nullptr, (mode & 1) != 0);

  IpAddress address;
  (void)address.parse(t, IpAddress::Brackets::Required);
  (void)address.toString();
  (void)address.parse(t, IpAddress::Brackets::Forbidden);
  (void)address.toString();
  PryleString s(t);
  (void)canonicalizeUrlHost(&s);
  hostToHttpUrl(&s);
  PryleString out;
  (void)domainOfUrlText(t, (mode & 1) != 0);
  (void)isScriptSchemeUrl(t);
  (void)originUrl(resolved, &copy);
  stripDefaultPort(t, &out);
  (void)escapeSpacesInUrl(t);
  (void)hasNonAsciiBeforeQuery(t);
  decodeDotAndSlashEscapes(t, &out);
  (void)canonicalizeUrlPath(t, &out);
  (void)pathClimbsAboveRoot(t, (mode & 2) != 0);
  (void)localPathKey(t, &out);
  pathToUrlText(t, &out, (mode & 8) ? 1 : 0, (mode & 4) != 0);
  (void)fileUrlToPath(t, &out, (mode & 1) != 0, (mode & 2) != 0);
  UrlRecord fromPath;
  fromPath.setFromPath(t, (mode & 8) ? 1 : 0, (mode & 4) != 0);

  const AppUrlFolders folders{"/bundle", "/data/Local Store"};
  std::string path;
  if (appUrlToPath(folders, t, &path)) {
    const std::string& folder = appSchemeOf(t) == AppScheme::App ? folders.bundle : folders.storage;
    if (path.compare(0, folder.size(), folder) != 0 || (path.size() > folder.size() && path[folder.size()] != '/'))
      __builtin_trap();
  }
  std::string canonical;
  (void)canonicalAppUrl(t, &canonical);
  (void)resolveAppUrl(t, base.c_str(), (mode & 1) != 0, &canonical);
  (void)appUrlToFileRecord(folders, record, &fromPath);
  return 0;
}
