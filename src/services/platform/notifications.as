// In the API library: the remote-notification classes of pryle.notifications and NotificationType of
// pryle.desktop. A script subscribes with a set of notification styles and the host registers the application
// with the system for them; a notifier with listeners of "status", "notification" or "token" is on its player's
// list of notifiers. Bodies in services/platform/RemoteNotifierBodies.cpp.

//@typed
package pryle.notifications {

  import pryle.events.EventDispatcher;

  public class RemoteNotifierSubscribeOptions {
    private var _notificationStyles:Vector.<String>;
    public function RemoteNotifierSubscribeOptions();
    public function get notificationStyles():Vector.<String>;
    public function set notificationStyles(value:Vector.<String>):void;
  }

  [native(cls="qz::RemoteNotifierClass", instance="qz::RemoteNotifierObject", header="services/platform/RemoteNotifierObject.h")]
  public class RemoteNotifier extends EventDispatcher {
    private static var _supportedStyles:Vector.<String>;
    public function RemoteNotifier();
    public static native function get supportedNotificationStyles():Vector.<String>;
    public native function subscribe(options:RemoteNotifierSubscribeOptions = null):void;
    public native function unsubscribe():void;
  }
}

