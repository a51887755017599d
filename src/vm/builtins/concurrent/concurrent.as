// Part of the builtin library (see builtin.as for the whole): Mutex and Condition (classes 55 and 56).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.concurrent {

  [Index(55)]
  public final class Mutex {
    public function Mutex();
  }

  [Index(56)]
  public final class Condition {
    public function Condition(mutex:Mutex);
  }
}
