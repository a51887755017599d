// Part of the builtin library (see builtin.as for the whole): Array (class 10).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(10)]
  [native(cls="ArrayClass", instance="ArrayObject", header="vm/object/ArrayClass.h")]
  public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;
    public native function get length():uint;
    public native function set length(newLength:uint):void;
    public function Array(...args);
  }
}
