#pragma once
// What a native extension's code sees of the runtime: the C entry points an
// extension names in its "extension.xml" (its initializer, finalizer and
// the context initializers and functions they hand back), and the one
// service it may call, the status event. Values cross as value words: an
// immediate value (integer, truth, undefined, null) is itself; any other
// value is valid only while the call that passed it runs.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The native record of one extension context (opaque to extensions).
typedef void* QoxContext;
/// A script value as native code holds it.
typedef uintptr_t QoxValue;

typedef QoxValue (*QoxFunction)(QoxContext context, void* functionData, uint32_t argc, QoxValue argv[]);

/// One named function of a context: three words, as the context initializer lists them.
typedef struct QoxNamedFunction {
  const uint8_t* name;  ///< NUL-terminated UTF-8
  void* functionData;
  QoxFunction function;
} QoxNamedFunction;

typedef void (*QoxContextInitializer)(void* extensionData, const uint8_t* contextType, QoxContext context,
                                      uint32_t* functionCount, const QoxNamedFunction** functions);
typedef void (*QoxContextFinalizer)(QoxContext context);
typedef void (*QoxInitializer)(void** extensionDataToSet, QoxContextInitializer* contextInitializerToSet,
                               QoxContextFinalizer* contextFinalizerToSet);
typedef void (*QoxFinalizer)(void* extensionData);

/// One entry of the table of entry points linked into the application:
/// a symbol name and its function. A table ends with a null name.
typedef struct QoxEntryPoint {
  const char* name;
  void (*function)(void);
} QoxEntryPoint;

/// Asks for a "status" event (StatusEvent with `code` and `level`, UTF-8)
/// on the context's script object; it is dispatched on the player's
/// thread at the player's next servicing of its asynchronous objects.
/// Any thread. 0 when posted; 1 for a context that is gone or disposed,
/// or a null text.
int32_t qoxDispatchStatusEventAsync(QoxContext context, const uint8_t* code, const uint8_t* level);

#ifdef __cplusplus
}
#endif
