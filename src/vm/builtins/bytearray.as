// Part of the builtin library (see builtin.as for the whole): ByteArray (class 57).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(57)]
  public class ByteArray implements IDataInput2, IDataOutput2 {
    public function ByteArray();
  }
}
