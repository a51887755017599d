/*
 * Verifies the methods reachable from a pool's scripts ahead of their first call, using two
 * worklists: types and methods. The script traits seed the type list; taking a type off it queues
 * its initialiser and methods. While a method is verified, the same object sits in the sink chain
 * and queues the activations, classes and functions that its instructions create, so the lists
 * grow as they are drained. The run ends when a pass verifies nothing and no types wait.
 */
#include "vm/interp/VerifyAll.h"

#include <algorithm>
#include <vector>

#include "vm/abc/AbcPool.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/Opcodes.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/interp/Verifier.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {

/// Verify-only mode: a verified method runs nothing.
ScriptValue returnUndefined(MethodEnv*, int32_t, ScriptValue*) { return kUndefinedValue; }

class VerifyAllWork : public ForwardingSink {
 public:
  VerifyAllWork(InstructionSink* next, AbcPool* pool) : ForwardingSink(next), pool_(pool) {}

  // The watcher: what a verified method creates is verified too.
  void plainOp(AbstractFrame* f, const uint8_t* pc, uint8_t op, Traits* t) override {
    if (op == OP_newactivation) enqueue(t);
    next_->plainOp(f, pc, op, t);
  }
  void opWithOperand(AbstractFrame* f, const uint8_t* pc, uint8_t op, uint32_t operand, Traits* t) override {
    if (op == OP_newclass && t) {
      enqueue(t);
      // The class's own traits and its instance traits carry separate method tables, so both are
      // queued.
      enqueue(t->instanceTraits());
    }
    if (op == OP_newfunction) enqueue(pool_->methodAt(operand));
    next_->opWithOperand(f, pc, op, operand, t);
  }

  void enqueue(Traits* t) {
    if (!t || t->isInterface() || t->pool() != static_cast<TraitsSource*>(pool_)) return;
    // Compares only with types still waiting, so a type already taken off can be queued again.
    if (std::find(types_.begin(), types_.end(), t) != types_.end()) return;
    types_.push_back(t);
  }
  void enqueue(MethodInfo* m) {
    if (!m || m->pool() != static_cast<MethodSource*>(pool_)) return;
    if (m->hasFlag(kMethodQueuedForVerifyAll | kMethodVerifiedByVerifyAll)) return;
    m->setFlags(kMethodQueuedForVerifyAll);
    methods_.push_back(m);
  }

  void run(AotExecutionManager* manager, Toplevel* toplevel, LoadedAbc* abc) {
    bool verifyOnly = manager->config().verifyOnly;
    for (;;) {
      // 1. Types: their initialisers and methods.
      while (!types_.empty()) {
        Traits* t = types_.front();
        types_.erase(types_.begin());
        enqueue(t->initializer());
        t->resolve(toplevel);
        TraitsBindings* b = t->getBindings(toplevel);
        if (b && b->hasArrays()) {
          for (uint32_t i = 0; i < b->methodCount(); ++i) enqueue(b->method(i));
        }
      }
      // 2. Methods, last queued first; those whose class scope is not known
      //    yet wait for a later pass.
      bool progress = false;
      std::vector<MethodInfo*> aside;
      // Stops as soon as a verified method queues a type, so that type is resolved and its methods
      // queued before more methods are tried.
      while (!methods_.empty() && types_.empty()) {
        MethodInfo* m = methods_.back();
        methods_.pop_back();
        if (m->hasFlag(kMethodVerifiedByVerifyAll)) continue;
        Traits* declarer = (m->declarerWord() & 1) ? nullptr : m->declaringTraits();
        // A set low bit in the declarer word means there is no declaring traits to wait for, while
        // a zero word always waits. An initialiser goes ahead even when its declarer has no scope
        // types yet.
        if (!m->declarerWord() || (declarer && !declarer->scopeTypes() && declarer->initializer() != m)) {
          aside.push_back(m);
          continue;
        }
        manager->verifyMethod(m, toplevel, abc);
        m->clearFlags(kMethodQueuedForVerifyAll);
        m->setFlags(kMethodVerifiedByVerifyAll);
        progress = true;
        if (verifyOnly && !m->isNative()) {
          m->setUnboxedEntry(nullptr);
          m->setBoxedEntry(&returnUndefined);
        }
      }
      // Waiting methods return to the front, so newer ones are taken first. With [A, B], if B must
      // wait and A queues a class, the list becomes [B] and B is retried after that class.
      methods_.insert(methods_.begin(), aside.begin(), aside.end());
      if (!progress && types_.empty()) break;
    }
    // Left unverified: they verify at their first call.
    for (MethodInfo* m : methods_) m->clearFlags(kMethodQueuedForVerifyAll);
  }

 private:
  AbcPool* pool_;
  std::vector<Traits*> types_;
  std::vector<MethodInfo*> methods_;
};

}  // namespace

void verifyAllMethods(AotExecutionManager* manager, Toplevel* toplevel, LoadedAbc* abc) {
  AbcPool* pool = abc ? abc->pool() : nullptr;
  if (!pool || !toplevel) return;
  NullSink end;
  VerifyAllWork work(&end, pool);
  // Declared after the work object, so it is destroyed first and the thread's sink never outlives
  // its target.
  ExtraSinkScope scope(&work);
  for (uint32_t i = 0; i < pool->scriptCount(); ++i) work.enqueue(pool->scriptTraitsAt(i));
  work.run(manager, toplevel, abc);
}

}  // namespace qz
