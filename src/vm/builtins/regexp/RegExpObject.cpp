// RegExp objects: construction over the core's pattern cache, exec and the
// String pattern operations (match, search, replace, split) on UTF-8 copies.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "memory/heap/FixedMalloc.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/regexp/PcreRegex.h"
#include "vm/builtins/regexp/RegExpClass.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/internal/CoreRecords.h"
#include "vm/core/internal/StringInternal.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/array/ArrayRunAppender.h"

namespace qz {

namespace {

// Option bits of the flag letters.
constexpr int32_t kFlagIgnoreCase = PcreRegex::kCaseless;
constexpr int32_t kFlagMultiline = PcreRegex::kMultiline | PcreRegex::kAllowEmptyClass;
constexpr int32_t kFlagDotAll = PcreRegex::kDotAll;
constexpr int32_t kFlagExtended = PcreRegex::kExtended;
// Named groups past this number are beyond what a match result carries.
constexpr uint32_t kMaxNamedGroup = 48;
// Replacement-function calls with more arguments than this use a heap area.
constexpr uint32_t kSmallArgs = 32;

// Bytes of the UTF-8 sequence whose lead byte is `b` (at least one).
inline size_t sequenceLength(uint8_t b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// One step past the character at `pos` (one past the end at the end).
inline size_t stepPast(const uint8_t* text, size_t length, size_t pos) {
  if (pos >= length) return pos + 1;
  return std::min(length, pos + sequenceLength(text[pos]));
}

void destroyRegex(PcreRegex* regex) {
  if (!regex) return;
  regex->~PcreRegex();
  runtimeFree(regex);
}

// The environment of the innermost running method, for the VM's
// stack-overflow error.
MethodEnv* currentEnv(VmCore* core) {
  CallFrame* frame = core->currentCallFrame();
  return frame ? frame->methodEnv() : nullptr;
}

}  // namespace

// ---- CompiledRegex -----------------------------------------------------------------

CompiledRegex* CompiledRegex::create(GC* gc, PcreRegex* regex) {
  return new (gc, 16 /*ExactTrace*/) CompiledRegex(regex);
}

CompiledRegex::~CompiledRegex() {
  destroyRegex(regex_);
  regex_ = nullptr;
}

// ---- RegExpObject: construction ----------------------------------------------------

ScriptObject* RegExpObject::create(ClassClosure* cls) { return make(cls->instanceTable(), cls->prototype()); }

RegExpObject* RegExpObject::make(DispatchTable* ivt, ScriptObject* delegate) {
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(RegExpObject) ? size - sizeof(RegExpObject) : 0;
  return new (ivt->gc(), kAllocFlags, extra) RegExpObject(ivt, delegate);
}

RegExpObject::RegExpObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {
  source_.set(gc(), this, core()->emptyString());
  options_ = PcreRegex::kUtf;
}

RegExpObject::~RegExpObject() {
  delete execMap_;
  execMap_ = nullptr;
  execSubject_.clear();
  source_.clear();
  compiled_.clear();
  regex_ = nullptr;
}

bool RegExpObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(source_.get());
    gc->shadeObject(compiled_.get());
    gc->shadeObject(execSubject_.get());
  }
  return more;
}

void RegExpObject::initPattern(String* source, String* flags) {
  // 1. Defaults.
  lastIndex_ = 0;
  options_ = PcreRegex::kUtf;
  global_ = false;
  hasNamedGroups_ = false;
  if (!source) source = core()->emptyString();
  source_.set(gc(), this, source);
  // 2. Named groups are written "(?P<name>...)".
  static const char kNamed[] = "(?P<";
  for (int32_t i = 0; i + 3 < source->length(); ++i) {
    if (source->matchesCStringAt(kNamed, 4, i)) {
      hasNamedGroups_ = true;
      break;
    }
  }
  // 3. The compiled pattern.
  compilePattern(flags);
}

void RegExpObject::copyPattern(RegExpObject* other) {
  source_.set(gc(), this, other->source_.get());
  compiled_.set(gc(), this, other->compiled_.get());
  regex_ = other->regex_;
  options_ = other->options_;
  global_ = other->global_;
  hasNamedGroups_ = other->hasNamedGroups_;
  lastIndex_ = 0;
}

