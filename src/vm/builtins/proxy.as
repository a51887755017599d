// Part of the builtin library (see builtin.as for the whole): Proxy and Dictionary (classes 45 and 46).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(45)]
  public dynamic class Proxy {
    public function Proxy();
  }

  [Index(46)]
  public dynamic class Dictionary {
    public function Dictionary(weakKeys:Boolean = false);
  }
}
