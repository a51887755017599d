#pragma once
// Shared by the renderer tests: a player's stage view on the headless
// drawable (one GL ES context and its layer), so that a display context
// gets a real platform object, and a renderer over it.

#include <memory>

#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl::rtest {

class RendererStage : public GlDisplayOwner, public EaglHost {
 public:
  RendererStage(int api, int32_t width, int32_t height) : layer(width, height) {
    context = eagl::Context::create(api, nullptr);
    if (context && !context->makeCurrent()) context.reset();
  }
  ~RendererStage() override { eagl::Context::clearCurrent(); }
  std::unique_ptr<GLPlatform> createPlatformGl() override { return std::make_unique<EAGLPlatform>(this); }
  bool fillDisplayConfiguration(DisplayConfiguration& out) override {
    out.view = &layer;
    out.pixelWidth = layer.width();
    out.pixelHeight = layer.height();
    out.enabled = 1;
    out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
    return true;
  }
  eagl::Context* glContext() override { return context.get(); }
  eagl::Layer* stageLayer() override { return &layer; }

  eagl::Layer layer;
  std::unique_ptr<eagl::Context> context;
};

}  // namespace qz::gl::rtest
