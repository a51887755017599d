// The PCRE2 adapter: contexts over the runtime allocator, a bounded matcher,
// and the compile recursion guard that watches the VM core's native stack.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "vm/builtins/regexp/PcreRegex.h"

#include <pcre2.h>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/gc/GC.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

static_assert(PcreRegex::kCaseless == PCRE2_CASELESS && PcreRegex::kDotAll == PCRE2_DOTALL &&
              PcreRegex::kExtended == PCRE2_EXTENDED && PcreRegex::kMultiline == PCRE2_MULTILINE &&
              PcreRegex::kAllowEmptyClass == PCRE2_ALLOW_EMPTY_CLASS && PcreRegex::kUtf == PCRE2_UTF &&
              PcreRegex::kNoUtfCheck == PCRE2_NO_UTF_CHECK);
static_assert(PcreRegex::kAlwaysOn == (PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_UCP));
static_assert(PcreRegex::kErrorMatchLimit == PCRE2_ERROR_MATCHLIMIT &&
              PcreRegex::kErrorDepthLimit == PCRE2_ERROR_DEPTHLIMIT &&
              PcreRegex::kErrorHeapLimit == PCRE2_ERROR_HEAPLIMIT && PcreRegex::kErrorNoMatch == PCRE2_ERROR_NOMATCH &&
              PcreRegex::kErrorBadOffset == PCRE2_ERROR_BADOFFSET);
static_assert(PcreRegex::kInfoNameCount == PCRE2_INFO_NAMECOUNT &&
              PcreRegex::kInfoNameEntrySize == PCRE2_INFO_NAMEENTRYSIZE &&
              PcreRegex::kInfoNameTable == PCRE2_INFO_NAMETABLE);
static_assert(PcreMatch::kUnset == PCRE2_UNSET);

// The VM core whose stack the compile guard checks; set around compiles and
// matches by ScopedRegexCore.
thread_local VmCore* tCurrentCore = nullptr;

// Room the guard keeps free below the core's stack limit: the library's
// own frames between two guard calls are small, the VM's error path is not.
constexpr uintptr_t kGuardMargin = 16 * 1024;

void* pcreAlloc(size_t size, void*) {
  if (size > 0xFFFFFFFEull) {
    GC* gc = GC::current();
    if (gc && gc->heap()) gc->heap()->abortTooLargeAllocation();
    abort();
  }
  return runtimeAlloc(size);
}

void pcreFree(void* block, void*) { runtimeFree(block); }

// Non-zero stops the compile. The stack check must not throw through the
// library's C frames, so it only records the condition; the caller raises
// the VM's stack-overflow error after the library has returned.
int compileGuard(uint32_t, void* data) {
  VmCore* core = tCurrentCore;
  if (!core || core->stackLimit() == 0) return 0;
  char here;
  if (reinterpret_cast<uintptr_t>(&here) < core->stackLimit() + kGuardMargin) {
    *static_cast<bool*>(data) = true;
    return 1;
  }
  return 0;
}

}  // namespace

PcreRegex::PcreRegex() {
  general_ = pcre2_general_context_create(&pcreAlloc, &pcreFree, nullptr);
  compileContext_ = pcre2_compile_context_create(general_);
  matchContext_ = pcre2_match_context_create(general_);
  if (!general_ || !compileContext_ || !matchContext_) {
    GC* gc = GC::current();
    if (gc && gc->heap()) gc->heap()->abortTooLargeAllocation();
    abort();
  }
  pcre2_set_compile_recursion_guard(compileContext_, &compileGuard, &stackExhausted_);
  pcre2_set_match_limit(matchContext_, kMatchLimit);
  pcre2_set_depth_limit(matchContext_, kDepthLimit);
}

PcreRegex::~PcreRegex() {
  if (borrowed_) return;
  if (matchData_) pcre2_match_data_free(matchData_);
  if (code_) pcre2_code_free(code_);
  pcre2_match_context_free(matchContext_);
  pcre2_compile_context_free(compileContext_);
  pcre2_general_context_free(general_);
}

