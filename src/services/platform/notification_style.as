// In the API library: the styles a remote notification may take, as class constants. Bodies in
// services/platform/StatusConstantBodies.cpp.

//@typed
package pryle.notifications {

  public class NotificationStyle {
    public static const ALERT:String = "alert";
    public static const SOUND:String = "sound";
    public static const BADGE:String = "badge";
    public function NotificationStyle();
  }
}
