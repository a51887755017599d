// Part of the builtin library (see builtin.as for the whole): MethodClosure, the class of bound methods (class 17).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  // A bound method: sealed, and private to the library in its role.
  [Index(17)]
  [native(cls="MethodClosureClass", instance="MethodClosure", header="vm/object/MethodClosure.h")]
  public final class MethodClosure extends Function {
    override public function get prototype():*;
    override public function set prototype(p:*):void;
    public function MethodClosure();
  }
}
