// Part of the builtin library (see builtin.as for the whole): DynamicPropertyOutput (class 59).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.net {

  [Index(59)]
  public class DynamicPropertyOutput implements IDynamicPropertyOutput {
    public function DynamicPropertyOutput();
  }
}
