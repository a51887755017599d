// In the API library: the icon classes of pryle.desktop. This platform gives no icon a platform icon (there are
// no dock or tray icons, and windows show none), so the kinds of interactive icon answer as icons without one.
// Bodies in services/windows/IconBodies.cpp.

//@typed
package pryle.desktop {

  import pryle.display.NativeMenu;
  import pryle.events.EventDispatcher;

  public class Icon extends EventDispatcher {
    private var _bitmaps:Array;
    public function Icon();
    public function get bitmaps():Array;
    public function set bitmaps(value:Array):void;
  }

  public class InteractiveIcon extends Icon {
    public function InteractiveIcon();
    public override function get bitmaps():Array;
    public override function set bitmaps(value:Array):void;
    public function get width():int;
    public function get height():int;
  }

  public class DockIcon extends InteractiveIcon {
    private var _menu:NativeMenu;
    public function DockIcon();
    public override function get bitmaps():Array;
    public override function set bitmaps(value:Array):void;
    public override function get width():int;
    public override function get height():int;
    public function get menu():NativeMenu;
    public function set menu(value:NativeMenu):void;
    public function bounce(priority:String = "informational"):void;
  }

  public class SystemTrayIcon extends InteractiveIcon {
    public static const MAX_TIP_LENGTH:Number = 63;
    private var _tooltip:String;
    private var _menu:NativeMenu;
    public function SystemTrayIcon();
    public override function get bitmaps():Array;
    public override function set bitmaps(value:Array):void;
    public override function get width():int;
    public override function get height():int;
    public function get tooltip():String;
    public function set tooltip(value:String):void;
    public function get menu():NativeMenu;
    public function set menu(value:NativeMenu):void;
  }

  public class NativeWindowIcon extends InteractiveIcon {
    private var _windowBitmaps:Array;
    public function NativeWindowIcon();
    public override function get bitmaps():Array;
    public override function set bitmaps(value:Array):void;
    public override function get width():int;
    public override function get height():int;
  }
}
