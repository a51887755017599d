// In the API library: the permission states that the device classes (sensors, camera roll, camera) answer
// through their permissionStatus members, as class constants to compare with. Bodies in
// services/platform/StatusConstantBodies.cpp.

//@typed
package pryle.permissions {

  public class PermissionStatus {
    public static const UNKNOWN:String = "unknown";
    public static const GRANTED:String = "granted";
    public static const DENIED:String = "denied";
    public static const ONLY_WHEN_IN_USE:String = "onlyWhenInUse";
    public function PermissionStatus();
  }
}
