// AMF3 writer and reader, the class-alias registry and the object streams,
// over the real builtin library. Expected bytes of the fixture table come
// from gen_amf3_fixtures.py (an encoder and decoder written apart from the
// VM's codec).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtin/builtin_script.h"
#include "builtin/net_alias_script.h"
#include "builtin_block.h"
#include "amftest/Keeper.h"
#include "amftest/amf_main_script.h"
#include "amftest_block.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/builtins/amf/ObjectStream.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/text/TextWriter.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

/// A sink that keeps what the writer produced.
class VectorSink : public DataWriter {
 public:
  explicit VectorSink(Toplevel* t) : top_(t) {}
  Toplevel* toplevel() const override { return top_; }
  void write(const void* buffer, uint32_t count) override {
    auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
  }
  Bytes bytes;

 private:
  Toplevel* top_;
};

/// A source over fixed bytes; short reads raise EOFError 2030.
class BytesSource : public DataReader {
 public:
  BytesSource(Toplevel* t, const Bytes& b) : top_(t), bytes_(b) {}
  Toplevel* toplevel() const override { return top_; }
  uint32_t available() override { return static_cast<uint32_t>(bytes_.size() - pos_); }
  void read(void* buffer, uint32_t count) override {
    if (count > available()) throwEndOfFile();
    std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
  }
  size_t position() const { return pos_; }

 private:
  Toplevel* top_;
  const Bytes& bytes_;
  size_t pos_ = 0;
};

std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

class AmfTest : public test::BuiltinWorld {
 protected:
  Bytes encode(ScriptValue v) {
    Bytes out;
    inScript([&] {
      VectorSink sink(top());
      Amf3Writer writer(top(), &sink);
      writer.writeValue(v);
      out = sink.bytes;
    });
    return out;
  }

  /// The same through the writer that writes into an image buffer in place
  /// (the shared objects' files), which has paths of its own.
  Bytes encodeIntoImage(ScriptValue v) {
    Bytes out;
    inScript([&] {
      TaggedBlockBuffer image;
      Amf3Writer writer(top(), &image);
      writer.writeValue(v);
      out.assign(image.data(), image.data() + image.position());
    });
    return out;
  }

  ScriptValue decode(const Bytes& b, size_t* consumed = nullptr) {
    ScriptValue result = kUndefinedValue;
    inScript([&] {
      BytesSource source(top(), b);
      Amf3Reader reader(top(), &source);
      result = reader.readValue();
      if (consumed) *consumed = source.position();
    });
    return result;
  }

  /// The error a read of `b` raises.
  Thrown decodeError(const Bytes& b) {
    return thrown([&] {
      BytesSource source(top(), b);
      Amf3Reader reader(top(), &source);
      reader.readValue();
    });
  }

  Thrown encodeError(ScriptValue v) {
    return thrown([&] {
      VectorSink sink(top());
      Amf3Writer writer(top(), &sink);
      writer.writeValue(v);
    });
  }

  // ---- the fixtures' value text ----
  struct Parser {
    AmfTest* t;
    const char* p;
    std::vector<std::pair<int, ScriptValue>> shared;

    void ws() {
      while (*p == ' ') ++p;
    }
    ScriptValue value() {
      ws();
      if (*p == '#') {
        int n = static_cast<int>(std::strtol(p + 1, const_cast<char**>(&p), 10));
        if (*p == '#') {
          ++p;
          for (auto& s : shared)
            if (s.first == n) return s.second;
          ADD_FAILURE() << "unknown #" << n;
          return kUndefinedValue;
        }
        ++p;  // '='
        ws();
        if (*p == '[') return array(n);
        if (*p == '{') return object(n);
        return value();
      }
      if (*p == '[') return array(-1);
      if (*p == '{') return object(-1);
      if (*p == '"') return stringToValue(string());
      static const struct {
        const char* word;
        ScriptValue v;
      } words[] = {{"undefined", kUndefinedValue}, {"null", kNullObjectValue}, {"true", kTrueValue}, {"false", kFalseValue}};
      for (auto& w : words) {
        if (std::strncmp(p, w.word, std::strlen(w.word)) == 0) {
          p += std::strlen(w.word);
          return w.v;
        }
      }
      const char* start = p;
      bool isDouble = false;
      while (std::strchr("+-0123456789.eE", *p) && *p) {
        if (*p == '.' || *p == 'e' || *p == 'E') isDouble = true;
        ++p;
      }
      std::string num(start, p);
      if (isDouble) return newDoubleValue(t->core(), std::strtod(num.c_str(), nullptr));
      long long i = std::strtoll(num.c_str(), nullptr, 10);
      return int53ToValue(i);
    }
    String* string() {
      ++p;
      std::u16string units;
      while (*p != '"') {
        if (*p == '\\') {
          char e = p[1];
          if (e == 'u') {
            units.push_back(static_cast<char16_t>(std::strtol(std::string(p + 2, p + 6).c_str(), nullptr, 16)));
            p += 6;
            continue;
          }
          units.push_back(e == 'n' ? u'\n' : e == 't' ? u'\t' : static_cast<char16_t>(e));
          p += 2;
          continue;
        }
        units.push_back(static_cast<unsigned char>(*p++));
      }
      ++p;
      return t->core()->makeStringFromUtf16(units.data(), static_cast<int32_t>(units.size()));
    }
    ScriptValue array(int id) {
      ++p;
      ArrayObject* a = ArrayClass::createArray(t->cls(BuiltinClass::Array), 0);
      ScriptValue av = objectToValue(a);
      if (id >= 0) shared.emplace_back(id, av);
      ws();
      while (*p != ']') {
        ScriptValue v = value();
        a->push(&v, 1);
        ws();
        if (*p == ',') ++p;
        ws();
      }
      ++p;
      return av;
    }
    ScriptValue object(int id) {
      ++p;
      ScriptObject* o = ObjectClass::createPlainObjectOf(t->top());
      ScriptValue ov = objectToValue(o);
      if (id >= 0) shared.emplace_back(id, ov);
      ws();
      while (*p != '}') {
        String* k = t->core()->internString(string());
        ws();
        ++p;  // ':'
        ScriptValue v = value();
        t->top()->setPublicProperty(ov, k, v);
        ws();
        if (*p == ',') ++p;
        ws();
      }
      ++p;
      return ov;
    }
  };