bool PcreRegex::compile(const uint8_t* pattern, size_t length, uint32_t options) {
  if (matchData_) {
    pcre2_match_data_free(matchData_);
    matchData_ = nullptr;
  }
  if (code_) {
    pcre2_code_free(code_);
    code_ = nullptr;
  }
  stackExhausted_ = false;
  jitState_ = JitState::NotTried;
  execs_ = 0;
  int error = 0;
  PCRE2_SIZE offset = 0;
  static const uint8_t kEmpty[1] = {0};
  code_ = pcre2_compile(pattern ? pattern : kEmpty, length, options | kAlwaysOn, &error, &offset, compileContext_);
  lastError_ = code_ ? 0 : error;
  if (stackExhausted_ && code_) {
    pcre2_code_free(code_);
    code_ = nullptr;
  }
  return code_ != nullptr;
}

void PcreRegex::errorMessage(char* out, size_t size) const {
  if (!size) return;
  out[0] = '\0';
  if (lastError_ && pcre2_get_error_message(lastError_, reinterpret_cast<PCRE2_UCHAR*>(out), size) < 0) out[0] = '\0';
}

int PcreRegex::exec(const uint8_t* subject, size_t length, size_t start, uint32_t options, PcreMatch* out) {
  if (!code_) return PCRE2_ERROR_NOMATCH;
  if (!matchData_) matchData_ = pcre2_match_data_create_from_pattern(code_, general_);
  if (!matchData_) return PCRE2_ERROR_NOMEMORY;
  if (jit_ == Jit::Auto && jitState_ == JitState::NotTried && (length >= kJitSubjectBytes || ++execs_ >= kJitExecs)) {
    jitState_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0 ? JitState::Compiled : JitState::Failed;
  }
  const bool interpret = jit_ == Jit::Off || jitState_ != JitState::Compiled;
  // The machine code's own entry, where the caller vouches for the subject's
  // UTF-8 and asks nothing the machine code does not take at match time: the
  // general entry spends about as long on its checks as a short match takes.
  // The offset and the subject pointer are checked here, as it would.
  constexpr uint32_t kJitEntryOptions =
      PCRE2_NO_UTF_CHECK | PCRE2_NOTBOL | PCRE2_NOTEOL | PCRE2_NOTEMPTY | PCRE2_NOTEMPTY_ATSTART;
  int rc;
  if (!interpret && (options & PCRE2_NO_UTF_CHECK) && (options & ~kJitEntryOptions) == 0) {
    static const uint8_t kEmpty[1] = {0};
    if (start > length) return kErrorBadOffset;
    rc = pcre2_jit_match(code_, subject ? subject : kEmpty, length, start, options, matchData_, matchContext_);
  } else {
    rc = pcre2_match(code_, subject, length, start, options | (interpret ? PCRE2_NO_JIT : 0), matchData_,
                     matchContext_);
  }
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH && !interpret) {
    rc = pcre2_match(code_, subject, length, start, options | PCRE2_NO_JIT, matchData_, matchContext_);
  }
  if (rc < 0) return rc;
  // Every group of the pattern counts, also those after the last one that
  // took part (the library marks them unset), so that group numbers mean
  // the same in every match of one pattern.
  rc = static_cast<int>(pcre2_get_ovector_count(matchData_));
  if (out) {
    out->ovector = pcre2_get_ovector_pointer(matchData_);
    out->pairs = static_cast<uint32_t>(rc);
  }
  return rc;
}

int PcreRegex::copyGroup(uint32_t group, uint8_t** text, size_t* length) {
  if (!matchData_) return -1;
  PCRE2_SIZE n = 0;
  if (pcre2_substring_length_bynumber(matchData_, group, &n) < 0) return -1;
  auto* buffer = static_cast<uint8_t*>(runtimeAlloc(n + 1));
  PCRE2_SIZE size = n + 1;
  if (pcre2_substring_copy_bynumber(matchData_, group, buffer, &size) < 0) {
    runtimeFree(buffer);
    return -1;
  }
  *text = buffer;
  *length = size;
  return 0;
}

int PcreRegex::patternInfo(uint32_t what, void* where) const {
  if (!code_) return PCRE2_ERROR_NULL;
  return pcre2_pattern_info(code_, what, where);
}

ScopedRegexCore::ScopedRegexCore(VmCore* core) : previous_(tCurrentCore) { tCurrentCore = core; }

ScopedRegexCore::~ScopedRegexCore() { tCurrentCore = previous_; }

}  // namespace qz
