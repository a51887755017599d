/*
 * Turns queued calls and headers into one big-endian byte envelope and walks a gateway's answer of
 * the same layout. The batch gathers both until takeEnvelope writes them out, dropping the bodies
 * it wrote and keeping the headers. For an answer, a bounds-checked cursor moves through the bytes
 * while the handler decodes each value, reports how many bytes that took, and is then told the
 * header's name or the body's target. splitResponseTarget separately breaks such a target into a
 * method and a responder number.
 */
#include "net/connection/RemotingEnvelope.h"

#include <algorithm>

namespace qz::net {
namespace {

// Keeps the low 16 bits, high byte first: 0x0103 goes out as 01 03. Counts and lengths are clamped
// to 0xFFFF before they get here.
void putU16(std::vector<uint8_t>& out, size_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putU32(std::vector<uint8_t>& out, size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// Names longer than a u16 can count are cut: the frame stays readable.
void putName(std::vector<uint8_t>& out, const std::string& name) {
  size_t n = std::min<size_t>(name.size(), 0xFFFF);
  putU16(out, n);
  out.insert(out.end(), name.begin(), name.begin() + std::ptrdiff_t(n));
}

// A cursor that never reads past the end.
struct Cursor {
  const uint8_t* p;
  size_t left;
  bool take(size_t n) {
    if (n > left) return false;
    p += n;
    left -= n;
    return true;
  }
  bool u8(uint8_t* v) {
    if (left < 1) return false;
    *v = p[0];
    return take(1);
  }
  bool u16(uint32_t* v) {
    if (left < 2) return false;
    *v = uint32_t(p[0]) << 8 | p[1];
    return take(2);
  }
  bool u32(uint32_t* v) {
    if (left < 4) return false;
    *v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return take(4);
  }
  bool name(std::string* s) {
    uint32_t n;
    // The length is already consumed when n is compared with what is left, so a failed name leaves
    // the cursor behind its length; the reader stops at the first failure.
    if (!u16(&n) || n > left) return false;
    s->assign(reinterpret_cast<const char*>(p), n);
    return take(n);
  }
  bool value(RemotingResponseHandler& handler) {
    int64_t used = handler.decodeValue(p, left);
    return used >= 0 && take(size_t(used));
  }
};

}  // namespace

void RemotingBatch::addBody(const std::string& target, const std::string& response, std::vector<uint8_t> value) {
  if (target.empty()) return;
  bodies_.push_back({target, response, std::move(value)});
}

void RemotingBatch::setHeader(const std::string& name, bool mustUnderstand, std::vector<uint8_t> value) {
  if (name.empty()) return;
  // Replacing in place keeps each name at most once in the list and leaves the order of the
  // headers unchanged.
  for (Header& h : headers_) {
    if (h.name != name) continue;
    h.mustUnderstand = mustUnderstand;
    h.value = std::move(value);
    return;
  }
  headers_.push_back({name, mustUnderstand, std::move(value)});
}

void RemotingBatch::removeHeader(const std::string& name) {
  headers_.erase(std::remove_if(headers_.begin(), headers_.end(), [&](const Header& h) { return h.name == name; }),
                 headers_.end());
}

std::vector<uint8_t> RemotingBatch::takeEnvelope() {
  std::vector<uint8_t> out;
  putU16(out, version_);
  // The same limit bounds the loop below, so the count written matches the headers that follow.
  putU16(out, std::min<size_t>(headers_.size(), 0xFFFF));
  for (size_t i = 0; i < headers_.size() && i < 0xFFFF; ++i) {
    const Header& h = headers_[i];
    putName(out, h.name);
    out.push_back(h.mustUnderstand ? 1 : 0);
    putU32(out, h.value.size());
    out.insert(out.end(), h.value.begin(), h.value.end());
  }
  // A batch holds at most what one count can say; the rest waits for the next request.
  size_t count = std::min<size_t>(bodies_.size(), 0xFFFF);
  putU16(out, count);
  for (size_t i = 0; i < count; ++i) {
    const Body& b = bodies_[i];
    putName(out, b.target);
    putName(out, b.response);
    putU32(out, b.value.size());
    out.insert(out.end(), b.value.begin(), b.value.end());
  }
  // Only the bodies just written go: of 70000 queued, 65535 leave now and 4465 stay.
  bodies_.erase(bodies_.begin(), bodies_.begin() + std::ptrdiff_t(count));
  return out;
}

RemotingAnswer readRemotingAnswer(const uint8_t* bytes, size_t length, uint16_t version,
                                  RemotingResponseHandler& handler, std::string* failedHeader) {
  // With 7 bytes present, the reads of the version and the header count cannot fail, so their
  // results go unchecked.
  if (!bytes || length < 7) return RemotingAnswer::Ignored;
  Cursor c{bytes, length};
  uint32_t answerVersion = 0, headers = 0, bodies = 0;
  c.u16(&answerVersion);
  // An older answer passes: a request of version 3 takes an answer of version 0, but not the
  // reverse.
  if (answerVersion > version) return RemotingAnswer::BadVersion;
  c.u16(&headers);
  for (uint32_t i = 0; i < headers; ++i) {
    std::string name;
    uint8_t must = 0;
    uint32_t ignoredLength = 0;
    if (!c.name(&name) || !c.u8(&must) || !c.u32(&ignoredLength) || !c.value(handler))
      return RemotingAnswer::HeaderFailed;
    // The handler hears each header that was read; its refusal ends the reading only when the
    // must-understand byte is set.
    if (!handler.header(name, must != 0) && must != 0) {
      if (failedHeader) *failedHeader = name;
      return RemotingAnswer::HeaderNotHandled;
    }
  }
  // An answer that ends after its headers, without a body count, still counts as read.
  if (!c.u16(&bodies)) return RemotingAnswer::Read;
  for (uint32_t i = 0; i < bodies; ++i) {
    std::string target, response;
    uint32_t ignoredLength = 0;
    if (!c.name(&target) || !c.name(&response) || !c.u32(&ignoredLength) || !c.value(handler))
      return RemotingAnswer::Underflow;
    handler.body(target);
  }
  return RemotingAnswer::Read;
}

bool splitResponseTarget(const std::string& target, std::string* method, uint32_t* responder) {
  size_t last = target.rfind('/');
  *responder = 0;
  if (last == std::string::npos) {
    *method = target;
    return false;
  }
  *method = target.substr(last + 1);
  // A slash at position 0 has nothing before it, and last - 1 would wrap. For "/12/onResult", last
  // is 3, before is 0 and start is 1, which gives responder 12 and method "onResult".
  size_t before = last == 0 ? std::string::npos : target.rfind('/', last - 1);
  size_t start = before == std::string::npos ? 0 : before + 1;
  uint64_t n = 0;
  bool digits = last > start;
  // The limit is tested after each digit, so n cannot wrap its 64 bits; "/4294967296/onResult"
  // yields responder 0.
  for (size_t i = start; i < last && digits; ++i) {
    char ch = target[i];
    if (ch < '0' || ch > '9') digits = false;
    else if ((n = n * 10 + uint64_t(ch - '0')) > 0xFFFFFFFFull) digits = false;
  }
  if (digits) *responder = uint32_t(n);
  return true;
}

}  // namespace qz::net