  ScriptValue parse(const char* text) {
    ScriptValue v = kUndefinedValue;
    inScript([&] {
      Parser parser{this, text, {}};
      v = parser.value();
    });
    return v;
  }

  void registerAlias(const char* alias, BuiltinClass c) {
    inScript([&] { registerClassAlias(top(), str(alias), cls(c)); });
  }
};

struct FixtureRow {
  const char* name;
  const char* text;
  std::vector<uint8_t> bytes;
};

const FixtureRow kFixtures[] = {
#include "amf3_fixtures.inc"
};

TEST_F(AmfTest, WriterMatchesTheIndependentEncoder) {
  for (const FixtureRow& row : kFixtures) {
    ScriptValue v = parse(row.text);
    Bytes written = encode(v);
    EXPECT_EQ(hex(written), hex(row.bytes)) << row.name << ": " << row.text;
  }
}

TEST_F(AmfTest, TheImageWriterWritesTheSameBytes) {
  for (const FixtureRow& row : kFixtures) {
    EXPECT_EQ(hex(encodeIntoImage(parse(row.text))), hex(row.bytes)) << row.name << ": " << row.text;
  }
  // Headers of every length: texts and integers around the U29 steps, and
  // string references past the first 64 (a two-byte reference).
  std::string values = "[";
  for (size_t length : {63, 64, 8191, 8192}) values += "\"" + std::string(length, 'a') + "\", ";
  values += "\"" + std::string(70, 'b') + "\\u00e9\", ";
  for (int n : {127, 128, 16383, 16384, 2097151, 2097152, -129}) values += std::to_string(n) + ", ";
  for (int i = 0; i < 200; ++i) values += "\"s" + std::to_string(i) + "\", ";
  for (int i = 199; i >= 0; i -= 3) values += "\"s" + std::to_string(i) + "\", ";
  values += "0]";
  ScriptValue v = parse(values.c_str());
  EXPECT_EQ(hex(encodeIntoImage(v)), hex(encode(v)));
}

TEST_F(AmfTest, ReadingTheFixturesWritesThemAgain) {
  for (const FixtureRow& row : kFixtures) {
    // The reader turns an integral double into an integer (ReaderNumbers).
    if (std::string(row.name) == "doubleOne") continue;
    size_t consumed = 0;
    ScriptValue v = decode(row.bytes, &consumed);
    EXPECT_EQ(consumed, row.bytes.size()) << row.name;
    EXPECT_EQ(hex(encode(v)), hex(row.bytes)) << row.name << ": " << row.text;
  }
}

TEST_F(AmfTest, U29Boundaries) {
  struct Case {
    uint32_t n;
    Bytes bytes;
  };
  for (const Case& c : {Case{0, {0x00}}, Case{0x7F, {0x7F}}, Case{0x80, {0x81, 0x00}}, Case{300, {0x82, 0x2C}},
                        Case{0x3FFF, {0xFF, 0x7F}}, Case{0x4000, {0x81, 0x80, 0x00}},
                        Case{0x1FFFFF, {0xFF, 0xFF, 0x7F}}, Case{0x200000, {0x80, 0xC0, 0x80, 0x00}},
                        Case{0x1FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}}) {
    Bytes out;
    uint32_t back = 0;
    inScript([&] {
      VectorSink sink(top());
      Amf3Writer writer(top(), &sink);
      writer.writeU29(c.n);
      out = sink.bytes;
      BytesSource source(top(), out);
      Amf3Reader reader(top(), &source);
      back = reader.readU29();
    });
    EXPECT_EQ(hex(out), hex(c.bytes)) << c.n;
    EXPECT_EQ(back, c.n);
    Bytes image;
    inScript([&] {
      TaggedBlockBuffer buffer;
      Amf3Writer writer(top(), &buffer);
      writer.writeU29(c.n);
      image.assign(buffer.data(), buffer.data() + buffer.position());
    });
    EXPECT_EQ(hex(image), hex(c.bytes)) << c.n;
  }
  Thrown t = thrown([&] {
    VectorSink sink(top());
    Amf3Writer writer(top(), &sink);
    writer.writeU29(0x20000000);
  });
  EXPECT_EQ(t.id, 2006);
}