void RegExpObject::compilePattern(String* flags) {
  VmCore* c = core();
  String* source = source_.get();
  // 1. A cached pattern for exactly these two strings.
  bool hit = false;
  RegExpCacheEntry* entry = c->lookupRegExpCache(&hit, source, flags);
  if (hit && entry->compiled) {
    auto* compiled = static_cast<CompiledRegex*>(entry->compiled);
    options_ = entry->options;
    global_ = entry->global;
    compiled_.set(gc(), this, compiled);
    regex_ = compiled->regex();
    return;
  }
  // 2. The flags, or without any those behind the second unescaped "/".
  String* letters = flags;
  int32_t from = 0;
  if (!letters) {
    int32_t slashes = 0;
    for (int32_t i = 0; i < source->length(); ++i) {
      if (source->charCodeAt(i) == '/' && (i == 0 || source->charCodeAt(i - 1) != '\\') && ++slashes == 2) {
        letters = source;
        from = i + 1;
        break;
      }
    }
  }
  if (letters) {
    for (int32_t i = from; i < letters->length(); ++i) {
      const char16_t u = letters->charCodeAt(i);
      if (u == 0) break;
      switch (u) {
        case 'g': global_ = true; break;
        case 'i': options_ |= kFlagIgnoreCase; break;
        case 'm': options_ |= kFlagMultiline; break;
        case 's': options_ |= kFlagDotAll; break;
        case 'x': options_ |= kFlagExtended; break;
        default: break;
      }
    }
  }
  // 3. Compile. A pattern that does not compile keeps its empty code and
  // never matches; one that nests too deep for the stack is an error.
  auto* regex = new (runtimeAlloc(sizeof(PcreRegex))) PcreRegex();
  for (int attempt = 0;; ++attempt) {
    Utf8StringCopy text(source);
    ScopedRegexCore scope(c);
    regex->compile(text.bytes(), size_t(text.length()), uint32_t(options_));
    if (!regex->stackExhausted()) break;
    if (attempt > 0) {
      destroyRegex(regex);
      c->stackOverflow(currentEnv(c));
    }
    // A pending interrupt can make the limit look reached: serve it, then
    // try again once; a real overflow does not return.
    c->stackLimitExceeded(currentEnv(c));
  }
  CompiledRegex* compiled = CompiledRegex::create(gc(), regex);
  compiled_.set(gc(), this, compiled);
  regex_ = regex;
  if (entry) c->storeRegExpEntry(entry, source, flags, compiled, options_, global_);
}

String* RegExpObject::toPatternString() {
  VmCore* c = core();
  std::string tail = "/";
  if (global_) tail += 'g';
  if (options_ & kFlagIgnoreCase) tail += 'i';
  if (options_ & kFlagMultiline) tail += 'm';
  if (options_ & kFlagDotAll) tail += 's';
  if (options_ & kFlagExtended) tail += 'x';
  String* s = String::concatenate(c->charString('/'), source_.get());
  return String::concatenate(s, c->makeStringFromLatin1(tail.data(), int32_t(tail.size())));
}

// ---- matching ------------------------------------------------------------------------

ArrayObject* RegExpObject::newArray(uint32_t capacity) {
  ClassClosure* arrayClass = toplevel()->builtinClass(static_cast<int32_t>(BuiltinClass::Array));
  return ArrayClass::createArray(arrayClass, capacity);
}

String* RegExpObject::bytesToString(const uint8_t* bytes, size_t length) {
  return core()->makeStringFromUtf8(bytes, static_cast<int32_t>(length));
}

