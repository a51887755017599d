// Part of the builtin library (see builtin.as for the whole): JSON and its reviver walker (classes 38 and 39).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(38)]
  public final class JSON {
    public function JSON();
  }

  // The reviver walk of JSON.parse; not visible outside the library.
  [Index(39)]
  internal final class Walker {
    public var reviver:Function;
    public function Walker(reviver:Function);
  }
}
