// Part of the builtin library (see builtin.as for the whole): the dynamic-property interfaces of object encoding (classes 47 and 48).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.net {

  [Index(47)]
  public interface IDynamicPropertyOutput {
    function writeDynamicProperty(name:String, value:*):void;
  }

  [Index(48)]
  public interface IDynamicPropertyWriter {
    function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void;
  }
}
