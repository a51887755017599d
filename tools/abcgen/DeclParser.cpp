// Lexer and parser of declaration files (grammar in README.md).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "Decl.h"

namespace qz::abcgen {

// With repeated keys the first item wins. Positional items have an empty key, so an empty `key`
// finds the first of those. The pointer leads into items and holds only while that vector is
// unchanged.
const std::string* Meta::find(const std::string& key) const {
  for (const MetaItem& i : items) {
    if (i.key == key) return &i.value;
  }
  return nullptr;
}

bool Member::hasMeta(const std::string& n) const {
  for (const Meta& m : meta) {
    if (m.name == n) return true;
  }
  return false;
}

bool ClassDecl::hasMeta(const std::string& n) const { return findMeta(n) != nullptr; }

// Gives the first match when a name is repeated, as metadata may be. The pointer leads into meta
// and must not outlive a change to it.
const Meta* ClassDecl::findMeta(const std::string& n) const {
  for (const Meta& m : meta) {
    if (m.name == n) return &m;
  }
  return nullptr;
}

namespace {

// Strings are stored decoded and without quotes, so only the kind tells the string "class" from
// the word class. Parser checks kind and text together for that reason.
struct Token {
  enum Kind { End, Ident, Number, String, Punct };
  Kind kind = End;
  std::string text;  ///< identifier, punctuation, decoded string, number text
  int line = 0;
};

// Turns the text into tokens in a single run. It keeps a reference to the text, which must outlive
// it, and its position is not reset, so one object serves one run().
class Lexer {
 public:
  Lexer(const std::string& path, const std::string& text) : path_(path), s_(text) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skipSpace();
      Token t;
      // Set after the blanks are skipped, so a token carries the line it starts on. The End token
      // gets the last line reached, which is where errors about a missing brace point.
      t.line = line_;
      if (i_ >= s_.size()) {
        // The list ends with one End token, even for empty text. Parser needs it to stop and to
        // look one token ahead.
        out.push_back(t);
        return out;
      }
      char c = s_[i_];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
        size_t b = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '$')) ++i_;
        // An embedded asset's class name ("name$hash-number") carries a '-' after its '$'.
        while (i_ + 1 < s_.size() && s_[i_] == '-' && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])) &&
               s_.find('$', b) < i_) {
          // Needs a digit after the '-' and a '$' earlier in the same name: icon$ab-12 is one
          // token, while a-1 is three. The outer loop allows several such parts.
          ++i_;
          while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_]))) ++i_;
        }
        t.kind = Token::Ident;
        t.text = s_.substr(b, i_ - b);
      } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
        size_t b = i_;
        if (c == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
          // The 0x prefix stays in the token text, where constant() recognises it by the second
          // character.
          i_ += 2;
          while (i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        } else {
          while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
          // A '.' directly before '<' is left alone so that it can form the '.<' that opens a type
          // parameter.
          if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && s_[i_ + 1] == '<')) {
            ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
          }
          if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            // An exponent must have at least one digit after its optional sign: 1e+5 passes, 1e
            // and 1e+ fail.
            if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) fail("bad number");
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
          }
        }
        t.kind = Token::Number;
        t.text = s_.substr(b, i_ - b);
      } else if (c == '"' || c == '\'') {
        t.kind = Token::String;
        t.text = readString(c);
      } else if (s_.compare(i_, 3, "...") == 0) {
        // Must be tested before the single characters, which include '.', or a rest parameter
        // would arrive as three tokens.
        t.kind = Token::Punct;
        t.text = "...";
        i_ += 3;
      } else if (s_.compare(i_, 2, "::") == 0) {
        t.kind = Token::Punct;
        t.text = "::";
        i_ += 2;
      } else if (std::string("{}()[];:,=.*<>-").find(c) != std::string::npos) {
        t.kind = Token::Punct;
        t.text = std::string(1, c);
        ++i_;
      } else {
        fail(std::string("unexpected character '") + c + "'");
      }
      out.push_back(t);
    }
  }

 private:
  [[noreturn]] void fail(const std::string& text) { throw DeclError(Loc{path_, line_}, text); }

  // Skips blanks and both kinds of comment. A line comment stops in front of its newline, so the
  // next turn of the loop counts it.
  void skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        size_t e = s_.find("*/", i_ + 2);
        if (e == std::string::npos) fail("unterminated comment");
        for (size_t k = i_; k < e; ++k) {
          if (s_[k] == '\n') ++line_;
        }
        i_ = e + 2;
      } else {
        return;
      }
    }
  }

  // One to three bytes are enough because the only caller passes a value of four hex digits, at
  // most 0xFFFF. 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Starts on the opening quote and ends just past the closing one. The other kind of quote is
  // ordinary text inside. A raw newline is an error, so line_ needs no update here.
  std::string readString(char quote) {
    std::string out;
    ++i_;
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\n') fail("unterminated string");
      char c = s_[i_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("unterminated string");
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case 'u': {
          if (i_ + 4 > s_.size()) fail("bad \\u escape");
          uint32_t cp = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s_[i_++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) fail("bad \\u escape");
            cp = cp * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          }
          appendUtf8(out, cp);
          break;
        }
        default: fail(std::string("unknown escape \\") + e);
      }
    }
  }

  std::string path_;
  const std::string& s_;
  size_t i_ = 0;
  int line_ = 1;
};

