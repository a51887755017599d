// The name list and the message region of a local connection block.
#include "net/local/LocalConnectionArea.h"

#include <cstring>

#include "net/local/SharedArea.h"

namespace qz::net {

namespace {

// Folds ASCII letters only, so the result does not depend on the process's locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool startsWithCaseless(const char* text, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (n > length) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

bool endsWithCaseless(const char* text, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (n > length) return false;
  // The length check above keeps this start offset from wrapping below zero.
  return startsWithCaseless(text + length - n, n, suffix);
}

// Holds the area lock for one operation.
class Held {
 public:
  // Remembers whether the lock was obtained, so the destructor releases only what was taken.
  // Callers must test the object before touching the block.
  explicit Held(LocalConnectionLock& lock) : lock_(lock), taken_(lock.lock() != 0) {}
  ~Held() {
    if (taken_) lock_.unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  LocalConnectionLock& lock_;
  bool taken_;
};

}  // namespace

bool localNamesEqual(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Comparing before testing for the end makes a shorter name differ at its terminator: "chat"
    // and "chats" part at zero against 's'.
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
    if (!*a) return true;
  }
}

// Sets up an empty block: the first word is the one blockIsValid checks, a zero length means no
// message is waiting, and a zero byte at the start of the name list is its terminator.
void LocalConnectionArea::initialiseBlock(uint8_t* block) {
  const uint32_t one = 1, zero = 0;
  std::memcpy(block, &one, 4);
  std::memcpy(block + 4, &one, 4);
  std::memcpy(block + kLocalStampOffset, &zero, 4);
  std::memcpy(block + kLocalLengthOffset, &zero, 4);
  block[kLocalNameListOffset] = 0;
}

bool LocalConnectionArea::blockIsValid(const uint8_t* block) {
  uint32_t format = 0;
  std::memcpy(&format, block, 4);
  return format == 1;
}

uint32_t LocalConnectionArea::word(int32_t offset) const {
  uint32_t v = 0;
  // memcpy lets the word sit at any alignment; the value is in the machine's own byte order.
  std::memcpy(&v, block_ + offset, 4);
  return v;
}

void LocalConnectionArea::setWord(int32_t offset, uint32_t value) { std::memcpy(block_ + offset, &value, 4); }

// Length of the string at `at`, or -1 when the offset is outside the list's range or no zero byte
// follows before the block's end. The list walks rely on this to stay inside the block whatever it
// contains.
int32_t LocalConnectionArea::stringAt(int32_t at) const {
  if (at < kLocalNameListOffset || at >= kLocalBlockSize) return -1;
  const void* nul = std::memchr(block_ + at, 0, size_t(kLocalBlockSize - at));
  return nul ? int32_t(static_cast<const uint8_t*>(nul) - (block_ + at)) : -1;
}

// The list is a run of zero-terminated strings closed by an empty one. An entry is a name,
// optionally followed by "::" plus a version character and "::" plus a sandbox digit. The walk
// steps string by string, suffixes included, and sets the terminator only when it gets to the end
// without a match.
LocalConnectionArea::Found LocalConnectionArea::findEntry(const char* name, int32_t kind) const {
  Found found;
  if (!block_) return found;
  int32_t at = kLocalNameListOffset;
  for (;;) {
    const int32_t n = stringAt(at);
    if (n < 0) return found;  // no terminator before the block's end
    if (n == 0) {
      found.terminator = at;
      return found;
    }
    const char* text = reinterpret_cast<const char*>(block_ + at);
    if (localNamesEqual(text, name)) {
      const int32_t first = at + n + 1;
      const int32_t n1 = stringAt(first);
      const int32_t n2 = n1 >= 0 ? stringAt(first + n1 + 1) : -1;
      const char* s1 = reinterpret_cast<const char*>(block_ + first);
      const char* s2 = n1 >= 0 ? reinterpret_cast<const char*>(block_ + first + n1 + 1) : nullptr;
      const bool suffixed = n1 >= 2 && n2 >= 2 && s1[0] == ':' && s1[1] == ':' && s2[0] == ':' && s2[1] == ':';
      // Without both suffixes there is no sandbox digit to judge by, so the entry matches for
      // every kind.
      if (!suffixed) {
        found.entry = at;
        return found;
      }
      const char k = n2 >= 3 ? s2[2] : 0;
      // addName writes the digit as '1' plus the sandbox kind, so kind 1 is stored as '2' and is
      // passed over for remote and local-with-network callers. The walk then goes on, as a later
      // entry may have the same name.
      const bool skip = ((k == '1' || k == '3') && kind == LocalKind::kLocalWithFile) ||
                        (k == '2' && (kind == LocalKind::kRemote || kind == LocalKind::kLocalWithNetwork));
      if (!skip) {
        found.entry = at;
        return found;
      }
    }
    at += n + 1;
  }
}

// Gives 0 when no entry matches and 1 when the entry has no version suffix; "::3" gives 3. The
// caller must hold the lock.
int32_t LocalConnectionArea::listenerVersionLocked(const char* name, int32_t kind) const {
  const Found f = findEntry(name, kind);
  if (f.entry < 0) return 0;
  const int32_t n = stringAt(f.entry);
  const int32_t next = f.entry + n + 1;
  const int32_t n1 = stringAt(next);
  const char* s1 = reinterpret_cast<const char*>(block_ + next);
  if (n1 >= 2 && s1[0] == ':' && s1[1] == ':') {
    // A peer's version character that is not a digit reads as the oldest protocol.
    const char v = n1 >= 3 ? s1[2] : 0;
    return v >= '0' && v <= '9' ? v - '0' : 1;
  }
  return 1;
}

int32_t LocalConnectionArea::listenerVersion(const char* name, int32_t kind) {
  Held held(*this);
  if (!held || !block_) return 0;
  return listenerVersionLocked(name, kind);
}

std::vector<std::string> LocalConnectionArea::listNames(const char* prefix, const char* suffix) {
  std::vector<std::string> names;
  Held held(*this);
  if (!held || !block_) return names;
  for (int32_t at = kLocalNameListOffset;;) {
    const int32_t n = stringAt(at);
    if (n <= 0) break;
    const char* text = reinterpret_cast<const char*>(block_ + at);
    // Suffix strings begin with "::" and must not be listed as names. The test drops any string
    // with a colon in either of its first two places; a null prefix or suffix matches everything.
    if (text[0] != ':' && (n < 2 || text[1] != ':') && (!prefix || startsWithCaseless(text, size_t(n), prefix)) &&
        (!suffix || endsWithCaseless(text, size_t(n), suffix))) {
      names.emplace_back(text, size_t(n));
    }
    at += n + 1;
  }
  return names;
}

bool LocalConnectionArea::removeNameLocked(const char* name, int32_t kind) {
  const Found f = findEntry(name, kind);
  if (f.entry < 0) return false;
  // `end` moves past the name and up to two suffixes. For "ab", "::3", "::1" that is 3 + 4 + 4 =
  // 11 bytes to close up.
  int32_t end = f.entry + stringAt(f.entry) + 1;
  for (int i = 0; i < 2; ++i) {
    const int32_t n = stringAt(end);
    if (n < 2 || block_[end] != ':' || block_[end + 1] != ':') break;
    end += n + 1;
  }
  // The rest of the list, its terminator included (or up to the block's end when it has none).
  int32_t tail = end;
  for (;;) {
    const int32_t n = stringAt(tail);
    if (n < 0) {
      tail = kLocalBlockSize;
      break;
    }
    tail += n + 1;
    if (n == 0) break;
  }
  std::memmove(block_ + f.entry, block_ + end, size_t(tail - end));
  // When the tail ran to the block's end, the moved copy stops exactly at this byte, so a zero
  // here terminates the list.
  if (tail == kLocalBlockSize) block_[kLocalBlockSize - (end - f.entry)] = 0;
  return true;
}

bool LocalConnectionArea::removeName(const char* name, int32_t kind) {
  Held held(*this);
  if (!held || !block_) return false;
  return removeNameLocked(name, kind);
}

bool LocalConnectionArea::addName(const char* name, int32_t kind, int32_t sandboxKind, char versionChar) {
  Held held(*this);
  if (!held || !block_) return false;
  const Found f = findEntry(name, kind);
  // An unterminated list has no known end to append at, so it is refused like a name already
  // present.
  if (f.entry >= 0 || f.terminator < 0) return false;
  const size_t n = std::strlen(name);
  // The 10 bytes are the name's zero and the nine suffix bytes, so "chat" needs 14 in all.
  if (size_t(f.terminator) + n + 10 > size_t(kLocalBlockSize)) return false;
  uint8_t* at = block_ + f.terminator;
  std::memcpy(at, name, n + 1);
  at += n + 1;
  // The name overwrote the old list terminator; the last zero here is the new one.
  const char suffixes[9] = {':', ':', versionChar, 0, ':', ':', char('1' + sandboxKind), 0, 0};
  std::memcpy(at, suffixes, sizeof suffixes);
  return true;
}

// The message opens with its target as a string: marker 0x02 with a two-byte length or 0x0C with a
// four-byte one, high byte first. For 02 00 04 and "chat", header is 3 and text 4, so the message
// must hold at least 7 bytes and the buffer 5, counting the final zero.
bool LocalConnectionArea::readTargetNameLocked(char* buffer, int32_t bufferSize) const {
  if (!block_) return false;
  const uint32_t length = word(kLocalLengthOffset);
  if (length < 2 || length > uint32_t(kLocalMessageCapacity)) return false;
  const uint8_t* m = block_ + kLocalMessageOffset;
  uint32_t header = 0, text = 0;
  if (m[0] == 0x02) {
    header = 3;
    if (length < 3) return false;
    text = uint32_t(m[1]) << 8 | m[2];
  } else if (m[0] == 0x0C) {
    header = 5;
    if (length < 5) return false;
    text = uint32_t(m[1]) << 24 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 8 | m[4];
  } else {
    return false;
  }
  if (bufferSize <= 0 || text >= uint32_t(bufferSize) || uint64_t(header) + text > length) return false;
  std::memcpy(buffer, m + header, text);
  buffer[text] = 0;
  return true;
}

bool LocalConnectionArea::readTargetName(char* buffer, int32_t bufferSize) {
  Held held(*this);
  return held && readTargetNameLocked(buffer, bufferSize);
}

// The zero length is what frees the region, since writeMessage answers Busy while it is anything
// else.
void LocalConnectionArea::clearMessageLocked() {
  setWord(kLocalStampOffset, 0);
  setWord(kLocalLengthOffset, 0);
}

WriteResult LocalConnectionArea::writeMessage(const uint8_t* bytes, int32_t length, int32_t senderSwfVersion,
                                              int32_t expectedVersion, int32_t senderKind) {
  Held held(*this);
  if (!held || !block_ || word(kLocalLengthOffset) != 0) return WriteResult::Busy;
  if (length < 0 || length > kLocalMessageCapacity) return WriteResult::Refused;
  // expireMessage measures the message's age from this stamp.
  setWord(kLocalStampOffset, lockTime());
  setWord(kLocalLengthOffset, uint32_t(length));
  std::memcpy(block_ + kLocalMessageOffset, bytes, size_t(length));
  char target[1024];
  // The target is read back from the block, so the message must be stored first; the lock is held
  // until the verdict. A message with no readable target stays and counts as written.
  if (!readTargetNameLocked(target, sizeof target)) return WriteResult::Written;
  const int32_t v = listenerVersionLocked(target, senderKind);
  if (v == 0) {
    clearMessageLocked();
    return WriteResult::Refused;
  }
  // The missing-listener test came first and applies to every sender; the version test is waived
  // for senders below SWF 9.
  if (senderSwfVersion < 9 || v == expectedVersion) return WriteResult::Written;
  // Encoded for another version than the listener's: newer senders take it back, SWF 9 and 10 leave it.
  if (senderSwfVersion >= 11) clearMessageLocked();
  return WriteResult::Refused;
}

// True means the block was reached and cleared, even if no message was waiting.
bool LocalConnectionArea::clearMessage() {
  Held held(*this);
  if (!held || !block_) return false;
  clearMessageLocked();
  return true;
}

bool LocalConnectionArea::expireMessage() {
  Held held(*this);
  if (!held || !block_ || word(kLocalLengthOffset) == 0) return false;
  // Subtracting before the signed cast survives a wrap of the clock: stamp 0xFFFFFFF0 and time
  // 0x10 give 32. A message exactly at the timeout is kept.
  if (int32_t(lockTime() - word(kLocalStampOffset)) <= messageTimeout()) return false;
  char target[1024];
  if (readTargetNameLocked(target, sizeof target)) {
    // Each pass removes one entry, and a name can be listed more than once under different sandbox
    // digits. This must precede the clearing, which would make the target unreadable.
    while (removeNameLocked(target, LocalKind::kAny)) {
    }
  }
  clearMessageLocked();
  return true;
}

// Hands out a pointer into the block, not a copy, and the lock taken here is released on return.
// The message stays in place until it is cleared, because writeMessage refuses to overwrite it. On
// failure the outputs are null and 0.
bool LocalConnectionArea::readMessage(const uint8_t** bytes, int32_t* length) {
  *bytes = nullptr;
  *length = 0;
  Held held(*this);
  if (!held || !block_) return false;
  const uint32_t n = word(kLocalLengthOffset);
  if (n == 0 || n > uint32_t(kLocalMessageCapacity)) return false;
  *bytes = block_ + kLocalMessageOffset;
  *length = int32_t(n);
  return true;
}

}  // namespace qz::net
