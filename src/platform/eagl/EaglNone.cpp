// The GL context stand-in where the system has no EGL: no context is ever
// made, so the host runs with engine type 1.
#include "platform/eagl/EaglContext.h"

namespace qz::eagl {

std::unique_ptr<Context> Context::create(int, const Context*) { return nullptr; }
Context::~Context() = default;
bool Context::makeCurrent() { return false; }
Context* Context::current() { return nullptr; }
void Context::clearCurrent() {}
std::string Context::describeCurrent() { return ""; }
RenderTarget createRenderTarget(int32_t, int32_t) { return RenderTarget{}; }
void deleteRenderTarget(RenderTarget& target) { target = RenderTarget{}; }
bool renderbufferStorageFromDrawable(Layer*) { return false; }
bool presentRenderbuffer(Layer*) { return false; }
void* procAddress(const char*) { return nullptr; }
uint32_t readPixel(int32_t, int32_t) { return 0; }
void clearColour(float, float, float, float) {}

}  // namespace qz::eagl
