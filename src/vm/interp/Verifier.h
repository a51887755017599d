#pragma once
// The byte-code verifier: checks one ABC method body before it may run in
// the interpreter and proves the static type of every register, scope entry
// and stack entry at every instruction. Malformed or unsafe code raises a
// VerifyError. Verified instructions are reported to a chain of sinks.
//
// Run by the execution manager on a method's first call (or for every
// method at load time in verify-all mode); never for compiled or native
// methods.

#include <cstdint>

#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"

namespace qz {

class Verifier;
struct AbstractFrame;

/// Receives every verified instruction with the frame types proved for it.
/// Sinks are chained; each forwards what it does not consume.
class InstructionSink {
 public:
  virtual ~InstructionSink() = default;
  virtual void plainOp(AbstractFrame* frame, const uint8_t* pc, uint8_t opcode, Traits* type) = 0;
  virtual void opWithOperand(AbstractFrame* frame, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                             Traits* type) = 0;
  virtual void opWithTwoOperands(AbstractFrame* frame, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                                 uint32_t operand2, Traits* type) = 0;
  virtual void callOp(AbstractFrame* frame, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                      uint32_t dispatchId, uint32_t argc, Traits* resultType) = 0;
  virtual void dropUnderTop(AbstractFrame* frame, const uint8_t* pc, uint32_t count) = 0;
  virtual void checkNull(AbstractFrame* frame, uint32_t index) = 0;
  virtual void coerce(AbstractFrame* frame, uint32_t index, Traits* type) = 0;
  virtual void coerceToNumeric(AbstractFrame* frame, uint32_t index) = 0;
  virtual void prologue(AbstractFrame* frame, const uint8_t* codeStart, Verifier* verifier) = 0;
  virtual void epilogue(AbstractFrame* frame) = 0;
  virtual void blockStart(AbstractFrame* frame) = 0;
  virtual void opVerified(AbstractFrame* frame, const uint8_t* pc, uint8_t opcode) = 0;
  virtual void instructionStart(AbstractFrame* frame, const uint8_t* pc) = 0;
  /// Releases what the sink allocated; called when verification fails.
  virtual void cleanup() = 0;
};

/// Ends every chain; produces nothing.
class NullSink : public InstructionSink {
 public:
  void plainOp(AbstractFrame*, const uint8_t*, uint8_t, Traits*) override {}
  void opWithOperand(AbstractFrame*, const uint8_t*, uint8_t, uint32_t, Traits*) override {}
  void opWithTwoOperands(AbstractFrame*, const uint8_t*, uint8_t, uint32_t, uint32_t, Traits*) override {}
  void callOp(AbstractFrame*, const uint8_t*, uint8_t, MethodInfo*, uint32_t, uint32_t, Traits*) override {}
  void dropUnderTop(AbstractFrame*, const uint8_t*, uint32_t) override {}
  void checkNull(AbstractFrame*, uint32_t) override {}
  void coerce(AbstractFrame*, uint32_t, Traits*) override {}
  void coerceToNumeric(AbstractFrame*, uint32_t) override {}
  void prologue(AbstractFrame*, const uint8_t*, Verifier*) override {}
  void epilogue(AbstractFrame*) override {}
  void blockStart(AbstractFrame*) override {}
  void opVerified(AbstractFrame*, const uint8_t*, uint8_t) override {}
  void instructionStart(AbstractFrame*, const uint8_t*) override {}
  void cleanup() override {}
};

/// Forwards everything to the next sink.
class ForwardingSink : public InstructionSink {
 public:
  explicit ForwardingSink(InstructionSink* next) : next_(next) {}
  void plainOp(AbstractFrame* f, const uint8_t* pc, uint8_t op, Traits* t) override { next_->plainOp(f, pc, op, t); }
  void opWithOperand(AbstractFrame* f, const uint8_t* pc, uint8_t op, uint32_t a, Traits* t) override {
    next_->opWithOperand(f, pc, op, a, t);
  }
  void opWithTwoOperands(AbstractFrame* f, const uint8_t* pc, uint8_t op, uint32_t a, uint32_t b, Traits* t) override {
    next_->opWithTwoOperands(f, pc, op, a, b, t);
  }
  void callOp(AbstractFrame* f, const uint8_t* pc, uint8_t op, MethodInfo* m, uint32_t d, uint32_t argc,
              Traits* t) override {
    next_->callOp(f, pc, op, m, d, argc, t);
  }
  void dropUnderTop(AbstractFrame* f, const uint8_t* pc, uint32_t n) override { next_->dropUnderTop(f, pc, n); }
  void checkNull(AbstractFrame* f, uint32_t i) override { next_->checkNull(f, i); }
  void coerce(AbstractFrame* f, uint32_t i, Traits* t) override { next_->coerce(f, i, t); }
  void coerceToNumeric(AbstractFrame* f, uint32_t i) override { next_->coerceToNumeric(f, i); }
  void prologue(AbstractFrame* f, const uint8_t* c, Verifier* v) override { next_->prologue(f, c, v); }
  void epilogue(AbstractFrame* f) override { next_->epilogue(f); }
  void blockStart(AbstractFrame* f) override { next_->blockStart(f); }
  void opVerified(AbstractFrame* f, const uint8_t* pc, uint8_t op) override { next_->opVerified(f, pc, op); }
  void instructionStart(AbstractFrame* f, const uint8_t* pc) override { next_->instructionStart(f, pc); }
  void cleanup() override { next_->cleanup(); }

 protected:
  InstructionSink* next_;
};

/// While it lives, the verifications the execution manager runs on this
/// thread report to `sink` (verify-all mode's watcher).
class ExtraSinkScope {
 public:
  explicit ExtraSinkScope(InstructionSink* sink);
  ~ExtraSinkScope();
  ExtraSinkScope(const ExtraSinkScope&) = delete;
  ExtraSinkScope& operator=(const ExtraSinkScope&) = delete;

 private:
  InstructionSink* previous_;
};

/// Verifies `method`'s body, reporting to `sink` (null: a null sink).
/// Raises VerifyError on failure; returns normally on success.
void verifyMethodBody(MethodInfo* method, Toplevel* toplevel, LoadedAbc* abc, InstructionSink* sink = nullptr);

/// The execution manager's hook: verifies `method` and answers the
/// interpreter entry to install.
MethodInvoker verifyAndSelectInterpreter(MethodInfo* method, Toplevel* toplevel, LoadedAbc* abc,
                                         bool isConstructor, bool typed);

}  // namespace qz
