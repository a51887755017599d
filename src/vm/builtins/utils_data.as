// Part of the builtin library (see builtin.as for the whole): Data input and
// output interfaces, Proxy and Dictionary (classes 43 to 46).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(43)]
  public interface IDataInput {
  }

  [Index(44)]
  public interface IDataOutput {
  }

  [Index(45)]
  public dynamic class Proxy {
    public function Proxy();
  }

  [Index(46)]
  public dynamic class Dictionary {
    public function Dictionary(weakKeys:Boolean = false);
  }
}