// Recursive descent over the token list, filling a FileDecl that the caller owns. It reads t_[p_ +
// 1] only after finding that the current token is not End, which keeps the lookahead inside the
// list.
class Parser {
 public:
  Parser(const std::string& path, std::vector<Token> toks, FileDecl* file) : path_(path), t_(std::move(toks)), f_(file) {}

  void run() {
    while (!at(Token::End)) item(false);
  }

 private:
  Loc loc() const { return Loc{path_, t_[p_].line}; }
  [[noreturn]] void fail(const std::string& text) const { throw DeclError(loc(), text); }
  bool at(Token::Kind k) const { return t_[p_].kind == k; }
  bool atPunct(const char* s) const { return t_[p_].kind == Token::Punct && t_[p_].text == s; }
  bool atWord(const char* s) const { return t_[p_].kind == Token::Ident && t_[p_].text == s; }
  // Does no check of its own: callers test the kind first, which keeps p_ from passing End. The
  // reference stays valid during the parse because t_ is not modified.
  const Token& next() { return t_[p_++]; }
  void expect(const char* s) {
    if (!atPunct(s)) fail(std::string("expected '") + s + "', found '" + t_[p_].text + "'");
    ++p_;
  }
  bool accept(const char* s) {
    if (!atPunct(s)) return false;
    ++p_;
    return true;
  }
  bool acceptWord(const char* s) {
    if (!atWord(s)) return false;
    ++p_;
    return true;
  }
  // Keywords are not reserved, so any word will do as a name here. The meaning of a word depends
  // on where the parser stands.
  std::string ident(const char* what) {
    if (!at(Token::Ident)) fail(std::string("expected ") + what + ", found '" + t_[p_].text + "'");
    return next().text;
  }
  // Takes a '.' only if a word follows. It therefore stops before the ".*" of an import and the
  // ".<" of a type parameter, which the callers handle.
  std::string dotted(const char* what) {
    std::string s = ident(what);
    while (atPunct(".") && t_[p_ + 1].kind == Token::Ident) {
      ++p_;
      s += "." + next().text;
    }
    return s;
  }

  // Reads as many [Name(...)] groups as stand here, possibly none. The parentheses may be missing
  // or empty, but a comma must be followed by another item.
  std::vector<Meta> metadata() {
    std::vector<Meta> out;
    while (atPunct("[")) {
      Meta m;
      m.loc = loc();
      ++p_;
      m.name = ident("metadata name");
      if (accept("(")) {
        if (!atPunct(")")) {
          do {
            MetaItem item;
            // A word is a key only if '=' comes right after it; otherwise it is itself the value
            // of a positional item.
            if (at(Token::Ident) && t_[p_ + 1].kind == Token::Punct && t_[p_ + 1].text == "=") {
              item.key = next().text;
              ++p_;
            }
            if (at(Token::String) || at(Token::Number) || at(Token::Ident)) {
              // Only the text is kept, so the string "5" and the number 5 look the same
              // afterwards. A minus sign is put back in front of its number.
              item.value = next().text;
            } else if (atPunct("-") && t_[p_ + 1].kind == Token::Number) {
              ++p_;
              item.value = "-" + next().text;
            } else {
              fail("expected a metadata value");
            }
            m.items.push_back(std::move(item));
          } while (accept(","));
        }
        expect(")");
      }
      expect("]");
      out.push_back(std::move(m));
    }
    return out;
  }

