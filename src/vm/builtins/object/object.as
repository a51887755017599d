// Part of the builtin library (see builtin.as for the whole): Object, Class and Function (classes 0 to 2).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(0)]
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/builtins/object/ObjectClass.h")]
  public dynamic class Object {
    public static const length:int = 1;
    public function Object();
    static function init():*;
    // Installs the prototype functions; the builtin script runs it once.
    [API("742")] public static function _init():*;
    protected static function _dontEnumPrototype(proto:Object):void;
    private static native function _hasOwnProperty(o:*, V:String):Boolean;
    private static native function _propertyIsEnumerable(o:*, V:String):Boolean;
    protected static native function _setPropertyIsEnumerable(o:*, V:String, enumerable:Boolean):void;
    private static native function _isPrototypeOf(o:*, V:*):Boolean;
    private static native function _toString(o:*):String;
    AS3 function hasOwnProperty(V:* = undefined):Boolean;
    AS3 function isPrototypeOf(V:* = undefined):Boolean;
    AS3 function propertyIsEnumerable(V:* = undefined):Boolean;
    // Prototype functions, stored by _init.
    [Closure] function hasOwnProperty(V:* = undefined):Boolean;
    [Closure] function propertyIsEnumerable(V:* = undefined):Boolean;
    [Closure] function setPropertyIsEnumerable(name:String, enumerable:Boolean):void;
    [Closure] function isPrototypeOf(V:* = undefined):Boolean;
    [Closure] function toString():String;
    [Closure] function valueOf():*;
  }

  [Index(1)]
  [native(cls="ClassClass", instance="ClassClosure", header="vm/object/ClassClosure.h")]
  public dynamic class Class {
    public static const length:int = 1;
    public native function get prototype():*;
    public function Class();
  }

  [Index(2)]
  [native(cls="FunctionClass", instance="FunctionObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class Function {
    public static const length:int = 1;
    public native function get prototype():*;
    public native function set prototype(p:*):void;
    public native function get length():int;
    [API("741")] public native function get declaration():String;
    AS3 native function call(thisArg:* = undefined, ...args):*;
    AS3 native function apply(thisArg:* = undefined, argArray:* = undefined):*;
    [API("742")] public static function createEmptyFunction():Function;
    [Closure] function emptyFunction():*;
    // Prototype functions, stored by the class initialiser.
    [Closure] function toString():String;
    [Closure] function call(thisArg:* = undefined, ...args):*;
    [Closure] function apply(thisArg:* = undefined, argArray:* = undefined):*;
    public function Function();
  }
}