namespace {

// Runs one match of `regex` from byte `start` of the map's text; false for
// no match (library errors, the match limits included).
bool matchFrom(VmCore* core, PcreRegex* regex, Utf8IndexMap& map, size_t start, PcreMatch* m) {
  if (!regex || !regex->hasCode()) return false;
  ScopedRegexCore scope(core);
  return regex->exec(map.bytes(), size_t(map.length()), start, PcreRegex::kNoUtfCheck, m) > 0;
}

// The text of bytes [from, to) of the subject: a substring when the text
// is ASCII (unit indexes and byte offsets agree), else decoded.
String* pieceOf(VmCore* core, String* subject, Utf8IndexMap& map, size_t from, size_t to) {
  if (map.isAscii()) return subject->substring(int32_t(from), int32_t(to));
  return core->makeStringFromUtf8(map.bytes() + from, int32_t(to - from));
}

// NOTE: the matches of one global search are mostly short and repeat
// (words, numbers, tags): a short ASCII piece met before is the String made
// for it then, found in a table by its bytes, instead of a new String each
// (and its entry in the zero-count table). Every String of the table is
// held by the result array being filled. The table is made once a search
// has found a few matches, so that a short search does not clear it; it is
// large enough for a thousand distinct pieces (three-digit numbers) to
// rarely push each other out.
class RepeatedMatchPieces {
 public:
  String* pieceOf(VmCore* core, String* subject, Utf8IndexMap& map, size_t from, size_t to) {
    const size_t n = to - from;
    if (!map.isAscii() || n == 0 || n > kMaxLength) return qz::pieceOf(core, subject, map, from, to);
    if (!slots_) {
      if (++uncached_ < kMatchesBeforeTable) return qz::pieceOf(core, subject, map, from, to);
      slots_ = std::make_unique<Slot[]>(size_t{1} << kSlotBits);
    }
    // The piece's bytes as one word, zero-padded: a whole word read and
    // masked where the text goes on that far (a copy of n bytes then read
    // back as a word waits on the store).
    uint64_t word = 0;
    if (std::endian::native == std::endian::little && from + 8 <= static_cast<size_t>(map.length())) {
      std::memcpy(&word, map.bytes() + from, 8);
      if (n < 8) word &= (uint64_t{1} << (8 * n)) - 1;  // the first bytes are the low ones
    } else {
      std::memcpy(&word, map.bytes() + from, n);
    }
    Slot& slot = slots_[static_cast<size_t>(((word ^ n) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits))];
    // The word and the length say it all: the String is not read.
    if (slot.text && slot.word == word && slot.length == n) return slot.text;
    String* made = qz::pieceOf(core, subject, map, from, to);
    slot = {word, made, static_cast<uint32_t>(n)};
    return made;
  }

 private:
  static constexpr size_t kMaxLength = 8;
  static constexpr int kSlotBits = 11;
  static constexpr uint32_t kMatchesBeforeTable = 16;
  struct Slot {
    uint64_t word;
    String* text;
    uint32_t length;
  };
  std::unique_ptr<Slot[]> slots_;
  uint32_t uncached_ = 0;
};

}  // namespace

ScriptValue RegExpObject::execAt(String* subject, Utf8IndexMap& map, int32_t start, int32_t* matchStart,
                                 int32_t* matchLength) {
  VmCore* c = core();
  *matchStart = 0;
  *matchLength = 0;
  // 1. Starts outside the text never match.
  if (start < 0 || start > map.length()) return kNullObjectValue;
  // 2. The match.
  PcreMatch m;
  if (!matchFrom(c, regex_, map, size_t(start), &m)) return kNullObjectValue;
  // 3. The result Array: index and input first, then the groups.
  const uint32_t n = m.pairs;
  const size_t first = m.start(0), last = m.end(0);
  ArrayObject* result = newArray(n);
  result->setByValue(stringToValue(c->internStaticLatin1String("index")),
                     intToValue(map.byteToUnit(int32_t(first))));
  result->setByValue(stringToValue(c->internStaticLatin1String("input")), stringToValue(subject));
  result->setLength(n);
  for (uint32_t i = 0; i < n; ++i) {
    // The vector stays valid: nothing below matches again.
    if (m.isSet(i)) {
      result->setByIndex(i, stringToValue(pieceOf(c, subject, map, m.start(i), m.end(i))));
    } else {
      result->setByIndex(i, kUndefinedValue);
    }
  }
  // 4. Named groups become properties of the result.
  if (hasNamedGroups_) {
    uint32_t count = 0, entrySize = 0;
    const uint8_t* table = nullptr;
    regex_->patternInfo(PcreRegex::kInfoNameCount, &count);
    regex_->patternInfo(PcreRegex::kInfoNameEntrySize, &entrySize);
    regex_->patternInfo(PcreRegex::kInfoNameTable, &table);
    for (uint32_t k = 0; table && k < count; ++k) {
      const uint8_t* e = table + size_t(k) * entrySize;
      const uint32_t group = (uint32_t(e[0]) << 8) | e[1];
      if (group > kMaxNamedGroup) return kNullObjectValue;
      const char* name = reinterpret_cast<const char*>(e + 2);
      String* key = c->internUtf8Text(reinterpret_cast<const uint8_t*>(name), checkedStrlen(name));
      String* text = m.isSet(group) ? pieceOf(c, subject, map, m.start(group), m.end(group)) : c->emptyString();
      result->setByValue(stringToValue(key), stringToValue(text));
    }
  }
  // 5. Where the match lies, in bytes.
  *matchStart = int32_t(first);
  *matchLength = int32_t(last - first);
  return objectToValue(result);
}

