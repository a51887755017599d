// Part of the builtin library (see builtin.as for the whole): RegExp (class 37).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(37)]
  [native(cls="RegExpClass", instance="RegExpObject", header="vm/builtins/regexp/RegExpClass.h")]
  [ClassInit]
  public dynamic class RegExp {
    public static const length:int = 1;
    public native function get source():String;
    public native function get global():Boolean;
    public native function get ignoreCase():Boolean;
    public native function get multiline():Boolean;
    public native function get lastIndex():int;
    public native function set lastIndex(i:int):void;
    public native function get dotall():Boolean;
    public native function get extended():Boolean;
    AS3 native function exec(s:String = ""):Object;
    AS3 function test(s:String = ""):Boolean;
    public function RegExp(pattern:* = undefined, options:* = undefined);

    // Prototype functions, stored by the class initialiser.
    [Closure] function toString():String;
    [Closure] function exec(s:* = undefined):*;
    [Closure] function test(s:* = undefined):*;
  }
}
