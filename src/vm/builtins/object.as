// Part of the builtin library (see builtin.as for the whole): Object, Class and Function (classes 0 to 2).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(0)]
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/object/ObjectClass.h")]
  public dynamic class Object {
    public static const length:int = 1;
    public function Object();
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
  public dynamic class Function {
    public static const length:int = 1;
    public native function get prototype():*;
    public native function set prototype(p:*):void;
    public native function get length():int;
    [API("742")] public static function createEmptyFunction():Function;
    [Closure] function emptyFunction():*;
    public function Function();
  }
}
