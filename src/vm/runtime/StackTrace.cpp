#include "vm/runtime/StackTrace.h"

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/core/CallFrame.h"

namespace qz {

// ---------------------------------------------------------------------------
// Nodes

void StackTraceNode::reset() {
  reserved_ = 0;
  core_ = nullptr;
  env_ = nullptr;
  method_ = nullptr;
  previous_ = nullptr;
  name_ = nullptr;
  codePosition_ = nullptr;
  sourceFile_ = nullptr;
  frameValues_ = nullptr;
  frameTypes_ = nullptr;
  line_ = 0;
  depth_ = 0;
}

void StackTraceNode::link(VmCore* core) {
  core_ = core;
  previous_ = core->currentStackNode();
  core->setCurrentStackNode(this);
  depth_ = previous_ ? previous_->depth_ + 1 : 1;
}

void StackTraceNode::enterMethod(VmCore* core, MethodEnv* env, MethodInfo* method, ScriptValue* frameValues,
                                 Traits** frameTypes, intptr_t* codePosition) {
  // FIXME: the sampler takes its pending samples here once it exists.
  env_ = env;
  method_ = method;
  name_ = nullptr;
  codePosition_ = codePosition;
  frameValues_ = frameValues;
  frameTypes_ = frameTypes;
  sourceFile_ = nullptr;
  line_ = 0;
  link(core);
}

void StackTraceNode::enterName(VmCore* core, String* name) {
  reset();
  if (!name) return;
  name_ = name;
  link(core);
}

bool StackTraceNode::exit() {
  if (!core_) return false;
  core_->setCurrentStackNode(previous_);
  previous_ = nullptr;
  core_ = nullptr;
  return true;
}

void StackTraceNode::initDetached(StackTraceNode* node, MethodInfo* method) {
  node->reset();
  node->method_ = method;
}

// ---------------------------------------------------------------------------
// Traces

StackTrace* StackTrace::create(GC* gc, int32_t depth) {
  if (depth < 0) depth = 0;
  size_t extra = depth > 1 ? sizeof(Element) * static_cast<size_t>(depth - 1) : 0;
  auto* trace = new (gc, HoldsPointers, extra) StackTrace();
  trace->depth_ = depth;
  return trace;
}

StackTrace::~StackTrace() {
  for (int32_t i = 0; i < depth_; ++i) {
    clearCountedPointer(&elements_[i].name);
    clearCountedPointer(&elements_[i].sourceFile);
  }
  clearCountedPointer(&text_);
}

std::string StackTrace::displayFileName(const std::string& file) {
  char separator = file.find('\\') != std::string::npos ? '\\' : '/';
  std::string out;
  out.reserve(file.size());
  for (char c : file) {
    if (c == ';') {
      if (!out.empty() && (out.back() == separator || out.back() == ';')) continue;
      // A ';' right after a separator or another ';' is dropped.
      out.push_back(separator);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string StackTrace::formatUtf8(const MethodPrinter& printer, std::string (*fileText)(const String*)) const {
  std::string text;
  int32_t n = depth_ < kMaxFormattedElements ? depth_ : kMaxFormattedElements;
  for (int32_t i = 0; i < n; ++i) {
    const Element& e = elements_[i];
    if (!e.hasMethod()) continue;
    if (i > 0) text += "\n";
    text += "\tat ";
    text += printer.methodText(e.method, printer.data);
    if (e.sourceFile) {
      text += "[";
      text += displayFileName(fileText(e.sourceFile));
      text += ":";
      text += std::to_string(e.line);
      text += "]";
    }
    if (printer.sourceName) {
      std::string source = printer.sourceName(e.method, printer.data);
      if (!source.empty()) text += " <" + source + ">";
    }
  }
  return text;
}

String* StackTrace::format(VmCore* core) {
  // 1. Built once.
  if (text_) return text_;
  // 2. The lines, through the methods' display names.
  const MethodFrameServices& services = methodFrameServices();
  MethodPrinter printer{
      [](const MethodInfo* m, void* data) {
        auto name = static_cast<const MethodFrameServices*>(data)->methodName;
        return std::string(name ? name(const_cast<MethodInfo*>(m)) : "");
      },
      nullptr,  // FIXME: " <name>" of the debug source record once it has names
      const_cast<MethodFrameServices*>(&services)};
  std::string text = formatUtf8(printer, [](const String* file) {
    Utf8StringCopy copy(const_cast<String*>(file));
    return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
  });
  // 3. Cached with a counted store.
  String* s = core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  GC::storeCountedPointer(core->gc(), this, &text_, s);
  return text_;
}

}  // namespace qz