TEST_F(AmfTest, ReaderNumbers) {
  EXPECT_EQ(number(decode({0x04, 0xFF, 0xFF, 0xFF, 0xFF})), -1);
  EXPECT_EQ(number(decode({0x04, 0xBF, 0xFF, 0xFF, 0xFF})), 268435455);
  EXPECT_EQ(number(decode({0x04, 0xC0, 0x80, 0x80, 0x00})), -268435456);
  ScriptValue one = decode({0x05, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(isIntValue(one));
  EXPECT_EQ(valueIntPayload(one), 1);
  ScriptValue negZero = decode({0x05, 0x80, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(isDoubleValue(negZero));
  ScriptValue f = decode({0x15, 0x3F, 0xC0, 0x00, 0x00});
  ASSERT_TRUE(isFloatValue(f));
  EXPECT_EQ(valueFloat(f), 1.5f);
  EXPECT_EQ(hex(encode(f)), "15 3F C0 00 00 ");
}

TEST_F(AmfTest, FunctionsAreUndefinedAndEndTheDensePart) {
  ScriptValue fn = get(classValue(BuiltinClass::Object), "prototype");
  fn = get(fn, "hasOwnProperty");
  ASSERT_TRUE(isObjectValue(fn));
  EXPECT_EQ(hex(encode(fn)), "00 ");
  // [1, 2, f, 4]: dense part 1, 2; element 3 under its decimal name.
  ScriptValue a = array({num(1), num(2), fn, num(4)});
  EXPECT_EQ(hex(encode(a)), "09 05 03 33 04 04 01 04 01 04 02 ");
  // A function-valued dynamic property is left out.
  ScriptValue o = parse("{\"a\": 1}");
  set(o, "f", fn);
  EXPECT_EQ(hex(encode(o)), "0A 0B 01 03 61 04 01 01 ");
}

TEST_F(AmfTest, AssociativeArrayPart) {
  ScriptValue a = array({num(7)});
  set(a, "key", s("v"));
  EXPECT_EQ(hex(encode(a)), "09 03 07 6B 65 79 06 03 76 01 04 07 ");
  ScriptValue back = decode(encode(a));
  EXPECT_EQ(text(get(back, "key")), "v");
  EXPECT_EQ(number(get(back, "0")), 7);
  EXPECT_EQ(number(get(back, "length")), 1);
  // A hole ends the dense part; later elements go by name.
  ScriptValue holes = array({num(1)});
  inScript([&] { valueObject(holes)->setByIndex(2, intToValue(3)); });
  EXPECT_EQ(hex(encode(holes)), "09 03 03 32 04 03 01 04 01 ");
  ScriptValue back2 = decode(encode(holes));
  EXPECT_EQ(number(get(back2, "length")), 3);
  EXPECT_EQ(number(get(back2, "2")), 3);
}

TEST_F(AmfTest, NamespaceValuesAreRefused) {
  ScriptValue ns = 0;
  inScript([&] { ns = namespaceToValue(core()->publicNamespace()); });
  EXPECT_EQ(encodeError(ns).id, 2004);
}

TEST_F(AmfTest, MalformedInputRaisesInsteadOfCrashing) {
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t id;
  };
  const Case cases[] = {
      {"marker 0x14", {0x14}, 2006},
      {"marker 0x16", {0x16}, 2006},
      {"marker 0xFF", {0xFF}, 2006},
      {"string reference before any string", {0x06, 0x00}, 2006},
      {"object reference before any object", {0x0A, 0x02}, 2006},
      {"traits reference before any traits", {0x0A, 0x01}, 2006},
      {"array reference to itself before entry", {0x09, 0x00}, 2006},
      {"inline vector of the unsupported kind", {0x13, 0x01, 0x00}, 2004},
      {"empty input", {}, 2030},
      {"cut double", {0x05, 0x3F, 0xF0}, 2030},
      {"cut U29", {0x04, 0xFF}, 2030},
      // Sizes far beyond the input fail before anything is allocated.
      {"string of 2^28 bytes", {0x06, 0xFF, 0xFF, 0xFF, 0xFF}, 2030},
      {"array of 2^28 elements", {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 2030},
      {"byte array of 2^28 bytes", {0x0C, 0xFF, 0xFF, 0xFF, 0xFF}, 2030},
      {"XML of 2^28 bytes", {0x0B, 0xFF, 0xFF, 0xFF, 0xFF}, 2030},
      {"object with 2^24 sealed names", {0x0A, 0xFF, 0xFF, 0xFF, 0xF3, 0x01}, 2030},
      {"vector of 2^28 ints", {0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 2030},
      {"vector of 2^28 doubles", {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 2030},
      {"vector of 2^28 objects", {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03, 0x2A}, 2030},
      {"dictionary of 2^28 pairs", {0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 2030},
      {"array that ends inside", {0x09, 0x05, 0x01, 0x04}, 2030},
      {"unregistered externalizable alias", {0x0A, 0x07, 0x03, 0x78}, 2173},
  };
  for (const Case& c : cases) {
    Thrown t = decodeError(c.bytes);
    EXPECT_TRUE(t.thrown) << c.what;
    EXPECT_EQ(t.id, c.id) << c.what << ": " << t.className << " " << t.message;
  }
}

TEST_F(AmfTest, DeepNestingEndsWithStackOverflowError) {
  // A million nested arrays, three bytes each: the reader must stop itself
  // long before the thread's stack runs out.
  Bytes deep;
  for (int i = 0; i < 1000000; ++i) deep.insert(deep.end(), {0x09, 0x03, 0x01});
  deep.push_back(0x01);
  Thrown t = decodeError(deep);
  EXPECT_EQ(t.id, 1023) << t.className << " " << t.message;
}

TEST_F(AmfTest, DeepGraphsEndWithStackOverflowErrorWhenWritten) {
  // A chain of arrays far deeper than any thread's stack holds frames for.
  ScriptValue head = 0;
  inScript([&] {
    ClassClosure* arrayClass = cls(BuiltinClass::Array);
    ArrayObject* outer = ArrayClass::createArray(arrayClass, 1);
    head = objectToValue(outer);
    ArrayObject* at = outer;
    for (int i = 0; i < 300000; ++i) {
      ArrayObject* inner = ArrayClass::createArray(arrayClass, 1);
      ScriptValue v = objectToValue(inner);
      at->push(&v, 1);
      at = inner;
    }
  });
  EXPECT_EQ(encodeError(head).id, 1023);
}

TEST_F(AmfTest, CyclesReadBackAsTheSameObject) {
  ScriptValue cyc = decode({0x09, 0x05, 0x01, 0x04, 0x01, 0x09, 0x00});
  ASSERT_TRUE(isObjectValue(cyc));
  EXPECT_EQ(get(cyc, "1"), cyc);
  ScriptValue self = decode({0x0A, 0x0B, 0x01, 0x05, 0x6D, 0x65, 0x0A, 0x00, 0x01});
  EXPECT_EQ(get(self, "me"), self);
}

TEST_F(AmfTest, UnregisteredAliasReadsAsPlainObjectWithMembers) {
  // Traits "Pt" with sealed x and y, not dynamic.
  Bytes b = {0x0A, 0x23, 0x05, 'P', 't', 0x03, 'x', 0x03, 'y', 0x04, 0x01, 0x04, 0x02};
  ScriptValue o = decode(b);
  ASSERT_TRUE(isObjectValue(o));
  EXPECT_EQ(valueObject(o)->traits(), cls(BuiltinClass::Object)->instanceTraits());
  EXPECT_EQ(number(get(o, "x")), 1);
  EXPECT_EQ(number(get(o, "y")), 2);
}

// ---- aliases and sealed classes -----------------------------------------------------

TEST_F(AmfTest, AliasRegistry) {
  registerAlias("a", BuiltinClass::Error);
  EXPECT_EQ(getClassByAlias(top(), str("a")), cls(BuiltinClass::Error));
  EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Error)->instanceTraits())), "a");
  // Alias a for another class: a finds the new class, Error loses its alias.
  registerAlias("a", BuiltinClass::RangeError);
  EXPECT_EQ(findClassByAlias(top(), str("a")), cls(BuiltinClass::RangeError));
  EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Error)->instanceTraits())), "");
  // A second alias for one class: the last one is its alias, both find it.
  registerAlias("b", BuiltinClass::RangeError);
  EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::RangeError)->instanceTraits())), "b");
  EXPECT_EQ(findClassByAlias(top(), str("a")), cls(BuiltinClass::RangeError));
  EXPECT_EQ(classForAlias(top(), str("none")), cls(BuiltinClass::Object));

  EXPECT_EQ(thrown([&] { registerClassAlias(top(), str("x"), nullptr); }).id, 2007);
  EXPECT_EQ(thrown([&] { registerClassAlias(top(), nullptr, cls(BuiltinClass::Error)); }).id, 2007);
  EXPECT_EQ(thrown([&] { registerClassAlias(top(), str(""), cls(BuiltinClass::Error)); }).id, 2085);
  EXPECT_EQ(thrown([&] { getClassByAlias(top(), str("")); }).id, 2085);
  EXPECT_EQ(thrown([&] { getClassByAlias(top(), str("never")); }).id, 1014);
}

