// In the API library: pryle.desktop:NotificationType, the kinds of notification a user may be shown. Its body is
// in services/platform/RemoteNotifierBodies.cpp.

//@typed
package pryle.desktop {

  public final class NotificationType {
    public static const INFORMATIONAL:String = "informational";
    public static const CRITICAL:String = "critical";
    public function NotificationType();
  }
}
