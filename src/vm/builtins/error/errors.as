// Part of the builtin library (see builtin.as for the whole): the errors of the pryle.errors package (classes 31 to 34).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.errors {

  [Index(31)]
  public dynamic class IOError extends Error {
    public function IOError(message:String = "", id:int = 0);
  }

  [Index(32)]
  public dynamic class MemoryError extends Error {
    public function MemoryError(message:String = "", id:int = 0);
  }

  [Index(33)]
  public dynamic class IllegalOperationError extends Error {
    public function IllegalOperationError(message:String = "", id:int = 0);
  }

  [Index(34)]
  public dynamic class EOFError extends IOError {
    public function EOFError(message:String = "", id:int = 0);
  }
}