// Two sibling domains registering one alias each find their own class, a
// child domain its base's; code without a domain of its own finds the
// Toplevel's last registration.
TEST_F(AmfTest, AliasesAreKeptByTheDomainThatRegisteredThem) {
  inScript([&] {
    DomainEnvironment* root = env()->abc()->domainEnvironment();
    DomainEnvironment* a = DomainEnvironment::create(top()->core(), root->domain(), root);
    DomainEnvironment* b = DomainEnvironment::create(top()->core(), root->domain(), root);
    DomainEnvironment* child = DomainEnvironment::create(top()->core(), root->domain(), a);
    registerClassAliasIn(top(), str("x"), cls(BuiltinClass::Date), a);
    registerClassAliasIn(top(), str("x"), cls(BuiltinClass::Error), b);
    struct Case {
      DomainEnvironment* from;
      AliasLookup mode;
      ClassClosure* want;
    } cases[] = {
        {a, AliasLookup::Normal, cls(BuiltinClass::Date)},
        {child, AliasLookup::Normal, cls(BuiltinClass::Date)},
        {child, AliasLookup::CallingDomainOnly, nullptr},
        {b, AliasLookup::Normal, cls(BuiltinClass::Error)},
        {root, AliasLookup::Normal, cls(BuiltinClass::Error)},
        {root, AliasLookup::CallingDomainOnly, nullptr},
        {nullptr, AliasLookup::Normal, cls(BuiltinClass::Error)},
    };
    for (const Case& c : cases) EXPECT_EQ(findClassByAliasFrom(top(), str("x"), c.from, c.mode), c.want);
    // Each domain's class keeps the alias; one registered again in its own
    // domain loses it.
    EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Date)->instanceTraits())), "x");
    EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Error)->instanceTraits())), "x");
    registerClassAliasIn(top(), str("x"), cls(BuiltinClass::RangeError), a);
    EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Date)->instanceTraits())), "");
    EXPECT_EQ(text(classAliasOf(top(), cls(BuiltinClass::Error)->instanceTraits())), "x");
    EXPECT_EQ(findClassByAliasFrom(top(), str("x"), child, AliasLookup::Normal), cls(BuiltinClass::RangeError));
  });
}

TEST_F(AmfTest, AliasNatives) {
  inScript([&] { abc_builtin::net_alias_registerClassAlias(nullptr, str("n"), cls(BuiltinClass::Date), env()); });
  ClassClosure* found = nullptr;
  inScript([&] { found = abc_builtin::net_alias_getClassByAlias(nullptr, str("n"), env()); });
  EXPECT_EQ(found, cls(BuiltinClass::Date));
  EXPECT_EQ(thrown([&] { abc_builtin::net_alias_getClassByAlias(nullptr, nullptr, env()); }).id, 2007);
  bool flag = true;
  inScript([&] { flag = abc_builtin::builtin_bugzilla(nullptr, 123, env()); });
  EXPECT_FALSE(flag);
}

TEST_F(AmfTest, SealedClassMembersAndTraitsReferences) {
  registerAlias("err", BuiltinClass::Error);
  ScriptValue e1 = construct(BuiltinClass::Error, {s("m1")});
  ScriptValue e2 = construct(BuiltinClass::Error, {s("m2")});
  ScriptValue pair = array({e1, e2});
  Bytes b = encode(pair);
  // Error: dynamic, sealed message and name, alias "err"; the second
  // instance refers to the first one's traits.
  std::string h = hex(b);
  EXPECT_EQ(h.substr(0, 15), "09 05 01 0A 2B ") << h;
  ScriptValue back = decode(b);
  ScriptValue b1 = get(back, "0");
  ScriptValue b2 = get(back, "1");
  ASSERT_TRUE(isObjectValue(b1) && isObjectValue(b2));
  EXPECT_EQ(valueObject(b1)->traits(), cls(BuiltinClass::Error)->instanceTraits());
  EXPECT_EQ(text(get(b1, "message")), "m1");
  EXPECT_EQ(text(get(b2, "message")), "m2");
  EXPECT_EQ(text(get(b2, "name")), "Error");
}