  // Collects words up to a definition keyword or a token that is not a word, and leaves that token
  // for the caller. Order doesn't matter.
  Attrs attributes() {
    Attrs a;
    for (;;) {
      if (!at(Token::Ident)) return a;
      const std::string& w = t_[p_].text;
      if (w == "public") a.isPublic = true;
      else if (w == "internal") a.isInternal = true;
      else if (w == "private") a.isPrivate = true;
      else if (w == "protected") a.isProtected = true;
      else if (w == "static") a.isStatic = true;
      else if (w == "final") a.isFinal = true;
      else if (w == "dynamic") a.isDynamic = true;
      else if (w == "native") a.isNative = true;
      else if (w == "override") a.isOverride = true;
      else if (w == "class" || w == "interface" || w == "var" || w == "const" || w == "function" || w == "namespace")
        return a;
      else if (t_[p_ + 1].kind == Token::Ident) {
        // An unknown word counts as a namespace only when another word follows it, as in `my_ns
        // function f()`. At most one is accepted.
        if (!a.nsName.empty()) fail("two namespace attributes");
        a.nsName = w;
      } else {
        fail("unexpected '" + w + "'");
      }
      ++p_;
    }
  }

  // Calls itself for the parameter, so types nest. Each '>' is a token of its own, so the end of
  // Vector.<Vector.<int>> needs no special case.
  TypeRef type() {
    TypeRef t;
    t.loc = loc();
    if (accept("*")) {
      t.name = "*";
      return t;
    }
    t.name = dotted("a type");
    if (atPunct(".") && t_[p_ + 1].kind == Token::Punct && t_[p_ + 1].text == "<") {
      p_ += 2;
      t.param = std::make_shared<TypeRef>(type());
      expect(">");
    }
    return t;
  }

  ConstVal constant() {
    ConstVal c;
    c.loc = loc();
    // The sign is taken first but is valid only before a number or Infinity; the check further
    // down rejects it elsewhere.
    bool negative = accept("-");
    if (at(Token::Number)) {
      const std::string& s = next().text;
      c.kind = ConstVal::Number;
      // Hex has to be split off before the test for '.' and 'e', since 0x1E contains an E that is
      // a digit and not an exponent.
      if (s.size() > 2 && (s[1] == 'x' || s[1] == 'X')) {
        c.number = static_cast<double>(std::strtoull(s.c_str() + 2, nullptr, 16));
        c.integral = true;
      } else {
        c.number = std::strtod(s.c_str(), nullptr);
        // Goes by spelling, not by value: 1000 is integral, while 1e3 and 1000.0 are not.
        c.integral = s.find_first_of(".eE") == std::string::npos;
      }
      if (negative) c.number = -c.number;
      return c;
    }
    if (acceptWord("Infinity")) {
      c.kind = ConstVal::Infinity;
      c.number = negative ? -INFINITY : INFINITY;
      return c;
    }
    if (negative) fail("expected a number after '-'");
    if (at(Token::String)) {
      c.kind = ConstVal::String;
      c.text = next().text;
    } else if (acceptWord("true")) {
      c.kind = ConstVal::True;
    } else if (acceptWord("false")) {
      c.kind = ConstVal::False;
    } else if (acceptWord("null")) {
      c.kind = ConstVal::Null;
    } else if (acceptWord("undefined")) {
      c.kind = ConstVal::Undefined;
    } else if (acceptWord("NaN")) {
      c.kind = ConstVal::NaN;
      c.number = NAN;
    } else if (at(Token::Ident)) {
      // Reached only when none of the literal words above matched. The dotted name is stored as
      // text and not resolved here.
      c.kind = ConstVal::Ident;
      c.text = dotted("a constant");
    } else {
      fail("expected a constant, found '" + t_[p_].text + "'");
    }
    return c;
  }

