/*
 * Turns script name and value pairs into the single header text, and that text into the lines a
 * request sends. buildRequestHeaderText checks and merges the pairs with the content type on the
 * first line; layoutRequestHeaders later splits the text by the same convention, so the two must
 * agree on it. The rest decides when a Referer goes along, how a redirect changes the method, and
 * how header text is searched. No state is kept between calls.
 */
#include "net/http/RequestHeaders.h"

#include <openssl/evp.h>

#include <cstring>

namespace qz::net {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(const char* a, size_t an, const char* b) {
  size_t bn = std::strlen(b);
  // Equal lengths are settled first, so the loop stays inside both texts and the first one needs
  // no terminating zero.
  if (an != bn) return false;
  for (size_t i = 0; i < an; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool startsWithIgnoreCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (!*text || lowerAscii(*text) != lowerAscii(*prefix)) return false;
  return true;
}

const char* const kReserved[] = {
    "Accept-Ranges", "Age", "Allow", "Allowed", "Connection", "Content-Length", "Content-Location",
    "Content-Range", "ETag", "Host", "Last-Modified", "Location", "Max-Forwards", "Proxy-Authenticate",
    "Proxy-Authorization", "Public", "Range", "Retry-After", "Server", "TE", "Trailer", "Transfer-Encoding",
    "Upgrade", "URI", "Vary", "Via", "Warning", "WWW-Authenticate", "Referer", "GET", "POST", "PUT", "DELETE",
    "OPTIONS", "TRACE", "x-pryle-version", "Accept-Charset", "Accept-Encoding", "Date", "Expect",
    "Keep-Alive", "User-Agent", "CONNECT", "Cookie", "HEAD", "Request-Range", "Proxy-Connection", "Origin",
    "If-Modified-Since",
};

bool allBytesIn(const std::string& s, int lo, int hi) {
  // Bytes are read as unsigned, so UTF-8 bytes from 128 up fail an upper limit of 126 instead of
  // comparing as negative numbers.
  for (unsigned char c : s)
    if (c < lo || c > hi) return false;
  return true;
}

}  // namespace

bool isReservedRequestHeader(const char* name, size_t length) {
  // The length test makes sure four bytes are there to compare; "Sec-" alone is already reserved.
  if (length >= 4 && startsWithIgnoreCase(name, "sec-")) return true;
  for (const char* r : kReserved)
    if (equalsIgnoreCase(name, length, r)) return true;
  return false;
}

HeaderTextResult buildRequestHeaderText(const std::string& contentType, const HeaderPairs& pairs,
                                        const HeaderFilter* filter, HeaderErrors errors) {
  HeaderTextResult result;
  // Under Report only the first offender is kept; under Drop this does nothing and the caller's
  // continue skips the pair.
  auto bad = [&](const std::string& what) {
    if (errors == HeaderErrors::Report && !result.failed) {
      result.failed = true;
      result.offending = what;
    }
  };
  // Entries in front-insertion order: the newest name first.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, value] : pairs) {
    if (result.failed) return result;
    // An empty name or value is passed over without an error, even under Report.
    if (name.empty() || value.empty()) continue;
    if (!allBytesIn(value, 32, 126)) {
      bad(value);
      continue;
    }
    // The range starts at 33 to shut out the space, and a colon is refused because it would end
    // the name early in the finished line.
    bool nameOk = allBytesIn(name, 33, 126) && name.find(':') == std::string::npos;
    if (!nameOk) {
      bad(name);
      continue;
    }
    bool refused;
    // A filter takes the place of the reserved table entirely, but the byte checks above still
    // apply. A pointer to an empty function falls back to the table.
    if (filter && *filter) {
      refused = (*filter)(name);
    } else {
      // For the reserved test only, "_" reads as "-".
      std::string probe = name;
      // "User_Agent" is thus refused like "User-Agent", while an allowed name such as "X_Foo"
      // keeps its underscore in the text.
      for (char& c : probe)
        if (c == '_') c = '-';
      refused = isReservedRequestHeader(probe.data(), probe.size());
    }
    if (refused) {
      bad(name);
      continue;
    }
    bool replaced = false;
    for (auto& entry : entries) {
      // A repeated name keeps the spelling and place of its first entry and takes the newest
      // value. The pairs A=1, B=2, a=3 end as B: 2, then A: 3.
      if (equalsIgnoreCase(entry.first.data(), entry.first.size(), name.c_str())) {
        entry.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) entries.insert(entries.begin(), {name, value});
  }
  // The check at the top of the loop never sees a failure of the last pair, so it is caught here.
  if (result.failed) return result;
  std::string type = kDefaultContentType;
  if (!contentType.empty()) {
    if (allBytesIn(contentType, 32, 126)) {
      type = contentType;
      result.explicitContentType = true;
    } else {
      bad(contentType);
      if (result.failed) return result;
    }
  }
  std::string lines;
  for (const auto& [name, value] : entries) {
    // A Content-Type pair overrides the contentType argument and moves to the first line, so the
    // type is never sent twice.
    if (equalsIgnoreCase(name.data(), name.size(), "Content-Type")) {
      type = value;
      result.explicitContentType = true;
      continue;
    }
    lines += "\r\n" + name + ": " + value;
  }
  // Type "text/plain" with X-A=1 and X-B=2 gives "text/plain\r\nX-B: 2\r\nX-A: 1", with no line
  // end after the last header.
  result.text = type + lines;
  return result;
}

std::string applicationIdHeaderValue(const std::string& applicationId) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(applicationId.data(), applicationId.size(), digest, &digestLength, EVP_sha256(), nullptr);
  // Base64 writes 4 characters for every 3 bytes begun: the 32 digest bytes need 4 * (34 / 3) =
  // 44. EVP_EncodeBlock also writes a zero after them, which falls on the string's own terminator.
  std::string out(4 * ((digestLength + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(digestLength));
  out.resize(static_cast<size_t>(n));
  return out;
}

HeaderLayout layoutRequestHeaders(const HeaderLayoutInput& input) {
  HeaderLayout layout;
  layout.useCache = input.useCache;
  std::string customReferer;
  bool haveCustomReferer = false;
  std::vector<std::string> custom;
  std::string contentTypeLine;
  if (input.headerText) {
    const std::string& text = *input.headerText;
    size_t pos = 0;
    bool first = true;
    // The "<=" lets an empty text through once, so it still counts as a first line holding an
    // empty content type.
    while (pos <= text.size()) {
      size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (first) {
        // The first line is always used up as the content type, but it is sent only with a body or
        // when it was set explicitly.
        if (input.hasBody || input.explicitContentType) contentTypeLine = "Content-Type: " + line;
        first = false;
      } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        // The name ends at the first colon, so a value may hold more of them. A line without a
        // colon is dropped.
        std::string name = line.substr(0, colon);
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        std::string value = line.substr(v);
        if (equalsIgnoreCase(name.data(), name.size(), "Referer")) {
          customReferer = value;
          haveCustomReferer = true;
        } else {
          custom.push_back(name + ": " + value);
          static const char* const kConditional[] = {"If-None-Match", "If-Modified-Since", "If-Match",
                                                      "If-Range", "If-Unmodified-Since", "Range"};
          // The conditional line itself is still sent; only the cache is bypassed.
          for (const char* c : kConditional)
            if (equalsIgnoreCase(name.data(), name.size(), c)) layout.useCache = false;
        }
      }
      // A run of CR and LF separates two lines.
      pos = end;
      while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
      if (end == text.size()) break;
    }
  } else if (input.hasBody) {
    contentTypeLine = std::string("Content-Type: ") + (input.amfRequest ? kAmfContentType : kDefaultContentType);
  }
  if (!contentTypeLine.empty()) layout.lines.push_back(contentTypeLine);
  for (auto& line : custom) layout.lines.push_back(std::move(line));
  layout.lines.push_back("User-Agent: " + (input.userAgent.empty() ? std::string(kDefaultUserAgent) : input.userAgent));
  // Without a requester context no Referer goes out, not even one the script gave.
  if (input.hasRequesterContext) {
    // An allowed Referer of the script's own skips the scheme test. One that is not allowed is
    // dropped, and the requester's URL is tried instead.
    if (haveCustomReferer && input.ownRefererAllowed) {
      layout.lines.push_back("Referer: " + customReferer);
    } else if (!input.requesterUrl.empty() &&
               shouldSendReferer(input.requestUrl.c_str(), input.requesterUrl.c_str())) {
      layout.lines.push_back("Referer: " + input.requesterUrl);
    }
  }
  layout.lines.push_back(std::string(kVersionHeader) + ": " + kVersionValue);
  return layout;
}

bool shouldSendReferer(const char* requestUrl, const char* refererUrl) {
  if (!requestUrl || !refererUrl) return false;
  // An https referer passes only here. The later "http:" prefix includes the colon, so "https:"
  // does not match it, and "file:" matches nothing.
  if (startsWithIgnoreCase(requestUrl, "https:") && startsWithIgnoreCase(refererUrl, "https:")) return true;
  return startsWithIgnoreCase(refererUrl, "http:") || startsWithIgnoreCase(refererUrl, "app:") ||
         startsWithIgnoreCase(refererUrl, "app-storage:");
}

bool applyRedirectMethod(int32_t status, std::string* method) {
  // POST with 302 becomes GET and is followed; POST with 307 stays POST and falls through to
  // false, so it is not followed.
  if (*method == "POST" && status != 307) {
    *method = "GET";
    return true;
  }
  return *method == "GET" || *method == "HEAD";
}

std::string findHeaderValue(const std::string& text, const char* name) {
  std::string out;
  size_t nameLength = std::strlen(name);
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    // The size test comes first to keep the colon lookup inside the text. Testing for the colon
    // right after the name stops "Age" from matching "Agent:".
    if (text.size() - lineStart > nameLength && text[lineStart + nameLength] == ':' &&
        equalsIgnoreCase(text.data() + lineStart, nameLength, name)) {
      size_t v = lineStart + nameLength + 1;
      while (v < text.size() && (text[v] == ' ' || text[v] == '\t' || text[v] == '\r' || text[v] == '\n')) ++v;
      size_t end = text.find_first_of("\r\n", v);
      // A value counts only when a CR or LF ends it, so callers need to pass text whose last line
      // is terminated.
      if (v < text.size() && end != std::string::npos) {
        if (!out.empty()) out += ", ";
        out.append(text, v, end - v);
      }
    }
    size_t lf = text.find('\n', lineStart);
    if (lf == std::string::npos) break;
    lineStart = lf + 1;
  }
  return out;
}

bool headerNames(const std::string& text, std::vector<std::string>* names) {
  names->clear();
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (pos >= text.size()) break;
    size_t colon = text.find(':', pos);
    if (colon == std::string::npos) {
      // On failure the names gathered so far are thrown away, so the caller never sees a partial
      // list.
      names->clear();
      return false;
    }
    names->push_back(text.substr(pos, colon - pos));
    size_t end = text.find_first_of("\r\n", colon);
    if (end == std::string::npos) break;
    pos = end;
  }
  return true;
}

}  // namespace qz::net
