// In the API library: pryle.permissions:PermissionManager, an event dispatcher that tells the status of a device
// resource's permission and asks for it, answering with "permissionStatus". Nothing in the API names a resource
// for it, so a PermissionManager made by new has none: its resource type and status are null and a request asks
// for nothing. Bodies in services/platform/PermissionManagerClass.cpp.

//@typed
package pryle.permissions {

  import pryle.events.EventDispatcher;

  [native(cls="qz::PermissionManagerClass", instance="qz::PermissionManagerObject", header="services/platform/PermissionManagerClass.h")]
  public class PermissionManager extends EventDispatcher {
    public function PermissionManager();
    public native function get resourceType():String;
    public native function get permissionStatus():String;
    public native function requestPermission():void;
  }
}