Utf8IndexMap* RegExpObject::execMapFor(String* subject) {
  if (execMap_ && execSubject_.get() == subject) return execMap_;
  dropExecMap();
  execMap_ = new Utf8IndexMap(subject);
  execSubject_.set(gc(), this, subject);
  return execMap_;
}

void RegExpObject::dropExecMap() {
  delete execMap_;
  execMap_ = nullptr;
  execSubject_.clear();
}

ScriptValue RegExpObject::exec(String* subject) {
  if (!subject) subject = core()->nullStr;
  if (!global_) {
    Utf8IndexMap map(subject);
    int32_t ms = 0, ml = 0;
    return execAt(subject, map, 0, &ms, &ml);
  }
  // A global exec continues at lastIndex, usually on the subject of the
  // previous call: its map is reused.
  Utf8IndexMap* map = execMapFor(subject);
  const int32_t start = map->unitToByte(lastIndex_);
  int32_t ms = 0, ml = 0;
  ScriptValue result = execAt(subject, *map, start, &ms, &ml);
  lastIndex_ = map->byteToUnit(ms + ml);
  if (isNullValue(result)) dropExecMap();
  return result;
}

int32_t RegExpObject::search(String* subject) {
  if (!subject) subject = core()->nullStr;
  Utf8IndexMap map(subject);
  PcreMatch m;
  if (!matchFrom(core(), regex_, map, 0, &m)) return -1;
  return map.byteToUnit(int32_t(m.start(0)));
}

ScriptValue RegExpObject::match(String* subject) {
  if (!subject) subject = core()->nullStr;
  if (!global_) return exec(subject);
  VmCore* c = core();
  const int32_t before = lastIndex_;
  lastIndex_ = 0;
  ArrayObject* result = newArray(0);
  Utf8IndexMap map(subject);
  RepeatedMatchPieces repeatedPieces;
  ArrayRunAppender run(result);
  for (;;) {
    const int32_t b = lastIndex_;
    const int32_t start = map.unitToByte(b);
    PcreMatch m;
    const bool found = start >= 0 && start <= map.length() && matchFrom(c, regex_, map, size_t(start), &m);
    lastIndex_ = found ? map.byteToUnit(int32_t(m.end(0))) : 0;
    // An empty match where the search began ends the collection.
    if (!found || lastIndex_ == b) break;
    run.add(stringToValue(repeatedPieces.pieceOf(c, subject, map, m.start(0), m.end(0))));
  }
  run.flush();
  if (lastIndex_ == before) lastIndex_ = before + 1;
  return objectToValue(result);
}

namespace {

// Appends the expansion of the replacement template for one match.
void expandTemplate(std::string& out, const uint8_t* t, size_t tn, const uint8_t* subject, size_t subjectLength,
                    const PcreMatch& m) {
  for (size_t i = 0; i < tn; ++i) {
    const uint8_t ch = t[i];
    if (ch != '$' || i + 1 >= tn) {
      out.push_back(char(ch));
      continue;
    }
    const uint8_t next = t[i + 1];
    if (next == '$') {
      out.push_back('$');
      ++i;
    } else if (next == '&') {
      out.append(reinterpret_cast<const char*>(subject + m.start(0)), m.end(0) - m.start(0));
      ++i;
    } else if (next == '`') {
      out.append(reinterpret_cast<const char*>(subject), m.start(0));
      ++i;
    } else if (next == '\'') {
      out.append(reinterpret_cast<const char*>(subject + m.end(0)), subjectLength - m.end(0));
      ++i;
    } else if (next >= '0' && next <= '9') {
      uint32_t group = next - '0';
      size_t used = 1;
      if (i + 2 < tn && t[i + 2] >= '0' && t[i + 2] <= '9') {
        const uint32_t two = group * 10 + (t[i + 2] - '0');
        if (two < m.pairs) {
          group = two;
          used = 2;
        }
      }
      if (group == 0 || group >= m.pairs) {
        // Not a group: the dollar sign stands for itself.
        out.push_back('$');
        continue;
      }
      if (m.isSet(group)) out.append(reinterpret_cast<const char*>(subject + m.start(group)), m.end(group) - m.start(group));
      i += used;
    } else {
      out.push_back('$');
    }
  }
}

String* bufferToString(VmCore* core, const std::string& out) {
  if (out.size() > 0x7FFFFFFF) {
    stringTooLarge(core->gc());
  }
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(out.data()), int32_t(out.size()));
}

}  // namespace