  // Reads the rest of a declaration after `function`. className is null for a function outside a
  // class, which then can't become a constructor.
  void parseFunction(Member& m, const std::string* className) {
    m.kind = Member::Method;
    // get and set are accessors only when a name follows. `function get()` declares a plain method
    // called get.
    if ((atWord("get") || atWord("set")) && t_[p_ + 1].kind == Token::Ident) {
      m.kind = t_[p_].text == "get" ? Member::Getter : Member::Setter;
      ++p_;
    }
    m.loc = loc();
    m.name = ident("a function name");
    // The kind is tested as well, so an accessor that shares the class name stays an accessor.
    if (className && m.kind == Member::Method && m.name == *className) m.kind = Member::Ctor;
    expect("(");
    if (!atPunct(")")) {
      do {
        Param prm;
        prm.loc = loc();
        if (accept("...")) prm.rest = true;
        prm.name = ident("a parameter name");
        if (accept(":")) prm.type = type();
        if (!prm.rest && accept("=")) prm.value = constant();
        // Copied out because prm is moved into the list before the flag is needed. The check comes
        // after the push and allows only ')' behind a rest parameter.
        bool rest = prm.rest;
        m.params.push_back(std::move(prm));
        if (rest && !atPunct(")")) fail("the rest parameter must be last");
      } while (accept(","));
    }
    expect(")");
    if (accept(":")) m.type = type();
    if (atPunct("{")) fail("function bodies are not allowed in declarations");
    expect(";");
    // Once one parameter has a default, those after it need one too, except the rest parameter.
    // (a, b = 1, c) is refused at c. The checks from here on throw with a stored location because
    // the parser has already passed the closing ';'.
    bool optional = false;
    for (const Param& p : m.params) {
      if (p.rest) continue;
      if (p.value.kind != ConstVal::None) optional = true;
      else if (optional) throw DeclError(p.loc, "required parameter '" + p.name + "' after an optional one");
    }
    if (m.kind == Member::Getter && !m.params.empty()) throw DeclError(m.loc, "a getter takes no parameters");
    if (m.kind == Member::Setter && (m.params.size() != 1 || m.params[0].rest))
      throw DeclError(m.loc, "a setter takes one parameter");
  }

  // One member after its metadata and attributes; gives false when the keyword is not a member keyword.
  bool member(Member& m, const std::string* className) {
    if (atWord("var") || atWord("const")) {
      m.kind = next().text == "const" ? Member::Const : Member::Var;
      // The keyword is already consumed, so the location is that of the name.
      m.loc = loc();
      m.name = ident("a variable name");
      if (accept(":")) m.type = type();
      if (accept("=")) m.value = constant();
      expect(";");
      return true;
    }
    if (acceptWord("function")) {
      parseFunction(m, className);
      return true;
    }
    if (acceptWord("namespace")) {
      m.kind = Member::NsDecl;
      m.loc = loc();
      m.name = ident("a namespace name");
      if (accept("=")) {
        if (!at(Token::String)) fail("a namespace URI must be a string");
        m.nsUri = next().text;
      }
      expect(";");
      return true;
    }
    // No token has been consumed at this point, so the caller can name the offending one in its
    // error.
    return false;
  }

  void classBody(ClassDecl& c) {
    expect("{");
    while (!accept("}")) {
      if (at(Token::End)) fail("unterminated class body");
      std::vector<Meta> meta = metadata();
      if (atPunct("}")) {
        // Metadata with no member after it is kept with the file. The brace is left in place for
        // the loop condition to consume.
        for (Meta& m : meta) f_->looseMeta.push_back(std::move(m));
        continue;
      }
      Member m;
      m.meta = std::move(meta);
      m.attrs = attributes();
      // Passing the class name lets parseFunction() recognise the constructor, so c.name must be
      // set before the body is read.
      if (!member(m, &c.name)) fail("expected a member, found '" + t_[p_].text + "'");
      c.members.push_back(std::move(m));
    }
  }

