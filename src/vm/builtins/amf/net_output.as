// Part of the builtin library (see builtin.as for the whole): DynamicPropertyOutput (class 59).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.net {

  // Handed to writeDynamicProperties by the AMF3 writer; calls after that
  // call has returned do nothing.
  [Index(59)]
  [native(cls="ObjectStreamClass", instance="ObjectOutputObject", header="vm/builtins/amf/ObjectStream.h")]
  public class DynamicPropertyOutput implements IDynamicPropertyOutput {
    public function DynamicPropertyOutput();
    public native function writeDynamicProperty(name:String, value:*):void;
  }
}