String* RegExpObject::replace(String* subject, String* replacement) {
  VmCore* c = core();
  if (!subject) subject = c->nullStr;
  Utf8StringCopy text(subject);
  Utf8StringCopy tmpl(replacement);
  const uint8_t* s = text.bytes();
  const size_t n = size_t(text.length());
  std::string out;
  size_t pos = 0;
  while (pos <= n) {
    PcreMatch m;
    if (!regex_ || !regex_->hasCode()) break;
    int rc;
    {
      ScopedRegexCore scope(c);
      rc = regex_->exec(s, n, pos, PcreRegex::kNoUtfCheck, &m);
    }
    if (rc <= 0) break;
    out.append(reinterpret_cast<const char*>(s + pos), m.start(0) - pos);
    expandTemplate(out, tmpl.bytes(), size_t(tmpl.length()), s, n, m);
    const bool empty = m.start(0) == m.end(0);
    pos = m.end(0);
    if (empty && global_) {
      const size_t next = stepPast(s, n, pos);
      if (pos < n) out.append(reinterpret_cast<const char*>(s + pos), next - pos);
      pos = next;
    }
    if (!global_) break;
  }
  if (pos < n) out.append(reinterpret_cast<const char*>(s + pos), n - pos);
  return bufferToString(c, out);
}

String* RegExpObject::replaceWithFunction(String* subject, ScriptObject* function) {
  VmCore* c = core();
  if (!subject) subject = c->nullStr;
  Utf8IndexMap map(subject);
  const uint8_t* s = map.bytes();
  const size_t n = size_t(map.length());
  std::string out;
  size_t pos = 0;
  while (pos < n) {
    PcreMatch m;
    if (!matchFrom(c, regex_, map, pos, &m)) break;
    // The vector belongs to the pattern's match data, which the function
    // may reuse (it can match with this very pattern): copy it first.
    const uint32_t pairs = m.pairs;
    const size_t first = m.start(0), last = m.end(0);
    out.append(reinterpret_cast<const char*>(s + pos), first - pos);
    // argv[0] the receiver (undefined), then matched text, groups, position, subject.
    // The pieces are held by an Array while they are made (the argument
    // area may be C++ heap memory, which the collector does not scan).
    const uint32_t argc = pairs + 2;
    ArrayObject* holder = newArray(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      String* piece = m.isSet(i) ? pieceOf(c, subject, map, m.start(i), m.end(i)) : c->emptyString();
      holder->setByIndex(i, stringToValue(piece));
    }
    ScriptValue small[kSmallArgs];
    std::vector<ScriptValue> large;
    ScriptValue* argv = small;
    if (argc + 1 > kSmallArgs) {
      large.resize(argc + 1);
      argv = large.data();
    }
    argv[0] = kUndefinedValue;
    for (uint32_t i = 0; i < pairs; ++i) argv[1 + i] = holder->getByIndex(i);
    argv[pairs + 1] = intToValue(map.byteToUnit(int32_t(first)));
    argv[pairs + 2] = stringToValue(subject);
    ScriptValue r = function->call(int32_t(argc), argv);
    Utf8StringCopy piece(valueToString(c, r));
    out.append(piece.c_str(), size_t(piece.length()));
    pos = last;
    if (first == last && global_) {
      const size_t next = stepPast(s, n, pos);
      if (pos < n) out.append(reinterpret_cast<const char*>(s + pos), next - pos);
      pos = next;
    }
    if (!global_) break;
  }
  if (pos < n) out.append(reinterpret_cast<const char*>(s + pos), n - pos);
  return bufferToString(c, out);
}