  // Reads one top-level entry: a package block, an import, a use line, loose metadata or a
  // definition. A package block calls it again for its contents, with inPackage set so that a
  // second level is refused.
  void item(bool inPackage) {
    if (acceptWord("package")) {
      if (inPackage) fail("nested package");
      if (f_->hasPackage) fail("one package block per file");
      f_->hasPackage = true;
      // The name is optional. An unnamed package leaves the string empty, and hasPackage tells it
      // from a file without a package block.
      if (at(Token::Ident)) f_->package = dotted("a package name");
      expect("{");
      while (!accept("}")) {
        if (at(Token::End)) fail("unterminated package");
        item(true);
      }
      return;
    }
    if (acceptWord("import")) {
      std::string s = dotted("an import");
      // dotted() stopped before the '.', so a wildcard is completed here: a.b.* is stored as
      // "a.b.*".
      if (accept(".")) {
        expect("*");
        s += ".*";
      }
      expect(";");
      f_->imports.push_back(s);
      return;
    }
    if (atWord("use")) {
      ++p_;
      if (!acceptWord("namespace")) fail("expected 'namespace' after 'use'");
      // The line is checked for its form and then dropped; the name is not stored.
      ident("a namespace name");
      expect(";");
      return;
    }
    std::vector<Meta> meta = metadata();
    if (at(Token::End) || atPunct("}") || atWord("package")) {
      for (Meta& m : meta) f_->looseMeta.push_back(std::move(m));
      return;
    }
    Attrs attrs = attributes();
    if (atWord("class") || atWord("interface")) {
      // classes and members are deques because defs keeps pointers to their elements. Appending to
      // a deque leaves existing elements in place, where a vector could move them.
      ClassDecl& c = f_->classes.emplace_back();
      c.isInterface = next().text == "interface";
      c.meta = std::move(meta);
      c.attrs = attrs;
      c.loc = loc();
      c.name = ident("a class name");
      c.package = f_->package;
      if (acceptWord("extends")) {
        c.base = type();
        if (c.isInterface) {
          // An interface extends other interfaces, so the first name read as a base moves to the
          // interface list and base is left empty. Users of base can thus take it as a class's
          // parent.
          c.interfaces.push_back(*c.base);
          c.base.reset();
          while (accept(",")) c.interfaces.push_back(type());
        }
      }
      if (!c.isInterface && acceptWord("implements")) {
        do c.interfaces.push_back(type());
        while (accept(","));
      }
      classBody(c);
      f_->defs.push_back(Def{&c, nullptr});
      return;
    }
    Member& m = f_->members.emplace_back();
    m.meta = std::move(meta);
    m.attrs = attrs;
    if (!member(m, nullptr)) fail("expected a definition, found '" + t_[p_].text + "'");
    f_->defs.push_back(Def{nullptr, &m});
  }

  std::string path_;
  std::vector<Token> t_;
  size_t p_ = 0;
  FileDecl* f_;
};

}  // namespace

