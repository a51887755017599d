// The error of a call that needs a device permission the application does not hold (pryle.errors). Bodies in
// services/platform/PermissionErrorBodies.cpp.

//@typed
package pryle.errors {

  public dynamic class PermissionError extends Error {
    public function PermissionError(message:String = "", id:int = 0);
    public function toString():String;
  }
}
