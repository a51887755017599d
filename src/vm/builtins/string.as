// Part of the builtin library (see builtin.as for the whole): String (class 9).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(9)]
  [native(cls="StringClass", instance="String", header="vm/names/StringClass.h", instanceSize="0", instanceSlots="0")]
  public final class String {
    public static const length:int = 1;
    public native function get length():int;
    public function String(value:* = "");
  }
}
