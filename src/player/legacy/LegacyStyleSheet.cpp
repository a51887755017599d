// The AS1/AS2 style-sheet class: CSS text to selector objects, font-family
// lists and colours.
#include "player/legacy/LegacyStyleSheet.h"

#include <cctype>
#include <mutex>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"

namespace qz::legacy {

// Its own namespace: the folder is compiled a few files to a unit.
namespace lcss {

namespace {

// Reads CSS text into script objects, rewrites font-family lists and reads colours, and offers the
// three to script through one dispatcher. The parser moves a Reader over the text rule by rule: it
// collects the selectors up to the brace, makes an object for each, then stores every declaration
// in all objects of that rule. Malformed text ends the parse with null, so no partly filled result
// is answered. The SWF version decides whether comments inside a block and empty blocks are
// accepted. The list and colour functions need no runtime and keep no state.
constexpr size_t kMaxSelectors = 16;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class Reader {
 public:
  Reader(const std::string& text, bool comments) : t_(text), comments_(comments) {}
  bool atEnd() const { return i_ >= t_.size(); }
  char peek() const { return atEnd() ? '\0' : t_[i_]; }
  // Does not test for the end: call it only after peek() has matched a character. With i_ past the
  // size, the compare in skip() would throw.
  void next() { ++i_; }
  // White space, and comments where they are allowed; false inside an
  // unclosed comment.
  bool skip(bool withComments = true) {
    // Loops because a comment may be followed by more white space and another comment.
    for (;;) {
      while (!atEnd() && isSpace(t_[i_])) ++i_;
      if (withComments && comments_ && t_.compare(i_, 2, "/*") == 0) {
        const size_t close = t_.find("*/", i_ + 2);
        if (close == std::string::npos) return false;
        i_ = close + 2;
        continue;
      }
      return true;
    }
  }
  template <class Stop>
  std::string until(Stop stop) {
    // The stopping character stays unread, so the caller can look at it; the result is empty when
    // the first character already stops.
    const size_t from = i_;
    while (!atEnd() && !stop(t_[i_])) ++i_;
    return t_.substr(from, i_ - from);
  }

 private:
  // Held by reference, so the string must outlive the reader.
  const std::string& t_;
  size_t i_ = 0;
  bool comments_ = true;
};

std::string propertyName(const std::string& css) {
  std::string out;
  for (size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '-') {
      // "font-size" becomes "fontSize": the ++i takes the letter along with the hyphen. A hyphen
      // before anything but a lower-case letter is just dropped.
      if (i + 1 < css.size() && css[i + 1] >= 'a' && css[i + 1] <= 'z') out += char(css[++i] - 32);
      continue;
    }
    out += css[i];
  }
  return out;
}

}  // namespace

LegacyObject* parse(LegacyRuntime& rt, const std::string& css, int32_t swfVersion) {
  LegacyRuntime::EntryScope entry(rt);
  const bool eight = swfVersion >= 8;
  LegacyObjectRef result(rt.newObject());
  Reader in(css, true);
  for (;;) {
    if (!in.skip()) return nullptr;
    if (in.atEnd()) break;
    // Selectors up to "{".
    std::vector<LegacyObjectRef> selectors;
    for (;;) {
      if (!in.skip()) return nullptr;
      // White space ends a name as a comma does, so "p b {" gives two selectors, "p" and "b", not
      // a nested one.
      const std::string name = in.until([](char c) { return isSpace(c) || c == ',' || c == '{'; });
      // Selectors past the limit are still read, so the rule parses on, but they get no object and
      // no declarations.
      if (!name.empty() && selectors.size() < kMaxSelectors) {
        LegacyObject* s = rt.newObject();
        selectors.emplace_back(s);
        // Shared-object data records the change through a delete first.
        if (result->inSharedObjectData()) result->deleteMemberByCString(name.c_str());
        // A new object is stored each time, so a later rule for the same selector does not add to
        // the members of the earlier one.
        result->setMember(rt.name(name), rt.fromObject(s));
      }
      if (!in.skip()) return nullptr;
      if (in.atEnd()) return nullptr;
      if (in.peek() == ',') {
        in.next();
        continue;
      }
      if (in.peek() == '{') break;
      if (name.empty()) return nullptr;
    }
    in.next();
    bool any = false;
    for (;;) {
      if (!in.skip(eight)) return nullptr;
      if (in.atEnd()) return nullptr;
      if (in.peek() == '}') {
        in.next();
        break;
      }
      // A closing brace does not end a name, so the text "p{color}" fails for want of a colon.
      const std::string name = in.until([](char c) { return isSpace(c) || c == ':'; });
      if (!in.skip(eight)) return nullptr;
      if (in.peek() != ':') return nullptr;
      in.next();
      while (!in.atEnd() && (in.peek() == ' ' || in.peek() == '\t')) in.next();
      // A line end closes a value too, so a declaration may lack its semicolon there. The brace is
      // left unread for the test at the top of the loop.
      std::string value = in.until([](char c) { return c == ';' || c == '\n' || c == '\r' || c == '}'; });
      while (!value.empty() && isSpace(value.back())) value.pop_back();
      if (in.peek() == ';') in.next();
      // Set even when the name turns out empty and the declaration is skipped, so such a block
      // does not count as empty below.
      any = true;
      const std::string key = propertyName(name);
      if (key.empty()) continue;
      const LegacyValue v = rt.string(value);
      for (LegacyObjectRef& s : selectors) s->setMember(rt.name(key), v);
    }
    // Before version 8 one empty block, as in "p{}", makes the whole sheet null.
    if (!any && !eight) return nullptr;
  }
  return result.get();
}

std::string mapFamilies(const std::string& list) {
  std::vector<std::string> names;
  size_t i = 0;
  // The bound includes the size so that an empty list, or the end after a last comma, still yields
  // one empty name: "Arial," comes back as "Arial,".
  while (i <= list.size()) {
    while (i < list.size() && isSpace(list[i])) ++i;
    std::string name;
    if (i < list.size() && list[i] == '"') {
      const size_t close = list.find('"', i + 1);
      const size_t end = close == std::string::npos ? list.size() : close;
      // The quotes are dropped and commas between them belong to the name. An unclosed quote takes
      // the rest of the list.
      name = list.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? list.size() : close + 1;
      // Only white space may follow a quoted name before the comma.
      while (i < list.size() && list[i] != ',') ++i;
    } else {
      const size_t comma = list.find(',', i);
      const size_t end = comma == std::string::npos ? list.size() : comma;
      name = list.substr(i, end - i);
      while (!name.empty() && isSpace(name.back())) name.pop_back();
      i = end;
    }
    auto is = [&](const char* generic) {
      // Only the list's name is folded to lower case, so `generic` must be given in lower case.
      if (name.size() != std::char_traits<char>::length(generic)) return false;
      for (size_t k = 0; k < name.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(name[k])) != generic[k]) return false;
      }
      return true;
    };
    // "Arial, Sans-Serif" gives "Arial,_sans". Quotes are gone by now, so a quoted generic name is
    // mapped as well.
    names.push_back(is("sans-serif") ? "_sans" : is("serif") ? "_serif" : is("mono") ? "_typewriter" : name);
    if (i >= list.size()) break;
    ++i;  // the comma
  }
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) out += (k ? "," : "") + names[k];
  return out;
}

