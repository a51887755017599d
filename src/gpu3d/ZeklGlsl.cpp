/*
 * Turns one stage's token program into GLSL ES text: it lowers the program through the rewriter,
 * writes declarations from the summary of the result, and prints instructions from a format table.
 * Declaring settles builder flags such as constantArray, which the statement printer reads through
 * its reference, so declarations must come first. Registers become variables named by type and
 * number, and statements rely on declarations made from the same summary. An epilogue then
 * converts the vertex position, or closes the fragment stage's kills and writes its held-back
 * colour.
 */
#include "gpu3d/ZeklGlsl.h"

#include <cstdarg>
#include <cstdio>

#include "gpu3d/ZeklRewriter.h"

namespace qz::gpu3d {
namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

/// Fills %s placeholders in order.
std::string fill(const char* fmt, std::initializer_list<std::string> args) {
  std::string out;
  auto it = args.begin();
  for (const char* p = fmt; *p != 0; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A placeholder without an argument becomes empty text and surplus arguments are dropped, so
      // rows with one source and with two can share an argument list.
      if (it != args.end()) out += *it++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

constexpr char kLetters[4] = {'x', 'y', 'z', 'w'};

// registerName picks a row with n & 3 and prints it as a vec4 literal. The rewriter counts on row
// 0: it takes 0.0 from x and 1.0 from y to negate, saturate and fill missing components.
const float kInline[4][4] = {
    {0.0f, 1.0f, 0.0f, 0.0f},
    {float(-1.0 / 645120.0), float(-1.0 / 46080.0), float(1.0 / 384.0), float(1.0 / 3840.0)},
    {float(-1.0 / 48.0), -0.125f, 1.0f, 0.5f},
    {float(1.0 / (2.0 * 3.14159265358979323846)), 0.5f, float(2.0 * 3.14159265358979323846),
     float(-3.14159265358979323846)},
};

// D assigns to the destination; S1 and S2 print the sources; S cuts a source down to one
// component; T makes the second source a sampler name; F prints the whole swizzle whatever the
// destination mask is, because the format fixes the width itself, as in vec3(%s).
enum RowFlag : uint8_t { D = 1, S1 = 2, S2 = 4, S = 8, T = 16, F = 32 };

struct Row {
  uint8_t flags;
  const char* es100;
  const char* es300;  ///< Null: the same as ES 1.00.
};

// Indexed by opcode; an empty format is no row.
const Row kRows[48] = {
    {D | S1, "%s(%s)", nullptr},
    {D | S1 | S2, "%s(%s + %s)", nullptr},
    {D | S1 | S2, "%s(%s - %s)", nullptr},
    {D | S1 | S2, "%s(%s * %s)", nullptr},
    {D | S1 | S2, "%s(%s / %s)", nullptr},
    {D | S1, "%s(1.0)/%s", nullptr},
    {D | S1 | S2, "%s(min(%s,%s))", nullptr},
    {D | S1 | S2, "%s(max(%s,%s))", nullptr},
    {D | S1, "%s(fract(%s))", nullptr},
    {D | S1, "%s(sqrt(abs(%s)))", nullptr},
    {D | S1, "%s(inversesqrt(abs(%s)))", nullptr},
    {D | S1 | S2, "%s(pow(abs(%s),%s))", nullptr},
    {D | S1, "%s(log2(abs(%s)))", nullptr},
    {D | S1, "%s(exp2(%s))", nullptr},
    {D | S1, "%s(normalize(%s))", nullptr},
    {D | S1, "%s(sin(%s))", nullptr},
    {D | S1, "%s(cos(%s))", nullptr},
    {D | S1 | S2 | F, "%s(cross(vec3(%s),vec3(%s)))", nullptr},
    {D | S1 | S2 | F, "%s(dot(vec3(%s),vec3(%s)))", nullptr},
    {D | S1 | S2 | F, "%s(dot(vec4(%s),vec4(%s)))", nullptr},
    {D | S1, "%s(abs(%s))", nullptr},
    {D | S1, "%s(%s * -1.0)", nullptr},
    {D | S1, "%s(clamp(%s,0.0,1.0))", nullptr},
    {0, "", nullptr},
    {0, "", nullptr},
    {0, "", nullptr},
    {D | S1, "%s(dFdx(%s))", nullptr},
    {D | S1, "%s(-yflip*dFdy(%s))", nullptr},
    {S1 | S2 | S, "if (float(%s)==float(%s)) {", nullptr},
    {S1 | S2 | S, "if (float(%s)!=float(%s)) {", nullptr},
    {S1 | S2 | S, "if (float(%s)>=float(%s)) {", nullptr},
    {S1 | S2 | S, "if (float(%s)<float(%s)) {", nullptr},
    {0xFF, "} else {", nullptr},
    {0xFF, "}", nullptr},
    {0, "", nullptr},
    {0, "", nullptr},
    {0, "", nullptr},
    {0, "", nullptr},
    {D | S1 | S2 | T | F, "%s(texture2DLod(%s,vec2(%s)%s)", "%s(textureLod(%s,vec2(%s)%s)"},
    {S1 | S, "if(float(%s)>=0.0) {\n", nullptr},
    {D | S1 | S2 | T | F, "%s(texture2D(%s,vec2(%s)%s)", "%s(texture(%s,vec2(%s)%s)"},
    {D | S1 | S2, "%s(greaterThanEqual(%s,%s))", nullptr},
    {D | S1 | S2, "%s(lessThan(%s,%s))", nullptr},
    {D | S1, "%s(sign(%s))", nullptr},
    {D | S1 | S2, "%s(equal(%s,%s))", nullptr},
    {D | S1 | S2, "%s(notEqual(%s,%s))", nullptr},
    {D | S1 | S2 | T | F, "%s(texture2DLod(%s,vec2(%s)%s)", "%s(textureLod(%s,vec2(%s)%s)"},
    {0, "", nullptr},
};

int bitCount(uint8_t m) { return (m & 1) + ((m >> 1) & 1) + ((m >> 2) & 1) + ((m >> 3) & 1); }

std::string maskLetters(uint8_t mask) {
  if ((mask & 0xF) == 0xF) return std::string();
  std::string s = ".";
  for (int c = 0; c < 4; ++c) {
    if (mask & (1u << c)) s += kLetters[c];
  }
  return s;
}

// Bits 40 to 55 of a sampler operand. The low four hold the format and the next two the dimension
// (1 is a cube); 0x800 is bit 51, which the rewriter sets on texture reads it has already handled.
uint16_t samplerFlags(uint64_t s) { return uint16_t(s >> 40); }
bool present(uint64_t s) { return zeklSrcType(s) == kZeklSampler; }
uint32_t dimension(uint64_t s) { return (samplerFlags(s) >> 4) & 3; }
bool companion(uint64_t s) { return (samplerFlags(s) & 0xB) == 2 && (samplerFlags(s) & 0x800) != 0; }

class Translator {
 public:
  Translator(ZeklGlslBuilder& b, int stage, uint32_t version, int api, bool killWorkaround)
      : b_(b), fragment_(stage == kZeklFragment), version_(version), api_(api), kill_(killWorkaround) {}

  // Constants follow b_.constantArray, so that flag must be final before statements are printed:
  // constant 5 becomes vcarrr[5], or else fc5 or vc5 by stage.
  std::string registerName(uint8_t type, uint32_t n, bool asFragment) const {
    switch (type) {
      case kZeklAttribute: return format("a%u", n);
      case kZeklConstant:
        return b_.constantArray ? format("vcarrr[%u]", n) : format("%cc%u", asFragment ? 'f' : 'v', n);
      case kZeklTemporary: return format("t%u", n);
      case kZeklVarying: return format("v%u", n);
      case kZeklSampler: return format("s%u", n);
      case kZeklInstanceId: return "vec4(gl_InstanceID)";
      case kZeklInternalConstant: {
        const float* r = kInline[n & 3];
        return format("vec4(%f,%f,%f,%f)", r[0], r[1], r[2], r[3]);
      }
      case kZeklScratch: return format("intt%u", n);
      case kZeklInternal19: return format("inltmp%u", n);
      default: return std::string();
    }
  }

  std::string source(uint64_t s, uint8_t rowFlags, uint8_t destMask, bool asFragment) const {
    std::string name;
    // An indirect operand reads the constant array, and its number names the index register: index
    // t2.x with offset 4 prints vcarrr[int(t2.x)+4]. Samplers are left out because their bits from
    // 40 up hold format flags, not an index type.
    if (zeklSrcIndirect(s) && zeklSrcType(s) != kZeklSampler) {
      const std::string index = registerName(zeklSrcIndexType(s), zeklSrcNumber(s), asFragment) + "." +
                                kLetters[zeklSrcIndexSelect(s) & 3];
      name = format("vcarrr[int(%s)+%u]", index.c_str(), unsigned(zeklSrcOffset(s)));
    } else {
      name = registerName(zeklSrcType(s), zeklSrcNumber(s), asFragment);
    }
    const uint8_t swizzle = zeklSrcSwizzle(s);
    if (rowFlags & S) return name + "." + kLetters[swizzle & 3];
    if ((rowFlags & F) || (destMask & 0xF) == 0xF) {
      if (swizzle == 0xE4) return name;
      std::string out = name + ".";
      for (int c = 0; c < 4; ++c) out += kLetters[(swizzle >> (2 * c)) & 3];
      return out;
    }
    // One letter is printed for each component the mask writes, so both sides of the assignment
    // have equal width: swizzle 0x1B with mask 0x3 gives ".wz".
    std::string out = name + ".";
    for (int c = 0; c < 4; ++c) {
      if (destMask & (1u << c)) out += kLetters[(swizzle >> (2 * c)) & 3];
    }
    return out;
  }

  std::string destination(uint32_t d) const {
    const uint32_t n = zeklDstNumber(d);
    switch (zeklDstType(d)) {
      case kZeklTemporary: return format("t%u", n) + maskLetters(zeklDstMask(d));
      case kZeklVarying: return format("v%u", n) + maskLetters(zeklDstMask(d));
      case kZeklScratch: return format("intt%u", n) + maskLetters(zeklDstMask(d));
      case kZeklDepthOutput: return "tmp_FragDepth";
      case kZeklOutput: {
        std::string name;
        // The kill workaround holds the first output back until its deferred discard; the others go out as
        // they are written.
        if (!fragment_) name = "outpos";
        else if (kill_ && n == 0) name = "outColor";
        else name = outputName(n);
        return name + maskLetters(zeklDstMask(d));
      }
      default: return std::string();
    }
  }

  /// The fragment stage's output `n` as GLSL names it.
  std::string outputName(uint32_t n) const {
    if (b_.severalTargets) return format(api_ == 3 ? "FragData[%u]" : "gl_FragData[%u]", n);
    return api_ == 3 && version_ >= 2 ? "FragColor" : "gl_FragColor";
  }

  /// One instruction's line (empty when the opcode has no row).
  std::string statement(uint32_t index, uint32_t op, uint32_t dst, uint64_t src1, uint64_t src2) const {
    if (op >= 48) return std::string();
    const Row& row = kRows[op];
    const bool es3 = api_ == 3 && version_ >= 2;
    const char* fmt = es3 && row.es300 != nullptr ? row.es300 : row.es100;
    if (fmt[0] == 0) return std::string();
    const uint8_t flags = row.flags == 0xFF ? 0 : row.flags;
    const uint8_t mask = zeklDstMask(dst) & 0xF;
    const bool depth = zeklDstType(dst) == kZeklDepthOutput;
    std::string suffix;
    // Variants.
    if (op == kZekl_nrm_14 && b_.normaliseWorkaround) fmt = "%s(normalize((ht.xyz=%s)))";
    const bool cube = (flags & T) && dimension(src2) == 1;
    if (op == kZekl_ted_38 || op == kZekl_tld_46) {
      const bool vertexName = op == kZekl_tld_46;
      // The level is the coordinate's fourth selected component. The suffix closes the texture
      // call, so that mask letters can follow before the format's last parenthesis closes the
      // constructor: vec2(texture2DLod(s0,vec2(t0),float(t0.w)).xy).
      const std::string w =
          registerName(zeklSrcType(src1), zeklSrcNumber(src1), !vertexName) + "." + kLetters[(zeklSrcSwizzle(src1) >> 6) & 3];
      suffix = ",float(" + w + "))" + maskLetters(mask);
      if (cube) {
        fmt = op == kZekl_tld_46 || (version_ >= 2 && api_ == 3) ? "%s(textureLod(%s,vec3(%s)%s)"
                                                                  : "%s(textureCubeLod(%s,vec3(%s)%s)";
      }
    } else if (op == kZekl_tex_40) {
      // The bias is a signed byte in eighths: 0x04 is 0.5 and 0xF8 is -1.0. At zero the argument
      // is left out, but the suffix must still close the call.
      const int8_t bias = int8_t(uint8_t(src2 >> 16));
      if (bias != 0) suffix = format(",float(%f)", double(bias) / 8.0);
      suffix += ")" + maskLetters(mask);
      if (cube) fmt = version_ < 2 || api_ != 3 ? "%s(textureCube(%s,vec3(%s)%s)" : "%s(texture(%s,vec3(%s)%s)";
    } else if (op == kZekl_kil_39 && version_ >= 2) {
      fmt = kill_ ? "if(float(%s)<0.0) dodiscard=true;\n" : "if(float(%s)<0.0) discard;\n";
    } else if ((op == kZekl_sge_41 || op == kZekl_slt_42 || op == kZekl_seq_44 || op == kZekl_sne_45) &&
               bitCount(mask) == 1) {
      // GLSL's greaterThanEqual and its relatives take vectors only, so a one-component result
      // needs the plain operator, as in float(t0.x>=t1.x).
      fmt = op == kZekl_sge_41 ? "%s(%s>=%s)" : op == kZekl_slt_42 ? "%s(%s<%s)" : op == kZekl_seq_44 ? "%s(%s==%s)"
                                                                                                 : "%s(%s!=%s)";
    }
    static const char* const kTypes[5] = {"float", "float", "vec2", "vec3", "vec4"};
    const std::string type = depth ? "float" : kTypes[bitCount(mask)];
    std::string line;
    // An inline temporary becomes a macro named after the index of the instruction that defines
    // it, so readers must use that index as the register number. It ends without a semicolon
    // because it is expanded inside other expressions.
    const bool inlineTemp = (flags & D) && zeklDstType(dst) == kZeklInternal19;
    if (inlineTemp) line = format("#define inltmp%u ", index);
    else if (flags & D) line = destination(dst) + "=";
    const std::string a = (flags & S1) ? source(src1, flags, mask, fragment_) : std::string();
    std::string bText;
    if (flags & T) {
      const uint32_t n = zeklSrcNumber(src2);
      // For a flagged format 2 sampler the mask picks the texture: a full-mask read takes the
      // companion w, any other the main texture s. Changing the mask of such a read therefore
      // changes which texture is sampled.
      bText = companion(src2) && mask == 0xF ? format("w%u", n) : format("s%u", n);
    } else if (flags & S2) {
      bText = source(src2, flags, mask, fragment_);
    }
    if (flags & T) line += fill(fmt, {type, bText, a, suffix});
    else if (flags & D) line += fill(fmt, {type, a, bText});
    else line += fill(fmt, {a, bText});
    // Block rows get the semicolon too, as in "} else {;", where GLSL takes it as an empty
    // statement.
    line += inlineTemp ? "\n" : ";\n";
    if (depth && (flags & D)) {
      line += api_ == 2 ? "gl_FragDepthEXT = clamp(tmp_FragDepth,0.0,1.0);\n"
                        : "gl_FragDepth = clamp(tmp_FragDepth,0.0,1.0);\n";
    }
    return line;
  }

 private:
  ZeklGlslBuilder& b_;
  bool fragment_;
  uint32_t version_;
  int api_;
  bool kill_;
};

}  // namespace

int translateZeklForDevice(ZeklGlslBuilder& b, int stage, const uint8_t* program, size_t length,
                           ZeklProgramSummary& usage, const ZeklGlslDevice& device, bool loweringOption,
                           int apiLevel) {
  if (program == nullptr || length < kZeklHeaderSize || (stage != kZeklVertex && stage != kZeklFragment)) return 0;
  const bool fragment = stage == kZeklFragment;
  const uint32_t version = zeklU32(program + 1);
  ZeklGlslBuilder::Stage& out = b.stages[stage];

  // Device flags.
  if (device.normaliseWorkaround.has_value()) b.normaliseWorkaround = fragment && *device.normaliseWorkaround;
  b.severalTargets = version >= 2 && (usage.outputs[1] | usage.outputs[2] | usage.outputs[3]) != 0;
  const char* p = !fragment || device.highPrecisionFragments ? "highp " : "mediump ";
  out.state = 3;

  // Lowering.
  uint64_t options = fragment ? 0x9 : 0x20009;
  if (loweringOption) options |= 0x40000000;
  std::vector<uint8_t> lowered;
  if (!rewriteZeklProgram(program, length, options, lowered, usage)) return 0;
  const uint8_t* tokens = program;
  size_t size = length;
  // An empty result means the rewriter changed nothing, so the input stays in use. Otherwise the
  // summary must be rebuilt, because lowering can add scratch registers and sampler flags that the
  // declarations below depend on.
  if (!lowered.empty()) {
    summarizeZeklProgram(lowered.data(), lowered.size(), usage);
    tokens = lowered.data();
    size = lowered.size();
  }
  b.severalTargets = version >= 2 && (usage.outputs[1] | usage.outputs[2] | usage.outputs[3]) != 0;
  const bool es3 = apiLevel == 3 && version >= 2;
  const bool kill = device.killWorkaround && usage.killCount > 0;

  // Declarations.
  std::string& d = out.declarations;
  if (es3) d += "#version 300 es\n";
  const size_t declarationsStart = d.size();
  // The vertex epilogue always uses yflip, the fragment stage only for derivatives. Both say highp
  // because GLSL ES wants a uniform shared by two stages to have the same precision in each.
  if (!fragment || usage.usesDerivatives) d += "uniform highp float yflip;\n";
  if (fragment && es3) {
    if (b.severalTargets) {
      // The array reaches up to the highest output in use, gaps included: outputs 0 and 2 give
      // FragData[3].
      int highest = 0;
      for (int i = 1; i < 4; ++i) {
        if (usage.outputs[i] != 0) highest = i;
      }
      d += format("out %svec4 FragData[%d];\n", p, highest + 1);
    } else {
      d += format("out %svec4 FragColor;\n", p);
    }
  }
  // An index known only at run time needs a real array, so no separate constants are declared
  // here. The flag then makes registerName print direct constant reads as array elements too.
  if (!fragment && usage.usesIndirect) {
    d += format("uniform %svec4 vcarrr[%d];\n", p, 250);
    b.constantArray = true;
  } else {
    const int limit = fragment ? 200 : 250;
    for (int k = 0; k < limit; ++k) {
      if (usage.constants[k] != 0) d += format("uniform highp vec4 %cc%d;\n", fragment ? 'f' : 'v', k);
    }
    b.constantArray = false;
  }
  for (int k = 0; k < 4; ++k) {
    if (usage.scratch[k] != 0) d += format("%svec4 intt%d;\n", p, k);
  }
  for (int k = 0; k < 26; ++k) {
    if (usage.temporaries[k] != 0) d += format("%svec4 t%d;\n", p, k);
  }
  if (b.normaliseWorkaround) d += "highp vec4 ht;\n";
  for (int k = 0; k < 10; ++k) {
    if (usage.varyings[k] == 0) continue;
    if (es3) d += format(fragment ? "in %svec4 v%d;\n" : "out %svec4 v%d;\n", p, k);
    else d += format("varying highp vec4 v%d;\n", k);
  }
  // The binding list numbers only the attributes in use: a0 and a3 are listed with 0 and 1.
  int location = 0;
  for (int k = 0; k < 16; ++k) {
    if (usage.attributes[k] == 0) continue;
    if (es3) d += format("layout(location=%d) in %svec4 a%d;\n", k, p, k);
    else d += format("attribute %svec4 a%d;\n", p, k);
    b.attributes.push_back({location++, format("a%d", k)});
  }
  static const char* const kDims[4] = {"2D", "Cube", "3D", ""};
  auto declareSamplers = [&](const uint64_t* entries, int count, std::vector<ZeklGlslBinding>& list) {
    // The unit follows the sampler number, unused samplers included, and moves up by one more
    // after each companion texture. With samplers 0 and 1 and a companion on 0, s0 gets unit 0, w0
    // unit 1 and s1 unit 2.
    int unit = 0;
    for (int k = 0; k < count; ++k, ++unit) {
      if (!present(entries[k])) continue;
      const char* dim = kDims[dimension(entries[k])];
      d += format("uniform sampler%s s%d;\n", dim, k);
      list.push_back({unit, format("s%d", k)});
      if (companion(entries[k])) {
        d += format("uniform sampler%s w%d;\n", dim, k);
        list.push_back({unit + 1, format("w%d", k)});
        ++unit;
      }
    }
  };
  declareSamplers(usage.fragmentSamplers, 16, b.samplers);
  declareSamplers(usage.vertexSamplers, 4, b.vertexSamplers);
  if (!fragment) d += format("%svec4 outpos;\n", p);
  // NOTE: GLSL ES accepts extension directives only before any declaration, so they go to the top of the
  // stage's text (after a #version line), in their order.
  std::string extensions;
  if (usage.depthOutput != 0) {
    if (apiLevel == 2) extensions += "#extension GL_EXT_frag_depth : enable \n";
    d += "highp float tmp_FragDepth;\n";
  }
  if (apiLevel == 2 && usage.usesDerivatives) extensions += "#extension GL_OES_standard_derivatives : enable \n";
  if (apiLevel == 2 && b.severalTargets) extensions += "#extension GL_EXT_draw_buffers : enable \n";
  d.insert(declarationsStart, extensions);
  if (kill) {
    // White is a starting value, so the epilogue can read outColor even if no statement wrote it.
    d += format("%svec4 outColor = vec4(1.0, 1.0, 1.0, 1.0);\n", p);
    d += "bool dodiscard=false;\n";
    d += format("%sfloat dummy;\n", p);
  }

  // Statements.
  Translator t(b, stage, version, apiLevel, kill);
  if (size >= 31) {
    const size_t count = (size - kZeklHeaderSize) / kZeklTokenSize;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* tk = tokens + kZeklHeaderSize + i * kZeklTokenSize;
      out.body += t.statement(uint32_t(i), zeklU32(tk), zeklU32(tk + 4), zeklU64(tk + 8), zeklU64(tk + 16));
    }
  }

  // Epilogue.
  if (!fragment) {
    // yflip scales y, and depth goes from the range 0..w to GL's -w..w: with w = 1, z = 0 becomes
    // -1 and 0.25 becomes -0.5.
    out.body += "gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n";
  } else {
    // A version-1 kill opens a block around the rest of the program; later versions discard at once, or with
    // the workaround raise the flag and go on.
    if (version == 1) {
      // Each version 1 kill line has left a block open, so killCount must equal the number of such
      // lines in the body; two kills need two closings.
      for (uint32_t k = 0; k < usage.killCount; ++k) {
        out.body += kill ? "} else { dodiscard=true;}\n" : "} else { discard;}\n";
      }
    }
    // The deferred discard, then the held-back colour goes to the stage's first output.
    if (kill) {
      // Both formulas work out r / 100 + b, so their difference is about zero and dodiscard
      // decides. With r = 0.5 and b = 0.25, dummy is 0.255 and (0.5 + 25) / 100 is 0.255 too.
      out.body += "dummy = outColor.r / 100.0 + outColor.b;\n";
      out.body += "if (dodiscard && ((outColor.r + outColor.b * 100.0) / 100.0 - dummy) < 0.1) { discard; }\n";
      out.body += t.outputName(0) + "=outColor;\n";
    }
  }
  return 1;
}

int translateZekl(ZeklGlslBuilder& builder, int stage, const uint8_t* program, size_t length,
                  ZeklProgramSummary& usage) {
  return translateZeklForDevice(builder, stage, program, length, usage, ZeklGlslDevice(), false, 2);
}

}  // namespace qz::gpu3d
