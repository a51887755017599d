// In the API library: the network-information classes of pryle.net. This
// platform does not offer NetworkInfo; its value classes exist so content can
// make and read them. Bodies in net/NetworkInfoBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  public final class IPVersion {
    public static const IPV4:String = "IPv4";
    public static const IPV6:String = "IPv6";
    public function IPVersion();
  }

  public class InterfaceAddress {
    public var address:String = "";
    public var broadcast:String = "";
    public var prefixLength:int = -1;
    public var ipVersion:String = "IPv4";
    public function InterfaceAddress();
  }

  public class NetworkInterface {
    public var name:String = "";
    public var displayName:String = "";
    public var mtu:int = -1;
    public var hardwareAddress:String = "";
    public var active:Boolean = false;
    public var addresses:Vector.<InterfaceAddress> = null;
    public var parent:NetworkInterface = null;
    public var subInterfaces:Vector.<NetworkInterface> = null;
    public function NetworkInterface();
  }

  public class NetworkInfo extends EventDispatcher {
    public function NetworkInfo();
    public static function get isSupported():Boolean;
    public static function get networkInfo():NetworkInfo;
    public static function get permissionStatus():String;
    public function findInterfaces():Vector.<NetworkInterface>;
  }
}
