/*
 * Translates one stage into a temporary text builder, then hands its declarations, body and
 * bindings to the inherited program builder. Three flags are copied in before translation and back
 * out afterwards, so the next stage starts from what this one settled.
 */
#include "gpu3d/ZeklGlProgramBuilder.h"

namespace qz::gpu3d {

int ZeklGlProgramBuilder::translateZekl(int stage, const uint8_t* bytes, size_t length, void* usage) {
  if (usage == nullptr || (stage != kZeklVertex && stage != kZeklFragment)) return 0;
  ZeklGlslBuilder text;
  text.constantArray = constantsAsArray;
  text.severalTargets = multipleRenderTargets;
  text.normaliseWorkaround = normaliseWorkaround;
  const int result = translateZeklForDevice(text, stage, bytes, length, *static_cast<ZeklProgramSummary*>(usage),
                                            device, loweringOption, apiLevel);
  // A failed lowering leaves both texts and the binding lists empty, so the calls below then add
  // no code.
  addDeclarations(stage, text.stages[stage].declarations.c_str());
  addBody(stage, text.stages[stage].body.c_str());
  for (const ZeklGlslBinding& a : text.attributes) bindAttribute(a.index, a.name.c_str());
  for (const ZeklGlslBinding& s : text.samplers) bindSampler(s.index, s.name.c_str(), 1);
  for (const ZeklGlslBinding& s : text.vertexSamplers) bindSampler(s.index, s.name.c_str(), 0);
  constantsAsArray = text.constantArray;
  multipleRenderTargets = text.severalTargets;
  normaliseWorkaround = text.normaliseWorkaround;
  setTranslated(stage);
  return result;
}

}  // namespace qz::gpu3d
