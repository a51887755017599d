// Part of the builtin library (see builtin.as for the whole): IExternalizable (class 49).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  [Index(49)]
  public interface IExternalizable {
    function writeExternal(output:IDataOutput):void;
    function readExternal(input:IDataInput):void;
  }
}
