/*
 * Captures the running calls as a StackTrace and later turns that into text. Capture prefers the
 * chain of StackTraceNodes, which methods and named entries join through link and leave through
 * exit; without nodes it walks the core's call frames. Elements run from the newest call to the
 * oldest. Formatting happens on first request and is cached in the trace, which owns counted
 * references to its strings.
 */
#include "vm/runtime/StackTrace.h"

#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/core/CallFrame.h"
#include "memory/gc/GC.h"

namespace qz {

// ---------------------------------------------------------------------------
// Capture from the core's call stack

namespace {
// The file name without its directories: the build's paths say nothing to
// the reader of a trace.
const char* sourceBaseName(const char* path) {
  // The result points into `path`, so nothing is copied: "/a/b\c.cpp" gives "c.cpp", and a path
  // ending in a separator gives "".
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}
}  // namespace

StackTrace* VmCore::captureStackTrace() {
  // 1. From the call-stack nodes.
  if (stackNode_) {
    // link gives each node its predecessor's depth plus one, so the newest node's depth is the
    // length of the chain.
    int32_t n = stackNode_->depth();
    StackTrace* trace = StackTrace::create(gc_, n);
    int32_t i = 0;
    for (StackTraceNode* node = stackNode_; node && i < n; node = node->previous(), ++i) {
      StackTrace::Element& e = trace->element(i);
      e.line = node->line();
      if (node->name()) {
        // Marks an element that has a name in place of a method, which keeps it distinct from one
        // whose method is null.
        e.method = reinterpret_cast<MethodInfo*>(StackTrace::kNoMethod);
        GC::storeCountedPointer(gc_, trace, &e.name, node->name());
      } else {
        e.method = node->method();
        GC::storeCountedPointer(gc_, trace, &e.sourceFile, node->sourceFile());
      }
    }
    return trace;
  }
  // 2. Stack traces off.
  if ((currentBehaviorFlags() & kBehaviorStackTraces) == 0) return nullptr;
  // 3. From the method frames.
  const MethodFrameServices& services = methodFrameServices();
  // Frames are counted first because the trace's element array gets its size at creation.
  int32_t n = 0;
  for (CallFrame* f = callFrame_; f; f = f->previous) {
    if (f->isMethod()) ++n;
  }
  StackTrace* trace = StackTrace::create(gc_, n);
  int32_t i = 0;
  for (CallFrame* f = callFrame_; f && i < n; f = f->previous) {
    if (!f->isMethod()) continue;
    trace->element(i++).method = services.methodOf ? services.methodOf(f->methodEnv()) : nullptr;
  }
  // Line records, newest first, follow the frames one per frame.
  if (lineRecords_) {
    LineRecord* r = LineRecord::current(lineRecords_);
    i = 0;
    for (CallFrame* f = callFrame_; f && r; f = f->previous) {
      if (f->isMethod() && i < n && r->frame == f) {
        trace->element(i).line = r->line;
        GC::storeCountedPointer(gc_, trace, &trace->element(i).sourceFile, r->file);
      }
      if (f->isMethod()) ++i;
      r = r->next;
    }
    // Compiled frames have no line records: their bodies' positions instead.
    i = 0;
    for (CallFrame* f = callFrame_; f && i < n; f = f->previous) {
      if (!f->isMethod()) continue;
      StackTrace::Element& e = trace->element(i++);
      // A source file that is already set wins; the frame's own position only fills gaps, and only
      // when it has both a line and a file.
      if (e.sourceFile || f->whereLine == 0 || !f->whereFile) continue;
      e.line = f->whereLine;
      GC::storeCountedPointer(gc_, trace, &e.sourceFile, internLatin1Chars(sourceBaseName(f->whereFile)));
    }
  }
  return trace;
}

void VmCore::unwindStackNodes() {
  // Each exit makes the previous node current. A node that is not linked returns false and changes
  // nothing, so the head is cleared to end the loop.
  while (stackNode_) {
    if (!stackNode_->exit()) stackNode_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Nodes

void StackTraceNode::reset() {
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
  // The first node gets depth 1, so depth counts nodes including this one.
  depth_ = previous_ ? previous_->depth_ + 1 : 1;
}

void StackTraceNode::enterMethod(VmCore* core, MethodEnv* env, MethodInfo* method, ScriptValue* frameValues,
                                 Traits** frameTypes, intptr_t* codePosition) {
  // NOTE: samples that fell due are taken at backward branches (the
  // interpreter's), not here: entering a method alone takes none.
  env_ = env;
  method_ = method;
  name_ = nullptr;
  codePosition_ = codePosition;
  frameValues_ = frameValues;
  frameTypes_ = frameTypes;
  sourceFile_ = nullptr;
  line_ = 0;
  // Linking comes last, so the node joins the core's chain with its fields already set.
  link(core);
}

void StackTraceNode::enterName(VmCore* core, String* name) {
  reset();
  // With no name the node stays unlinked after reset, and a later exit does nothing.
  if (!name) return;
  name_ = name;
  link(core);
}

bool StackTraceNode::exit() {
  // Clearing core_ below makes a second exit harmless. Nodes must leave newest first, since
  // previous_ becomes current without a check that this node is on top.
  if (!core_) return false;
  core_->setCurrentStackNode(previous_);
  previous_ = nullptr;
  core_ = nullptr;
  return true;
}

// Never linked to a core, so exit on such a node returns false.
void StackTraceNode::initDetached(StackTraceNode* node, MethodInfo* method) {
  node->reset();
  node->method_ = method;
}

// ---------------------------------------------------------------------------
// Traces

StackTrace* StackTrace::create(GC* gc, int32_t depth) {
  if (depth < 0) depth = 0;
  // One element is counted as part of the object itself: depth 5 asks for room for 4 more, while
  // depths 0 and 1 ask for none.
  size_t extra = depth > 1 ? sizeof(Element) * static_cast<size_t>(depth - 1) : 0;
  auto* trace = new (gc, HoldsPointers, extra) StackTrace();
  trace->depth_ = depth;
  return trace;
}

StackTrace::~StackTrace() {
  // Releases the references taken by the counted stores during capture and formatting.
  for (int32_t i = 0; i < depth_; ++i) {
    clearCountedPointer(&elements_[i].name);
    clearCountedPointer(&elements_[i].sourceFile);
  }
  clearCountedPointer(&text_);
}

std::string StackTrace::displayFileName(const std::string& file) {
  // Each ';' becomes the separator the path already uses, and doubled ones collapse:
  // "/src;a;;B.as" gives "/src/a/B.as". A backslash anywhere selects '\'.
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
  // Limits the text, not the trace: the newest elements are printed and the older ones beyond the
  // limit are left out.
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
        // The service may reuse its buffer on the next call, so the name is copied into a string
        // at once.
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
  // The counted store pairs with the release in the destructor; a plain assignment would leave the
  // count wrong.
  GC::storeCountedPointer(core->gc(), this, &text_, s);
  return text_;
}

}  // namespace qz