// ---- object encoding and streams -------------------------------------------------------

TEST_F(AmfTest, ObjectEncodingClass) {
  auto* oe = static_cast<ObjectEncodingClass*>(cls(BuiltinClass::ObjectEncoding));
  EXPECT_EQ(get(classValue(BuiltinClass::ObjectEncoding), "dynamicPropertyWriter"), kNullObjectValue);
  EXPECT_EQ(number(get(classValue(BuiltinClass::ObjectEncoding), "AMF0")), 0);
  EXPECT_EQ(number(get(classValue(BuiltinClass::ObjectEncoding), "AMF3")), 3);
  EXPECT_EQ(number(get(classValue(BuiltinClass::ObjectEncoding), "DEFAULT")), 3);
  EXPECT_EQ(oe->dynamicPropertyWriter(), nullptr);
  for (BuiltinClass c : {BuiltinClass::ObjectEncoding, BuiltinClass::ObjectOutput, BuiltinClass::ObjectInput,
                         BuiltinClass::DynamicPropertyOutput}) {
    EXPECT_EQ(thrown([&] { construct(c); }).id, 2012) << builtinClassIndex(c);
  }
}

TEST_F(AmfTest, UnboundStreams) {
  ScriptValue out = 0, in = 0, dyn = 0;
  inScript([&] {
    out = objectToValue(ObjectOutputObject::create(cls(BuiltinClass::ObjectOutput)));
    in = objectToValue(ObjectInputObject::create(cls(BuiltinClass::ObjectInput)));
    dyn = objectToValue(ObjectOutputObject::create(cls(BuiltinClass::DynamicPropertyOutput)));
  });
  // (Messages carry their text only under a debugger; the ids tell.)
  EXPECT_EQ(thrown([&] { call(out, "writeInt", {num(1)}); }).id, 2007);
  EXPECT_EQ(thrown([&] { call(in, "readInt"); }).id, 2007);
  EXPECT_FALSE(thrown([&] { call(dyn, "writeDynamicProperty", {s("a"), num(1)}); }).thrown);
}

TEST_F(AmfTest, ObjectOutputNativesOnABoundWriter) {
  Bytes bytes;
  inScript([&] {
    VectorSink sink(top());
    Amf3Writer writer(top(), &sink);
    ObjectOutputObject* o = ObjectOutputObject::create(cls(BuiltinClass::ObjectOutput));
    o->setWriter(&writer);
    ScriptValue ov = objectToValue(o);
    call(ov, "writeInt", {num(-2)});
    call(ov, "writeUTF", {s("hi")});
    EXPECT_EQ(text(get(ov, "endian")), "bigEndian");
    set(ov, "endian", s("littleEndian"));
    call(ov, "writeShort", {num(0x1234)});
    call(ov, "writeObject", {num(1.5)});
    set(ov, "objectEncoding", num(0));
    EXPECT_EQ(number(get(ov, "objectEncoding")), 0);
    call(ov, "writeObject", {num(2)});
    o->setWriter(nullptr);
    bytes = sink.bytes;
  });
  // Little-endian applies to the AMF3 double too; encoding 0 still writes AMF3.
  EXPECT_EQ(hex(bytes), "FF FF FF FE 00 02 68 69 34 12 05 00 00 00 00 00 00 F8 3F 04 02 ");
  inScript([&] {
    VectorSink sink(top());
    Amf3Writer writer(top(), &sink);
    ObjectOutputObject* o = ObjectOutputObject::create(cls(BuiltinClass::ObjectOutput));
    o->setWriter(&writer);
    ScriptValue ov = objectToValue(o);
    EXPECT_EQ(thrown([&] { set(ov, "objectEncoding", num(1)); }).id, 2008);
    EXPECT_EQ(thrown([&] { set(ov, "endian", s("middle")); }).id, 2008);
    EXPECT_EQ(thrown([&] { set(ov, "endian", kNullStringValue); }).id, 2007);
    EXPECT_EQ(thrown([&] { call(ov, "writeUTF", {kNullStringValue}); }).id, 2007);
    o->setWriter(nullptr);
  });
}

TEST_F(AmfTest, TopLevelEntriesRefuseOldEncodings) {
  Thrown t = thrown([&] {
    VectorSink sink(top());
    amf3WriteObjectWithEncoding(top(), 0, sink, kNullObjectValue);
  });
  EXPECT_EQ(t.id, 1508);
  Bytes empty;
  EXPECT_EQ(thrown([&] {
              BytesSource source(top(), empty);
              amf3ReadObjectWithEncoding(top(), 2, source);
            }).id,
            1508);
}

// ---- other value kinds ----------------------------------------------------------------

TEST_F(AmfTest, ByteArrays) {
  ScriptValue ba = construct(BuiltinClass::ByteArray);
  for (int b : {1, 2, 3}) call(ba, "writeByte", {num(b)});
  EXPECT_EQ(hex(encode(ba)), "0C 07 01 02 03 ");
  EXPECT_EQ(hex(encode(array({ba, ba}))), "09 05 01 0C 07 01 02 03 0C 02 ");
  // A byte array written into itself.
  DataIOServices services = dataIOServices();
  fillAmfDataIOServices(services);
  setDataIOServices(&services);
  call(ba, "writeObject", {ba});
  setDataIOServices(nullptr);
  // (Its marker is already in it when its bytes are taken: four of them.)
  EXPECT_EQ(number(get(ba, "length")), 9);
  set(ba, "position", num(3));
  EXPECT_EQ(number(call(ba, "readUnsignedByte")), 0x0C);
  EXPECT_EQ(number(call(ba, "readUnsignedByte")), 0x09);
  EXPECT_EQ(number(call(ba, "readUnsignedByte")), 0x01);
  ScriptValue back = decode({0x0C, 0x07, 0x01, 0x02, 0x03});
  ByteArrayObject* b = ByteArrayObject::ofValue(back);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->core().length(), 3u);
  EXPECT_EQ(b->core().bytes()[2], 3);
}

