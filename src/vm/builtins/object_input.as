// Part of the builtin library (see builtin.as for the whole): ObjectInput (class 53).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(53)]
  public class ObjectInput implements IDataInput {
    public function ObjectInput();
  }
}
