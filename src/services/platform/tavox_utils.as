// In the API library: the authoring-tool bridges and the product manager of tavox.utils. None of them works on
// this platform: the bridges refuse with the authoring error, the product manager answers false or null.
// Bodies in services/platform/SmallServicesBodies.cpp.

//@typed
package tavox.utils {

  import pryle.events.EventDispatcher;

  public class XMLUI {
    public function XMLUI();
    public static function getProperty(name:String):String;
    public static function setProperty(name:String, value:String):void;
    public static function accept():void;
    public static function cancel():void;
  }

  public class CustomActions {
    public function CustomActions();
    public static function installActions(name:String, data:String):void;
    public static function uninstallActions(name:String):void;
    public static function getActions(name:String):String;
    public static function get actionsList():Array;
  }

  public final class ProductManager extends EventDispatcher {
    private var _flag:Boolean;
    public function ProductManager(name:String = null, shared:Boolean = false);
    public static function get isAllowed():Boolean;
    public function get running():Boolean;
    public function get installed():Boolean;
    public function get installedVersion():String;
    public function launch(arguments:String = null):Boolean;
    public function doSelfUpgrade(os:String):Boolean;
    public function doDownload(caption:String, path:String):Boolean;
    public function download(caption:String = null, fileName:String = null, pathElements:Array = null):Boolean;
    public function validate(s:String):String;
  }
}
