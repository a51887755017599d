// The error of a call that needs a device permission the application does not hold (pryle.errors). Its
// constructor in api/video/StageVideoObject.cpp, beside its first user.

package pryle.errors {

  public dynamic class PermissionError extends Error {
    public function PermissionError(message:String = "", id:int = 0);
    public function toString():String;
  }
}
