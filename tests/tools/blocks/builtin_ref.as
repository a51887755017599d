// The builtin types the sample blocks use, resolved but not emitted.
package {
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/builtins/object/ObjectClass.h")]
  public dynamic class Object { public function Object(); }
  public final class int {}
  public final class uint {}
  public final class Number {}
  public final class Boolean {}
  public final class String {}
  public final class Namespace {}
  public dynamic class Error { public var message:String; }
  public namespace AS3 = "http://pryle.org/lang/builtin";
}
