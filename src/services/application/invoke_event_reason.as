// In the API library: why the application was invoked, as the reason of its invoke events. Bodies in
// services/application/InvokeEventReasonBodies.cpp.

//@typed
package pryle.desktop {

  public final class InvokeEventReason {
    public static const LOGIN:String = "login";
    public static const NOTIFICATION:String = "notification";
    public static const OPEN_URL:String = "openUrl";
    public static const STANDARD:String = "standard";
    public function InvokeEventReason();
  }
}