ArrayObject* RegExpObject::split(String* subject, uint32_t limit) {
  VmCore* c = core();
  if (!subject) subject = c->nullStr;
  ArrayObject* result = newArray(0);
  Utf8IndexMap map(subject);
  const uint8_t* s = map.bytes();
  const size_t n = size_t(map.length());
  const bool emptySource = source_.get()->length() == 0;
  uint32_t count = 0;
  size_t pos = 0;
  ArrayRunAppender run(result);
  auto append = [&](ScriptValue v) {
    run.add(v);
    ++count;
  };
  auto done = [&] {
    run.flush();
    return result;
  };
  for (;;) {
    PcreMatch m;
    if (pos > n || !matchFrom(c, regex_, map, pos, &m)) break;
    size_t first = m.start(0);
    size_t end = m.end(0);
    if (first == end) {
      // An empty match is a one-character step, and only for the empty pattern.
      const size_t step = stepPast(s, n, pos);
      if (!emptySource) break;
      first = end = step;
    }
    if (end > n) {
      pos = end;
      break;
    }
    append(stringToValue(pieceOf(c, subject, map, pos, first)));
    if (count >= limit) return done();
    for (uint32_t g = 1; g < m.pairs; ++g) {
      append(m.isSet(g) ? stringToValue(pieceOf(c, subject, map, m.start(g), m.end(g))) : kUndefinedValue);
      if (count >= limit) return done();
    }
    pos = end;
  }
  if (count < limit && pos <= n) append(stringToValue(pieceOf(c, subject, map, pos, n)));
  return done();
}

// ---- RegExpClass ------------------------------------------------------------------------

ClassClosure* RegExpClass::create(DispatchTable* classTable) { return allocate<RegExpClass>(classTable); }

RegExpClass::RegExpClass(DispatchTable* classTable) : ClassClosure(classTable, &RegExpObject::create) {
  DispatchTable* ivt = instanceTable();
  if (!ivt) return;
  // The prototype is a RegExp "(?:)" whose delegate is Object's prototype.
  ClassClosure* objectClass = nullptr;
  if (const ClassRuntimeServices* s = core()->classRuntimeServices(); s && s->registeredClass && toplevel()) {
    objectClass = s->registeredClass(toplevel(), RegisteredClass::Object);
  }
  RegExpObject* proto = RegExpObject::make(ivt, objectClass ? objectClass->prototype() : nullptr);
  proto->initPattern(core()->internStaticLatin1String("(?:)"), core()->emptyString());
  setPrototype(proto);
}

RegExpObject* VmCore::newRegExp(ClassClosure* regExpClass, String* pattern, String* flags) {
  assert(regExpClass && "a RegExp needs its class");
  // 1. The instance, of the size the class's instance Traits give.
  auto* re = static_cast<RegExpObject*>(RegExpObject::create(regExpClass));
  // 2. The pattern, compiled or taken from the cache.
  re->initPattern(pattern, flags);
  return re;
}

RegExpObject* RegExpClass::newFromSource(String* source) {
  return core()->newRegExp(this, source, core()->emptyString());
}

ScriptValue RegExpClass::construct(int32_t argc, ScriptValue* argv) {
  VmCore* c = core();
  if (argc == 0) return objectToValue(c->newRegExp(this, c->emptyString(), nullptr));
  ScriptValue pattern = argv[1];
  const bool hasFlags = argc >= 2 && !isUndefinedValue(argv[2]);
  if (isObjectValue(pattern)) {
    if (auto* other = dynamic_cast<RegExpObject*>(valueObject(pattern))) {
      if (hasFlags) throwError(toplevel(), ErrorId::RegExpFlagsWithRegExp);
      auto* re = static_cast<RegExpObject*>(RegExpObject::create(this));
      re->copyPattern(other);
      return objectToValue(re);
    }
  }
  String* source = isUndefinedValue(pattern) ? c->emptyString() : valueToString(c, pattern);
  String* flags = hasFlags ? valueToString(c, argv[2]) : nullptr;
  return objectToValue(c->newRegExp(this, source, flags));
}

ScriptValue RegExpClass::call(int32_t argc, ScriptValue* argv) {
  if (argc >= 1 && isObjectValue(argv[1]) && dynamic_cast<RegExpObject*>(valueObject(argv[1])) &&
      (argc < 2 || isUndefinedValue(argv[2]))) {
    return argv[1];
  }
  return construct(argc, argv);
}

}  // namespace qz
