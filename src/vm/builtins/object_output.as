// Part of the builtin library (see builtin.as for the whole): ObjectOutput (class 58).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(58)]
  public class ObjectOutput implements IDataOutput {
    public function ObjectOutput();
  }
}
