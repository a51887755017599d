#pragma once
// Call frames: the cheap records that compiled methods and host code link
// into the core on entry, and the walks that answer "which code is running"
// (its context, behaviour flags, API version, default XML namespace).

#include <cstdint>

#include "memory/heap/EnterFrame.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// A code context pushed by host code (for player content, the movie's
/// script context). The behaviour-flags record is the field right after the
/// virtual table.
class CodeContext {
 public:
  virtual ~CodeContext() = default;
  /// The API version of the context's code.
  virtual int32_t apiVersion() const = 0;
  /// The collected object this context is, or null for one that is not
  /// collected: the blocks that run under a collected context keep it.
  virtual const void* collectedObject() const { return nullptr; }
  BehaviorFlags* behaviorFlags = nullptr;  ///< collected; held by the context's owner
};

/// {previous, context word[, default XML namespace]} on the machine stack.
/// Context word: bit 0 set, a CodeContext; bit 0 clear, the running
/// MethodEnv; bit 1, the frame carries its own default XML namespace; a
/// word below 4 means no context. The context is set before the frame is
/// linked and stays while it is.
struct CallFrame {
  static constexpr uintptr_t kCodeContextBit = 1;
  static constexpr uintptr_t kXmlNamespaceBit = 2;
  static constexpr int32_t kApiVersionUnknown = INT32_MIN;
  static constexpr int32_t kApiVersionNone = INT32_MIN + 1;

  CallFrame* previous = nullptr;
  uintptr_t context = 0;
  Namespace* defaultXmlNamespace = nullptr;  ///< valid with kXmlNamespaceBit
  /// Where a compiled body linked the frame (its source file and line);
  /// null and 0 for interpreted code and host frames. Stack traces show it
  /// when the core keeps line records.
  const char* whereFile = nullptr;
  int32_t whereLine = 0;
  /// For a frame the API version walk passes over (library code, no
  /// context): the answer found below it, kept once walked, since the frames
  /// below cannot change while this one is linked. Deep library recursion
  /// (a vector that joins itself) then asks in constant time, not in time
  /// growing with the depth.
  mutable int32_t apiVersionBelow = kApiVersionUnknown;

  bool hasContext() const { return context >= 4; }
  bool isCodeContext() const { return hasContext() && (context & kCodeContextBit) != 0; }
  bool isMethod() const { return hasContext() && (context & kCodeContextBit) == 0; }
  CodeContext* codeContext() const { return reinterpret_cast<CodeContext*>(context & ~uintptr_t{3}); }
  MethodEnv* methodEnv() const { return reinterpret_cast<MethodEnv*>(context & ~uintptr_t{3}); }

  void setCodeContext(CodeContext* cx) { context = reinterpret_cast<uintptr_t>(cx) | kCodeContextBit; }
  void setMethodEnv(MethodEnv* env) { context = reinterpret_cast<uintptr_t>(env); }
  void setDefaultXmlNamespace(Namespace* ns) {
    defaultXmlNamespace = ns;
    context |= kXmlNamespaceBit;
  }

  /// Links the frame as the core's innermost.
  void enter(VmCore* core);
  /// Unlinks it again (it must be the innermost).
  void exit(VmCore* core);
};

/// One entry of a method's exception table: positions [start, end) are
/// covered; a null type takes every value.
struct ExceptionHandler {
  int32_t start;
  int32_t end;
  int32_t target;
  Traits* type;
};

/// What the walks need to know of a method environment; filled in by the
/// object model once MethodEnv exists (every entry may stay null: frames
/// then count as methods without a context).
struct MethodFrameServices {
  MethodInfo* (*methodOf)(MethodEnv* env) = nullptr;
  /// True for code of a library pool (a pool with native methods or classes).
  bool (*isLibraryCode)(MethodEnv* env) = nullptr;
  CodeContext* (*codeContextOf)(MethodEnv* env) = nullptr;
  Namespace* (*defaultXmlNamespaceOf)(MethodEnv* env) = nullptr;
  /// The API version of the env's pool.
  int32_t (*apiVersionOf)(MethodEnv* env) = nullptr;
  /// The core of the env's pool.
  VmCore* (*coreOf)(MethodEnv* env) = nullptr;
  /// The method's display name (UTF-8).
  const char* (*methodName)(MethodInfo* method) = nullptr;
  /// The method's flag word (native 0x20; the catch-all flag is bit 2 of
  /// the upper byte).
  uint32_t (*methodFlags)(MethodInfo* method) = nullptr;
  /// The method's exception table and its length (null when none).
  const ExceptionHandler* (*exceptionTable)(MethodInfo* method, int32_t* count) = nullptr;
};

inline constexpr uint32_t kMethodFlagNative = 0x20;
inline constexpr uint32_t kMethodFlagCatchAll = 0x04000000;

/// Host entry guard: restores the core's call-stack node when an
/// out-of-memory abort unwinds the thread past it.
class CallStateGuard : public AbortUnwindObject {
 public:
  explicit CallStateGuard(VmCore* core);
  ~CallStateGuard() override;
  void unwind() override;

 private:
  EnterFrame* frame_;  ///< the thread's frame, or null
  VmCore* core_;
  StackTraceNode* savedNode_;
};

struct LineRecordList;

/// Source line of one frame of interpreted code, newest first. Allocated
/// with the runtime allocator; the list belongs to its core.
struct LineRecord {
  CallFrame* frame;
  String* file;  ///< may be null; kept alive by the method's pool
  int32_t line;
  LineRecord* next;

  /// The record of the core's current frame: records of frames that have
  /// returned are freed; a new one is pushed when none matches.
  static LineRecord* current(LineRecordList* list);
  static void setFile(LineRecordList* list, String* file);
  static void setLine(LineRecordList* list, int32_t line);
};

/// Head of a core's line records (made by the embedding when verbose stack
/// traces are configured).
struct LineRecordList {
  VmCore* core;
  LineRecord* first;

  /// A new empty list for `core` (runtime allocator).
  static LineRecordList* create(VmCore* core);
  /// Frees the list and every record.
  static void destroy(LineRecordList* list);
};

/// The method environment of the regular expression running on this thread
/// (null outside a match).
void setThreadVmContext(MethodEnv* env);
MethodEnv* threadVmContext();
/// The stack check for the thread's regular-expression context; nothing
/// without one.
void checkStackLimitForThread();

/// Installs the services (process-wide; set once at start). Null resets.
void setMethodFrameServices(const MethodFrameServices* services);
/// Services answered by MethodEnv and MethodInfo themselves (method, core,
/// flags, display name); the embedding installs these, completed with its
/// own answers. Kept out of the walks so that the core links without the
/// object model.
MethodFrameServices objectModelFrameServices();
const MethodFrameServices& methodFrameServices();

/// The code context of the innermost code outside library pools, or null.
CodeContext* innermostScriptContext(const VmCore* core);
/// The method environment of the innermost method outside library pools;
/// null when host code (a code context) or nothing lies above it.
MethodEnv* innermostScriptMethod(const VmCore* core);
/// The API version of the innermost non-library code, else the embedding's.
int32_t frameApiVersion(VmCore* core, bool* found);
/// The default XML namespace in force (the unversioned public namespace
/// with no frames is for the caller to supply: `noFrames`).
Namespace* currentDefaultXmlNamespace(const VmCore* core, Namespace* noFrames);
/// Methods of the method frames, innermost first; capacity + 1 when they do
/// not fit.
int32_t listFrameMethods(const VmCore* core, MethodInfo** out, int32_t capacity);

}  // namespace qz
