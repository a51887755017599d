// Part of the builtin library (see builtin.as for the whole): Vector and its element classes (classes 11 to 16).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package __AS3__.vec {

  [Index(11)]
  public final class Vector {
  }

  [Index(12)]
  public dynamic class Vector$object {
    public function Vector$object(length:uint = 0, fixed:Boolean = false);
  }

  [Index(13)]
  public dynamic class Vector$int {
    public function Vector$int(length:uint = 0, fixed:Boolean = false);
  }

  [Index(14)]
  public dynamic class Vector$uint {
    public function Vector$uint(length:uint = 0, fixed:Boolean = false);
  }

  [Index(15)]
  public dynamic class Vector$double {
    public function Vector$double(length:uint = 0, fixed:Boolean = false);
  }

  [Index(16)]
  public dynamic class Vector$float {
    public function Vector$float(length:uint = 0, fixed:Boolean = false);
  }
}