std::optional<int32_t> color(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int32_t v = 0;
  for (size_t k = 1; k < 7; ++k) {
    const char c = text[k];
    const int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (h < 0) return std::nullopt;
    // "#FF8000" gives 16744448. Six digits reach 0xFFFFFF at most, so the value stays positive in
    // 32 bits.
    v = v * 16 + h;
  }
  return v;
}

void dispatch(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  switch (call->index) {
    case 0: {
      LegacyObject* self = rt.objectOfValue(call->thisValue);
      // The kind is set only under `new` and on a still bare object; a plain call, or an object
      // that already has a kind, is left alone.
      if (call->construct && self && self->isBareObject()) self->setKind(kLegacyStyleSheetKind);
      return;
    }
    case 101: {
      if (call->argc < 1) return;
      LegacyObject* parsed = parse(rt, rt.toText(call->args[0]), legacyCallSwfVersion(call));
      call->result = parsed ? rt.fromObject(parsed) : kLegacyNull;
      return;
    }
    case 102:
      if (call->argc < 1) return;
      call->result = rt.string(mapFamilies(rt.toText(call->args[0])));
      return;
    case 103: {
      if (call->argc < 1) return;
      const std::optional<int32_t> c = color(rt.toText(call->args[0]));
      // Black is 0, a valid colour, so failure is told by the empty optional and becomes null.
      call->result = c ? rt.integer(*c) : kLegacyNull;
      return;
    }
    default:
      return;
  }
}

}  // namespace lcss

LegacyObject* parseLegacyCss(LegacyRuntime& rt, const std::string& css, int32_t swfVersion) {
  return lcss::parse(rt, css, swfVersion);
}
std::string mapLegacyFontFamilies(const std::string& list) { return lcss::mapFamilies(list); }
std::optional<int32_t> parseLegacyCssColor(const std::string& text) { return lcss::color(text); }
void legacyStyleSheetDispatcher(LegacyNativeCall* call) { lcss::dispatch(call); }

void ensureLegacyStyleSheetNatives() {
  static std::once_flag once;
  std::call_once(once, [] { registerLegacyNativeDispatcher(kLegacyStyleSheetClassId, &legacyStyleSheetDispatcher); });
}

}  // namespace qz::legacy