TEST_F(AmfTest, ByteArrayObjectStreamsThroughTheInstalledCodec) {
  DataIOServices services = dataIOServices();
  fillAmfDataIOServices(services);
  setDataIOServices(&services);
  ScriptValue ba = construct(BuiltinClass::ByteArray);
  ScriptValue value = parse("[1, {\"k\": \"v\"}, \"k\", 2.5]");
  // The byte array's little-endian order does not reach the AMF3 double.
  set(ba, "endian", s("littleEndian"));
  call(ba, "writeObject", {value});
  set(ba, "position", num(0));
  ScriptValue back = call(ba, "readObject");
  EXPECT_EQ(hex(encode(back)), hex(encode(value)));
  set(ba, "objectEncoding", num(0));
  EXPECT_EQ(thrown([&] { call(ba, "writeObject", {num(1)}); }).id, 1508);
  setDataIOServices(nullptr);
}

TEST_F(AmfTest, Vectors) {
  ScriptValue vi = construct(BuiltinClass::VectorInt, {num(2)});
  ASSERT_TRUE(isObjectValue(vi));
  call(vi, "push", {num(1)});
  inScript([&] {
    valueObject(vi)->setByIndex(0, intToValue(-1));
    valueObject(vi)->setByIndex(1, intToValue(7));
  });
  Bytes b = encode(vi);
  EXPECT_EQ(hex(b).substr(0, 9), "0D 07 00 ") << hex(b);
  ScriptValue back = decode(b);
  EXPECT_EQ(number(get(back, "0")), -1);
  EXPECT_EQ(number(get(back, "2")), 1);
  ScriptValue vo = construct(BuiltinClass::VectorObject);
  call(vo, "push", {s("x")});
  EXPECT_EQ(hex(encode(vo)), "10 03 00 03 2A 06 03 78 ");
  ScriptValue bo = decode(encode(vo));
  EXPECT_EQ(text(get(bo, "0")), "x");
}

TEST_F(AmfTest, Dates) {
  ScriptValue d = construct(BuiltinClass::Date, {num(86400000)});
  ASSERT_TRUE(isObjectValue(d));
  ASSERT_EQ(number(call(d, "valueOf")), 86400000);
  EXPECT_EQ(hex(encode(array({d, d}))), "09 05 01 08 01 41 94 99 70 00 00 00 00 08 02 ");
  ScriptValue back = decode(encode(d));
  EXPECT_EQ(number(call(back, "valueOf")), 86400000);
}

TEST_F(AmfTest, ReadDatesAreClippedDatesOfTheDateClass) {
  const struct {
    Bytes bits;
    double time;  // NaN: an invalid date
  } rows[] = {
      {{0x3F, 0xFC, 0, 0, 0, 0, 0, 0}, 1},                   // 1.75 ms
      {{0xBF, 0xE0, 0, 0, 0, 0, 0, 0}, 0},                   // -0.5 ms: +0
      {{0x43, 0x3F, 0xF9, 0x73, 0xCA, 0xFA, 0x80, 0}, std::nan("")},  // 9e15 ms, past the range
      {{0x7F, 0xF0, 0, 0, 0, 0, 0, 0}, std::nan("")},                 // infinity
  };
  for (const auto& r : rows) {
    Bytes b = {0x08, 0x01};
    b.insert(b.end(), r.bits.begin(), r.bits.end());
    ScriptValue back = decode(b);
    DateObject* date = DateObject::ofValue(back);
    ASSERT_NE(date, nullptr) << hex(b);
    EXPECT_EQ(date->traits(), cls(BuiltinClass::Date)->instanceTraits());
    EXPECT_EQ(date->delegate(), cls(BuiltinClass::Date)->prototype());
    if (std::isnan(r.time)) {
      EXPECT_TRUE(std::isnan(date->timeValue())) << hex(b);
    } else {
      EXPECT_EQ(date->timeValue(), r.time) << hex(b);
      EXPECT_FALSE(std::signbit(date->timeValue())) << hex(b);
    }
  }
}

TEST_F(AmfTest, Dictionaries) {
  ScriptValue d = construct(BuiltinClass::Dictionary);
  ASSERT_TRUE(isObjectValue(d));
  inScript([&] { valueObject(d)->setByValue(intToValue(5), s("five")); });
  // An integer key travels as its decimal String.
  EXPECT_EQ(hex(encode(d)), "11 03 00 06 03 35 06 09 66 69 76 65 ");
  // The weak-keys flag travels too, and the reader makes a weak Dictionary
  // again; an object key keeps its identity within the stream.
  ScriptValue weak = construct(BuiltinClass::Dictionary, {kTrueValue});
  ScriptValue key = construct(BuiltinClass::Object);
  set(key, "id", num(3));
  inScript([&] { valueObject(weak)->setByValue(key, s("three")); });
  Bytes w = encode(array({weak, key}));
  EXPECT_EQ(hex(w).substr(0, 18), "09 05 01 11 03 01 ") << hex(w);
  ScriptValue back = decode(w);
  auto* dict = static_cast<DictionaryObject*>(valueObject(get(back, "0")));
  EXPECT_TRUE(dict->hasWeakKeys());
  ScriptValue backKey = get(back, "1");
  EXPECT_EQ(number(get(backKey, "id")), 3);
  EXPECT_EQ(text(dict->getByValue(backKey)), "three");
  auto* strong = static_cast<DictionaryObject*>(valueObject(decode(encode(d))));
  EXPECT_FALSE(strong->hasWeakKeys());
  // A key that is neither an object nor a String is refused.
  EXPECT_EQ(decodeError({0x11, 0x03, 0x00, 0x05, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x01}).id, 2004);
}

