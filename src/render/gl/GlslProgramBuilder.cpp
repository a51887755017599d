/*
 * Gathers shader text, attribute locations and sampler units, then turns them into a linked
 * program. The add methods fill two stages whose state decides how stageSource assembles them.
 * link compiles the result, assigns sampler units and, for translated stages, records uniform
 * locations in a fixed table. Attributes and samplers are used up by a link attempt, while stage
 * text stays until clear.
 */
#include "render/gl/GlslProgramBuilder.h"

#include <cstdio>
#include <cstring>

#ifdef QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

namespace qz::gl {

GlslProgramBuilder::Binding GlslProgramBuilder::binding(int32_t value, const char* name) {
  Binding b{};
  b.value = value;
  // At most 63 characters are copied into a zeroed array, so the name is always terminated; longer
  // names are cut and a null one stays empty.
  if (name) std::strncpy(b.name, name, sizeof b.name - 1);
  return b;
}

ShaderProgramBuilder* GlslProgramBuilder::reset(void*) {
  clear();
  return this;
}

// Empties the stages alone: named values, attributes, samplers and infoText_ survive.
void GlslProgramBuilder::clear() {
  for (Stage& s : stages_) {
    s.extensions.clear();
    s.declarations.clear();
    s.body.clear();
    s.state = kEmpty;
  }
}

void GlslProgramBuilder::addNamedValue(int selector, int32_t value, const char* name) {
  if (selector == 0 || selector == 1) values_[selector].push_back(binding(value, name));
}

void GlslProgramBuilder::bindAttribute(int32_t location, const char* name) {
  attributes_.push_back(binding(location, name));
}

int GlslProgramBuilder::bindSampler(int32_t unit, const char* name, int selector) {
  if (selector == 1) samplersA_.push_back(binding(unit, name));
  else if (selector == 0) samplersB_.push_back(binding(unit, name));
  return 1;
}

int GlslProgramBuilder::addDeclarations(int stage, const char* text) {
  Stage& s = stages_[stage & 1];
  // Only an empty stage changes state. On a verbatim stage the declarations are stored but
  // stageSource leaves them out.
  if (s.state == kEmpty) s.state = kWritten;
  if (text) s.declarations += text;
  return 1;
}

int GlslProgramBuilder::addExtension(int stage, const char* text) {
  Stage& s = stages_[stage & 1];
  if (s.state == kEmpty) s.state = kWritten;
  // The search is for a substring, so repeating an extension line adds nothing.
  if (text && s.extensions.find(text) == std::string::npos) s.extensions += text;
  return 1;
}

int GlslProgramBuilder::addBody(int stage, const char* text) {
  Stage& s = stages_[stage & 1];
  if (s.state == kEmpty) s.state = kWritten;
  if (text) s.body += text;
  return 1;
}

int GlslProgramBuilder::setVerbatim(int stage, const char* text) {
  Stage& s = stages_[stage & 1];
  s.extensions.clear();
  s.declarations.clear();
  s.body = text ? text : "";
  s.state = kVerbatim;
  return 1;
}

std::string GlslProgramBuilder::stageSource(int stage) const {
  const Stage& s = stages_[stage & 1];
  switch (s.state) {
    case kVerbatim:
      return s.body;
    case kWritten:
    case kTranslated:
      return s.extensions + s.declarations + "void main() {\n" + s.body + "}";
    default:
      return "";
  }
}

std::unique_ptr<GlProgramObject> GlslProgramBuilder::link() {
  auto program = std::make_unique<GlProgramObject>();
  bool translated = false;
  for (int stage = 0; stage < 2; ++stage) {
    if (stages_[stage].state == kTranslated) {
      program->setLocationCache(false);
      translated = true;
    }
    program->setSource(stage, stageSource(stage));
  }
  // With no source at all, the caller gets an unlinked program rather than null, and the bindings
  // are kept.
  if (!program->hasSource(0) && !program->hasSource(1)) return program;
  std::vector<std::pair<int32_t, std::string>> attributes;
  for (const Binding& a : attributes_) attributes.emplace_back(a.value, a.name);
  bool linked = program->link(attributes);
  attributes_.clear();
  if (!linked) {
    infoText_ += program->log();
    samplersA_.clear();
    samplersB_.clear();
    return nullptr;
  }
#ifdef QZ_HAVE_GLES2
  // glUniform1i acts on the program in use, so this must come before the sampler units are set.
  program->use();
  for (const auto* list : {&samplersA_, &samplersB_})
    for (const Binding& b : *list) glUniform1i(glGetUniformLocation(program->program(), b.name), b.value);
  if (translated) {
    std::vector<int32_t>& r = program->registerLocations();
    // Slots 2 to 201 hold fc0 to fc199 and 203 to 452 the 250 vertex entries, so fc3 is at 5 and
    // vc3 at 206. Slots 1 and 202 keep the highest index found, or -1 if none was.
    r.assign(454, -1);
    GLuint p = program->program();
    r[0] = glGetUniformLocation(p, "vcarrr");
    char name[32];
    for (int i = 0; i < 200; ++i) {
      std::snprintf(name, sizeof name, "fc%d", i);
      r[size_t(2 + i)] = glGetUniformLocation(p, name);
      if (r[size_t(2 + i)] != -1) r[1] = i;
    }
    for (int i = 0; i < 250; ++i) {
      if (r[0] != -1) std::snprintf(name, sizeof name, "vcarrr[%d]", i);
      else std::snprintf(name, sizeof name, "vc%d", i);
      r[size_t(203 + i)] = glGetUniformLocation(p, name);
      if (r[size_t(203 + i)] != -1) r[202] = i;
    }
    r[453] = glGetUniformLocation(p, "yflip");
  }
#else
  (void)translated;
#endif
  samplersA_.clear();
  samplersB_.clear();
  return program;
}

}  // namespace qz::gl
