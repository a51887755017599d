// Part of the builtin library (see builtin.as for the whole): RegExp (class 37).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(37)]
  public dynamic class RegExp {
    public static const length:int = 1;
    public function RegExp(pattern:* = undefined, options:* = undefined);
  }
}
