#pragma once
// Call-stack nodes and captured stack traces. Every running method and every
// named pseudo-frame ("[newclass]") links a StackTraceNode into its core;
// errors capture the list as a StackTrace, whose text ("\tat " lines) is
// built once, on demand.

#include <cstdint>
#include <string>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// On the stack of the code it describes; linked into exactly one core while
/// it is entered. Depth is 1 for the outermost linked node.
class StackTraceNode {
 public:
  StackTraceNode() = default;
  /// A node whose scope is left while it is still linked (by an exception
  /// or the out-of-memory abort) unlinks itself: the core never keeps a
  /// node whose storage is gone.
  ~StackTraceNode() {
    if (core_) exit();
  }
  StackTraceNode(const StackTraceNode&) = delete;
  StackTraceNode& operator=(const StackTraceNode&) = delete;

  /// Links a method node. `frameValues`/`frameTypes` point at the method's
  /// registers; `codePosition` at where it keeps its current position.
  void enterMethod(VmCore* core, MethodEnv* env, MethodInfo* method, ScriptValue* frameValues,
                   Traits** frameTypes, intptr_t* codePosition);
  /// Links a pseudo-frame named `name`; a null name leaves the node unlinked.
  void enterName(VmCore* core, String* name);
  /// Unlinks the node; true when it was linked.
  bool exit();
  /// An unlinked node that only names `method`.
  static void initDetached(StackTraceNode* node, MethodInfo* method);

  bool isLinked() const { return core_ != nullptr; }
  VmCore* core() const { return core_; }
  MethodEnv* env() const { return env_; }
  MethodInfo* method() const { return method_; }
  StackTraceNode* previous() const { return previous_; }
  String* name() const { return name_; }
  intptr_t* codePosition() const { return codePosition_; }
  /// Where the method keeps its current position (a try scope sets it for
  /// its lifetime); null when it keeps none.
  void setCodePosition(intptr_t* position) { codePosition_ = position; }
  String* sourceFile() const { return sourceFile_; }
  void setSourceFile(String* file) { sourceFile_ = file; }
  ScriptValue* frameValues() const { return frameValues_; }
  /// An interpreted frame hands its registers over once they exist.
  void setFrameValues(ScriptValue* values) { frameValues_ = values; }
  Traits** frameTypes() const { return frameTypes_; }
  int32_t line() const { return line_; }
  void setLine(int32_t line) { line_ = line; }
  int32_t depth() const { return depth_; }

 private:
  friend class DebuggerFrame;  // enters and leaves its node inline
  /// A method's node before it is linked: each word written once.
  StackTraceNode(VmCore* core, MethodEnv* env, MethodInfo* method, StackTraceNode* previous)
      : core_(core), env_(env), method_(method), previous_(previous), depth_(previous ? previous->depth_ + 1 : 1) {}
  void link(VmCore* core);
  void reset();

  // What every frame's node sets first (a compiled call's node sets only
  // these), then what stays zero for it.
  VmCore* core_ = nullptr;  ///< null while unlinked
  MethodEnv* env_ = nullptr;
  MethodInfo* method_ = nullptr;
  StackTraceNode* previous_ = nullptr;
  int32_t line_ = 0;
  int32_t depth_ = 0;
  String* name_ = nullptr;  ///< label of a pseudo-frame
  intptr_t* codePosition_ = nullptr;
  String* sourceFile_ = nullptr;
  ScriptValue* frameValues_ = nullptr;
  Traits** frameTypes_ = nullptr;
};

/// A captured call stack, innermost element first. Collected; the cached
/// text is a counted reference.
class StackTrace : public FinalizableObject {
 public:
  /// Method word of an element that names a pseudo-frame instead.
  static constexpr uintptr_t kNoMethod = 1;
  /// Formatting stops after this many elements.
  static constexpr int32_t kMaxFormattedElements = 64;

  struct Element {
    MethodInfo* method;  ///< or 0 / kNoMethod for an element without a method
    int32_t line;
    int32_t reserved;
    String* name;        ///< pseudo-frame label; null for method elements
    String* sourceFile;  ///< may be null
    bool hasMethod() const { return reinterpret_cast<uintptr_t>(method) > kNoMethod; }
  };

  /// A trace with room for `depth` elements (at least one), zeroed.
  static StackTrace* create(GC* gc, int32_t depth);
  ~StackTrace() override;

  int32_t depth() const { return depth_; }
  Element& element(int32_t i) { return elements_[i]; }
  const Element& element(int32_t i) const { return elements_[i]; }
  String* cachedText() const { return text_; }

  /// The trace's text, built once and cached.
  String* format(VmCore* core);

  /// How format writes one method and its debugging source name (tests and
  /// code without method records supply their own).
  struct MethodPrinter {
    std::string (*methodText)(const MethodInfo* method, void* data);
    /// The debug source record's name, or empty.
    std::string (*sourceName)(const MethodInfo* method, void* data);
    void* data;
  };
  /// The text in UTF-8 through `printer`; the display form of the source
  /// files comes from `fileText` (UTF-8 of a String).
  std::string formatUtf8(const MethodPrinter& printer, std::string (*fileText)(const String* file)) const;

  /// The display form of a source file name: ';' becomes the separator ('\'
  /// when the name contains one, else '/'), except right after a separator
  /// or another ';', where it is dropped.
  static std::string displayFileName(const std::string& file);

 private:
  int32_t depth_ = 0;
  String* text_ = nullptr;  ///< counted; null until formatted
  Element elements_[1];
};

}  // namespace qz
