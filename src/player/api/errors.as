// Part of the API library (the list in src/api/CMakeLists.txt fixes the block's order): the player's
// own errors of the pryle.errors package. Each file is one script whose initialiser defines its classes.

//@typed
package pryle.errors {

  [ApiClass(0)]
  public dynamic class StackOverflowError extends Error {
    public function StackOverflowError(message:String = "", id:int = 0);
  }

  [ApiClass(1)]
  public dynamic class ScriptTimeoutError extends Error {
    public function ScriptTimeoutError(message:String = "", id:int = 0);
  }

  public dynamic class InvalidSWFError extends Error {
    public function InvalidSWFError(message:String = "", id:int = 0);
  }
}