// ---- classes of a content block ---------------------------------------------------------

class AmfClassesTest : public AmfTest {
 protected:
  void SetUp() override {
    AmfTest::SetUp();
    if (HasFatalFailure()) return;
    root_ = std::make_unique<CollectorRoot>(gc(), &domainEnv_, sizeof domainEnv_ + sizeof global_);
    registerAotStubRecord(&qz_aot_amftest_record);
    global_ = loadContentBlock(qz_aot_amftest_stub, &domainEnv_);
    ASSERT_NE(global_, nullptr);
  }
  void TearDown() override {
    root_.reset();
    unregisterAotStubRecord(&qz_aot_amftest_record);
    aotForgetCore(&qz_aot_amftest_record, core());
    AmfTest::TearDown();
  }

  ClassClosure* pointClass() { return abc_amftest::amf_main_script_::get_pointClass(global_); }
  ClassClosure* extClass() { return abc_amftest::amf_main_script_::get_extClass(global_); }
  ClassClosure* keeperClass() { return abc_amftest::amf_main_script_::get_keeperClass(global_); }
  ClassClosure* upperClass() { return abc_amftest::amf_main_script_::get_upperClass(global_); }
  ScriptValue make(ClassClosure* c) {
    ScriptValue v = kUndefinedValue;
    inScript([&] { v = objectToValue(c->newInstanceChecked()); });
    return v;
  }
  void alias(const char* a, ClassClosure* c) {
    inScript([&] { registerClassAlias(top(), str(a), c); });
  }

  DomainEnvironment* domainEnv_ = nullptr;
  ScriptObject* global_ = nullptr;
  std::unique_ptr<CollectorRoot> root_;  ///< the two above: the fixture is not on the scanned stack
};

TEST_F(AmfClassesTest, SealedMembersLeaveOutConstantsOneWayAccessorsAndTransients) {
  ScriptValue p = make(pointClass());
  set(p, "x", num(3));
  set(p, "label", s("L"));
  set(p, "rw", num(2.5));
  set(p, "cache", num(9));
  alias("pt", pointClass());
  Bytes b = encode(p);
  // Three sealed names (x, label, rw), not dynamic, alias "pt".
  ASSERT_GE(b.size(), 5u);
  EXPECT_EQ(hex(Bytes(b.begin(), b.begin() + 5)), "0A 33 05 70 74 ") << hex(b);
  ScriptValue back = decode(b);
  ASSERT_TRUE(isObjectValue(back));
  EXPECT_EQ(valueObject(back)->traits(), pointClass()->instanceTraits());
  EXPECT_EQ(number(get(back, "x")), 3);
  EXPECT_EQ(text(get(back, "label")), "L");
  EXPECT_EQ(number(get(back, "rw")), 2.5);
  EXPECT_EQ(number(get(back, "cache")), 0);
  // Two instances share one traits entry.
  Bytes two = encode(array({p, make(pointClass())}));
  std::string h = hex(two);
  EXPECT_NE(h.find(" 0A 01 "), std::string::npos) << h;
}

// JSON shares the [Transient] reader with the AMF writer; this block has the
// only class that carries the mark.
TEST_F(AmfClassesTest, JsonLeavesOutTransientMembers) {
  ScriptValue p = make(pointClass());
  set(p, "x", num(3));
  set(p, "label", s("L"));
  set(p, "rw", num(2.5));
  set(p, "cache", num(9));
  ScriptValue json = call(classValue(BuiltinClass::JSON), "stringify", {p});
  EXPECT_EQ(text(json), "{\"x\":3,\"label\":\"L\",\"kind\":1,\"ro\":7,\"rw\":2.5}");
}

TEST_F(AmfClassesTest, MembersTheLocalClassLacksAreSkipped) {
  alias("pt", pointClass());
  // Traits "pt" with sealed x and nope; nope cannot be set on Point.
  Bytes b = {0x0A, 0x23, 0x05, 'p', 't', 0x03, 'x', 0x09, 'n', 'o', 'p', 'e', 0x04, 0x05, 0x04, 0x06};
  ScriptValue back = decode(b);
  ASSERT_TRUE(isObjectValue(back));
  EXPECT_EQ(number(get(back, "x")), 5);
  // An externalizable header for a class that is not externalizable.
  EXPECT_EQ(decodeError({0x0A, 0x07, 0x05, 'p', 't'}).id, 2173);
}

// A found stream: a "pt" object whose int member x holds a Vector.<Object>
// that holds itself. Converting the vector to int joins it into itself; the
// join ends in the stack-overflow error, and the reader skips the member as
// one this side cannot take.
TEST_F(AmfClassesTest, AVectorHoldingItselfInAnIntMemberEndsInStackOverflow) {
  // Point "pt" {x: a Vector.<*> whose one element is the Vector itself}:
  // making it the int member joins the Vector, which joins it again. The
  // member is reported with Error 1023 and skipped, as any member this side
  // cannot take.
  alias("pt", pointClass());
  const Bytes b = {0x0A, 0x13, 0x05, 'p', 't', 0x03, 'x', 0x10, 0x03, 0x00, 0x01, 0x10, 0x02};
  int32_t overflows = core()->stackOverflows;
  struct Console : OutputStream {
    std::string text;
    void writeText(const char* t) override { text += t; }
    void writeBytes(const char* p, size_t n) override { text.append(p, n); }
  } console;
  core()->setConsoleOutput(&console);
  ScriptValue back = decode(b);
  core()->setConsoleOutput(nullptr);
  EXPECT_EQ(console.text, "Error: Error #1023\n");
  ASSERT_TRUE(isObjectValue(back));
  EXPECT_EQ(valueObject(back)->traits(), pointClass()->instanceTraits());
  EXPECT_EQ(number(get(back, "x")), 0);
  EXPECT_GT(core()->stackOverflows, overflows);
  // The stack limit is back where it was: a plain value reads after it.
  EXPECT_EQ(core()->realStackLimit(), VmCore::threadStackLimit());
  EXPECT_EQ(number(decode({0x04, 0x05})), 5);
}

