// Part of the builtin library (see builtin.as for the whole): Error and the errors the VM raises by number (classes 19 to 30).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(19)]
  [native(cls="BuiltinErrorClass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class Error {
    public var message:*;
    public var name:*;
    private var _errorID:int;
    public static const length:int = 1;
    public static native function getErrorMessage(index:int):String;
    public static function throwError(type:Class, index:uint, ...rest):*;
    public native function getStackTrace():String;
    public function get errorID():int;
    [Closure] function toString():String;
    public function Error(message:* = "", id:* = 0);
  }

  [Index(20)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class DefinitionError extends Error {
    public static const length:int = 1;
    public function DefinitionError(message:* = "", id:* = 0);
  }

  [Index(21)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class EvalError extends Error {
    public static const length:int = 1;
    public function EvalError(message:* = "", id:* = 0);
  }

  [Index(22)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class RangeError extends Error {
    public static const length:int = 1;
    public function RangeError(message:* = "", id:* = 0);
  }

  [Index(23)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class ReferenceError extends Error {
    public static const length:int = 1;
    public function ReferenceError(message:* = "", id:* = 0);
  }

  [Index(24)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class SecurityError extends Error {
    public static const length:int = 1;
    public function SecurityError(message:* = "", id:* = 0);
  }

  [Index(25)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class SyntaxError extends Error {
    public static const length:int = 1;
    public function SyntaxError(message:* = "", id:* = 0);
  }

  [Index(26)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class TypeError extends Error {
    public static const length:int = 1;
    public function TypeError(message:* = "", id:* = 0);
  }

  [Index(27)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class URIError extends Error {
    public static const length:int = 1;
    public function URIError(message:* = "", id:* = 0);
  }

  [Index(28)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class VerifyError extends Error {
    public static const length:int = 1;
    public function VerifyError(message:* = "", id:* = 0);
  }

  [Index(29)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class UninitializedError extends Error {
    public static const length:int = 1;
    public function UninitializedError(message:* = "", id:* = 0);
  }

  [Index(30)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class ArgumentError extends Error {
    public static const length:int = 1;
    public function ArgumentError(message:* = "", id:* = 0);
  }
}
