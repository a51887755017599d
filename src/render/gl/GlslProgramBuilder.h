#pragma once
// Collects the GLSL of one program (stage 0 vertex, stage 1 fragment),
// its attribute locations and sampler units, and links it into a program
// object the caller owns. Lives for one build.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/GlProgramObject.h"

namespace qz::gl {

/// What every program source writer offers (the GLSL builder and the
/// counter of native limits).
class ShaderProgramBuilder {
 public:
  virtual ~ShaderProgramBuilder() = default;
  virtual ShaderProgramBuilder* reset(void* /*argument*/) { return this; }
  /// Translation of a 3D program's byte code; 0 where none is offered.
  virtual int translateZekl(int /*stage*/, const uint8_t* /*bytes*/, size_t /*length*/, void* /*usage*/) { return 0; }
  virtual int countsOnly() const { return 0; }
  virtual void addNamedValue(int selector, int32_t value, const char* name) = 0;
  virtual void bindAttribute(int32_t location, const char* name) = 0;
  virtual int bindSampler(int32_t unit, const char* name, int selector) = 0;
  virtual int addDeclarations(int stage, const char* text) = 0;
  virtual int addBody(int stage, const char* text) = 0;
  virtual int secondQuery() const { return 0; }
  virtual std::unique_ptr<GlProgramObject> link() = 0;
  virtual void clear() = 0;
};

class GlslProgramBuilder : public ShaderProgramBuilder {
 public:
  /// Stage states: nothing, a verbatim body, hand-written text, translated.
  enum StageState : int32_t { kEmpty = 0, kVerbatim = 1, kWritten = 2, kTranslated = 3 };
  struct Binding {
    int32_t value;
    char name[64];
  };

  GlslProgramBuilder() = default;
  ShaderProgramBuilder* reset(void* argument) override;
  void addNamedValue(int selector, int32_t value, const char* name) override;
  void bindAttribute(int32_t location, const char* name) override;
  int bindSampler(int32_t unit, const char* name, int selector) override;
  int addDeclarations(int stage, const char* text) override;
  int addBody(int stage, const char* text) override;
  /// An `#extension` line: ahead of every declaration, as a compiler may
  /// take none after the first.
  int addExtension(int stage, const char* text);
  /// A stage whose whole text is `text`, not wrapped in a main function.
  int setVerbatim(int stage, const char* text);
  /// Null when a stage with source fails to compile or the link fails
  /// (the compiler's words are in `infoText`).
  std::unique_ptr<GlProgramObject> link() override;
  void clear() override;

  int32_t stageState(int stage) const { return stages_[stage & 1].state; }
  /// The source a stage links with ("" when none).
  std::string stageSource(int stage) const;
  const std::vector<Binding>& attributes() const { return attributes_; }
  const std::vector<Binding>& samplersA() const { return samplersA_; }
  const std::vector<Binding>& samplersB() const { return samplersB_; }
  const std::string& infoText() const { return infoText_; }

  // Set by the translation of 3D programs.
  bool constantsAsArray = false;
  bool multipleRenderTargets = false;
  bool normaliseWorkaround = false;

 protected:
  /// The translation marks its stages.
  void setTranslated(int stage) { stages_[stage & 1].state = kTranslated; }

 private:
  struct Stage {
    std::string extensions;
    std::string declarations;
    std::string body;
    int32_t state = kEmpty;
  };
  static Binding binding(int32_t value, const char* name);
  Stage stages_[2];
  std::vector<Binding> values_[2];
  std::vector<Binding> attributes_;
  std::vector<Binding> samplersA_;
  std::vector<Binding> samplersB_;
  std::string infoText_;
};

}  // namespace qz::gl