TEST_F(AmfClassesTest, ExternalizableClasses) {
  ScriptValue e = make(extClass());
  set(e, "n", num(5));
  // No alias: refused before its traits are written.
  EXPECT_EQ(encodeError(e).id, 2004);
  alias("ext", extClass());
  Bytes b = encode(e);
  EXPECT_EQ(hex(b), "0A 07 07 65 78 74 00 00 00 05 00 03 65 78 74 ");
  ScriptValue back = decode(b);
  ASSERT_TRUE(isObjectValue(back));
  EXPECT_EQ(valueObject(back)->traits(), extClass()->instanceTraits());
  EXPECT_EQ(number(get(back, "n")), 5);
  EXPECT_EQ(text(get(back, "tag")), "ext");
}

TEST_F(AmfClassesTest, AKeptOutputIsUnboundAfterItsCall) {
  alias("keep", keeperClass());
  encode(make(keeperClass()));
  ScriptValue kept = abc_amftest::Keeper_::get_static_kept(keeperClass());
  ASSERT_TRUE(isObjectValue(kept));
  EXPECT_EQ(thrown([&] { call(kept, "writeInt", {num(1)}); }).id, 2007);
}

TEST_F(AmfClassesTest, DynamicPropertyWriter) {
  auto* oe = static_cast<ObjectEncodingClass*>(cls(BuiltinClass::ObjectEncoding));
  ScriptValue upper = make(upperClass());
  set(classValue(BuiltinClass::ObjectEncoding), "dynamicPropertyWriter", upper);
  EXPECT_EQ(objectToValue(oe->dynamicPropertyWriter()), upper);
  // The writer decides: its one property instead of the object's own.
  EXPECT_EQ(hex(encode(parse("{\"a\": 1}"))), "0A 0B 01 0B 65 78 74 72 61 04 2A 01 ");
  set(classValue(BuiltinClass::ObjectEncoding), "dynamicPropertyWriter", kNullObjectValue);
  EXPECT_EQ(oe->dynamicPropertyWriter(), nullptr);
  EXPECT_EQ(hex(encode(parse("{\"a\": 1}"))), "0A 0B 01 03 61 04 01 01 ");
}

// ---- under a collector that runs at every allocation ---------------------------------------

/// Every value the codecs hold only from C++ memory is put to the test: a
/// whole collection runs at each allocation while a graph is written and
/// read back (objects made by the reader, strings it decodes, the tables).
/// The library boots under full collections when its budget runs out (a
/// collection at each of its allocations is the array tests' to bear); the
/// codecs' work then runs one at every allocation.
class AmfGreedyTest : public AmfTest {
 protected:
  GCConfig gcConfig() const override {
    GCConfig c = GCConfig::defaults();
    c.mode = GCMode::NonIncremental;
    return c;
  }
  void SetUp() override {
    AmfTest::SetUp();
    gcSetGreedyForTesting(gc());
  }
};

TEST_F(AmfGreedyTest, RoundTripWhileCollecting) {
  const char* graph = "[#0={\"name\": \"first\"}, [1, 2.5, \"two\", #0#], {\"k\": [\"a\", \"b\", \"a\"]}, #0#, \"first\"]";
  uint64_t cycles = gc()->stats().cycles;
  Bytes b = encode(parse(graph));
  ScriptValue back = decode(b);
  EXPECT_GT(gc()->stats().cycles, cycles + 10) << "a collection at each allocation";
  EXPECT_EQ(hex(encode(back)), hex(b));
  EXPECT_EQ(get(back, "0"), get(back, "3"));
  EXPECT_EQ(text(get(get(back, "0"), "name")), "first");
}

TEST_F(AmfGreedyTest, AWeakDictionaryLosingKeysWhileWrittenReadsBack) {
  // The keys are held by a list of their own, let go just before the
  // write: the count sees them all, and the first allocation of the write
  // collects every key the write does not hold itself. The pairs written
  // must be as many as the count says.
  ScriptValue weak = construct(BuiltinClass::Dictionary, {kTrueValue});
  constexpr int kKeys = 24;
  auto held = std::make_unique<AmfValueList>(top());
  for (int i = 0; i < kKeys; ++i) {
    ScriptValue key = construct(BuiltinClass::Object);
    held->add(key);
    inScript([&] { valueObject(weak)->setByValue(key, intToValue(i)); });
  }
  int entries = 0;
  for (int32_t i = valueObject(weak)->nextNameIndex(0); i > 0; i = valueObject(weak)->nextNameIndex(i)) ++entries;
  ASSERT_EQ(entries, kKeys);
  Bytes b;
  inScript([&] {
    VectorSink sink(top());
    Amf3Writer writer(top(), &sink);
    held.reset();
    writer.writeValue(weak);
    b = sink.bytes;
  });
  ASSERT_GE(b.size(), 3u);
  ASSERT_EQ(b[0], 0x11);
  ASSERT_EQ(b[1], (kKeys << 1) | 1) << "every key counted";
  const Thrown t = decodeError(b);
  EXPECT_FALSE(t.thrown) << t.id << " " << t.message << " in " << hex(b);
  size_t consumed = 0;
  if (!t.thrown) decode(b, &consumed);
  EXPECT_EQ(consumed, b.size()) << hex(b);
}

}  // namespace
}  // namespace qz
