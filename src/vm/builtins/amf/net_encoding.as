// Part of the builtin library (see builtin.as for the whole): ObjectEncoding (class 50).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.net {

  [Index(50)]
  [native(cls="ObjectEncodingClass", header="vm/builtins/amf/ObjectEncodingClass.h")]
  public final class ObjectEncoding {
    public static const AMF0:uint = 0;
    public static const AMF3:uint = 3;
    public static const DEFAULT:uint = 3;
    public static native function get dynamicPropertyWriter():IDynamicPropertyWriter;
    public static native function set dynamicPropertyWriter(value:IDynamicPropertyWriter):void;
    public function ObjectEncoding();
  }
}