// A family of classes declared once: the lines between "//@template" and "//@end" are written out once per
// "//@family Key=Value ..." row, in row order, with each "${Key}" replaced by the row's value. The copies
// take the template's place; the text after it keeps its own line numbers only when nothing follows the
// template but closing braces, so families go last in their file.
static std::string expandFamilies(const std::string& path, const std::string& text) {
  std::vector<std::string> lines;
  // The <= gives text that ends in a newline a last empty line, so joining the lines again
  // restores the text exactly.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Gives the offset just past the directive word, or npos. The word must end at a blank or at the
  // end of the line, so "//@ending" is not "//@end".
  auto directive = [](const std::string& line, const char* word) {
    size_t i = line.find_first_not_of(" \t");
    std::string w = std::string("//@") + word;
    if (i == std::string::npos || line.compare(i, w.size(), w) != 0) return std::string::npos;
    size_t after = i + w.size();
    return (after == line.size() || line[after] == ' ' || line[after] == '\t') ? after : std::string::npos;
  };
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  int templateAt = -1, endAt = -1;
  for (size_t n = 0; n < lines.size(); ++n) {
    Loc loc{path, static_cast<int>(n + 1)};
    if (size_t at = directive(lines[n], "family"); at != std::string::npos) {
      std::vector<std::pair<std::string, std::string>> row;
      size_t i = at;
      while ((i = lines[n].find_first_not_of(" \t", i)) != std::string::npos) {
        size_t e = lines[n].find_first_of(" \t", i);
        std::string item = lines[n].substr(i, e == std::string::npos ? std::string::npos : e - i);
        // Splits at the first '=', so a value may contain more of them or be empty: Sig=a=b gives
        // the key Sig and the value a=b. Blanks separate items, so a value can't hold any.
        size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) throw DeclError(loc, "family row item '" + item + "' is not Key=Value");
        row.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        // After the last item e is npos, and a search starting from there finds nothing, which
        // ends the loop.
        i = e;
      }
      rows.push_back(std::move(row));
    } else if (directive(lines[n], "template") != std::string::npos) {
      if (templateAt >= 0) throw DeclError(loc, "a second family template in one file");
      templateAt = static_cast<int>(n);
    } else if (directive(lines[n], "end") != std::string::npos) {
      if (templateAt < 0 || endAt >= 0) throw DeclError(loc, "//@end without its //@template");
      endAt = static_cast<int>(n);
    }
  }
  if (templateAt < 0 && rows.empty()) return text;
  if (templateAt < 0 || endAt < 0) throw DeclError(Loc{path, templateAt + 1}, "a family needs //@template ... //@end");
  if (rows.empty()) throw DeclError(Loc{path, templateAt + 1}, "a family template without //@family rows");
  std::string out;
  // The lines before the template are copied as they are. //@family rows among them are ordinary
  // line comments to the lexer.
  for (int n = 0; n < templateAt; ++n) out += lines[n] + "\n";
  for (const auto& row : rows) {
    // The two marker lines are left out. A template of 2 lines with 3 rows gives 6 lines where 4
    // stood, so later text moves down by 2.
    for (int n = templateAt + 1; n < endAt; ++n) {
      const std::string& line = lines[n];
      for (size_t i = 0; i < line.size();) {
        size_t open = line.find("${", i);
        if (open == std::string::npos) {
          out += line.substr(i);
          break;
        }
        size_t close = line.find('}', open);
        if (close == std::string::npos) throw DeclError(Loc{path, n + 1}, "unclosed ${ in a family template");
        std::string key = line.substr(open + 2, close - open - 2);
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& kv) { return kv.first == key; });
        if (it == row.end()) throw DeclError(Loc{path, n + 1}, "family row has no value for ${" + key + "}");
        // The value is appended as it is and not searched again, so a "${" inside it is not
        // expanded. With N=Int, "class ${N}Box" becomes "class IntBox".
        out += line.substr(i, open - i) + it->second;
        i = close + 1;
      }
      out += "\n";
    }
  }
  for (size_t n = static_cast<size_t>(endAt) + 1; n < lines.size(); ++n) out += lines[n] + (n + 1 < lines.size() ? "\n" : "");
  return out;
}

// Reads the file markers from the original text, then expands families, lexes and parses. The
// result is returned only if no step threw a DeclError. Lines in parse errors count the expanded
// text.
std::unique_ptr<FileDecl> parseDeclFile(const std::string& path, const std::string& text) {
  auto file = std::make_unique<FileDecl>();
  file->path = path;
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find('.');
  // Cuts at the first dot of the base name, so "lib/Foo.d.as" gives "Foo".
  file->scriptName = dot == std::string::npos ? base : base.substr(0, dot);
  // A line "//@typed" (alone on it) makes the file typed in a block that is not; a line "//@scriptinit" leaves
  // its script initialiser to the block.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = line.find_first_not_of(" \t");
    if (lead != std::string::npos) {
      // Compares all that is left of the trimmed line, so text after the marker stops it from
      // counting.
      if (line.compare(lead, std::string::npos, "//@typed") == 0) file->typed = true;
      if (line.compare(lead, std::string::npos, "//@scriptinit") == 0) file->ownScriptInit = true;
    }
    at = end + 1;
  }
  const std::string expanded = expandFamilies(path, text);  // the lexer keeps a reference
  Lexer lexer(path, expanded);
  Parser parser(path, lexer.run(), file.get());
  parser.run();
  return file;
}

}  // namespace qz::abcgen
