#pragma once
// Forward declarations of the VM object model, so that headers can name each
// other's types without including them.

namespace qz {

class GC;
class VmCore;
class String;
class Namespace;
class NamespaceSet;
class Multiname;
class MultinameHashtable;
class ScriptObject;
class ClassClosure;
class FunctionObject;
class Traits;
class TraitsBindings;
class TraitsMetadata;
class Toplevel;
class MethodInfo;
class MethodSignature;
class MethodEnv;
class ScriptEnv;
class VTable;
class DispatchTable;
class ScopeTypeChain;
class ScopeChain;
class AbcPool;
class LoadedAbc;
class DomainDefinitions;
class DomainEnvironment;
class DomainManager;
class CallFrame;
class TryFrame;
class StackTrace;
class StackTraceNode;
class TextWriter;
class ExecutionManager;
class NativeLinkage;
class ClassTable;
struct BuiltinTraits;
struct MethodEnvServices;
struct ClassRuntimeServices;
struct BehaviorFlags;

}  // namespace qz
