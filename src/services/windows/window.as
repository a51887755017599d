// The application's windows for script: NativeWindowInitOptions (the settings a window is made with), NativeWindow
// (the one window of this device, wrapped around the main stage; any further window is refused) with its owner tree
// and ordering, and the constant classes that name window settings. Bodies and natives in services/windows/WindowClasses.cpp.

//@typed
package pryle.display {

  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.NativeWindowDisplayStateEvent;
  import pryle.geom.Point;
  import pryle.geom.Rectangle;

  [ApiClass(166)]
  [native(cls="qz::host::WindowInitOptionsClass", instance="qz::host::WindowInitOptionsObject", header="services/windows/WindowClasses.h")]
  public class NativeWindowInitOptions {
    public function NativeWindowInitOptions();
    public native function get type():String;
    public native function set type(value:String):void;
    public native function get systemChrome():String;
    public native function set systemChrome(value:String):void;
    public native function get renderMode():String;
    public native function set renderMode(value:String):void;
    public native function get transparent():Boolean;
    public native function set transparent(value:Boolean):void;
    public native function get minimizable():Boolean;
    public native function set minimizable(value:Boolean):void;
    public native function get maximizable():Boolean;
    public native function set maximizable(value:Boolean):void;
    public native function get resizable():Boolean;
    public native function set resizable(value:Boolean):void;
    public native function get owner():NativeWindow;
    public native function set owner(value:NativeWindow):void;
  }

  [ApiClass(452)]
  [ClassInit]
  [native(cls="qz::host::WindowClass", instance="qz::host::WindowObject", header="services/windows/WindowClasses.h")]
  public class NativeWindow extends EventDispatcher {
    private var bRequestedVisibility:Boolean;
    // The rectangle the bounds setter passes on once a minimized window is restored.
    private var _pendingBounds:Rectangle;

    private static var _supportsMenu:Boolean;
    private static var _supportsNotifyUser:Boolean;
    private static var _systemMinSize:Point;
    private static var _skipEnsureZOrder:Boolean;

    public function NativeWindow(initOptions:NativeWindowInitOptions);

    public static function get isSupported():Boolean;
    public static function get supportsMenu():Boolean;
    public static function get supportsNotification():Boolean;
    public static function get supportsTransparency():Boolean;
    public static function get systemMinSize():Point;
    public static native function get systemMaxSize():Point;
    private static native function _checkSupported():Boolean;
    private static native function _isRootPlayer():Boolean;
    private static native function _checkAccess():void;
    private static native function _restoreIsAsync():Boolean;
    private static native function initSupportsMenu():Boolean;
    private static native function initSupportsNotifyUser():Boolean;
    private static native function _supportsTransparency():Boolean;
    private static native function initSystemMinSize():Point;

    // The natives over the platform window.
    private native function _init(initOptions:NativeWindowInitOptions, reuseInitial:Boolean):void;
    public native function get stage():Stage;
    public native function close():void;
    public native function get closed():Boolean;
    private native function get _minimized():Boolean;
    private native function get _type():String;
    private native function get _systemChrome():String;
    private native function get _renderMode():String;
    private native function get _transparent():Boolean;
    private native function get _minimizable():Boolean;
    private native function get _maximizable():Boolean;
    private native function get _resizable():Boolean;
    private native function get _bounds():Rectangle;
    private native function set _bounds(rect:Rectangle):void;
    private native function set _x(value:Number):void;
    private native function set _y(value:Number):void;
    private native function set _width(value:Number):void;
    private native function set _height(value:Number):void;
    private native function _minimize():void;
    private native function _maximize():void;
    private native function _restore():void;
    private native function _startMove():Boolean;
    private native function _startResize(edgeOrCorner:String):Boolean;
    private native function _orderToFront():Boolean;
    private native function _orderToBack():Boolean;
    private native function _orderInFrontOf(window:NativeWindow):Boolean;
    private native function _orderInBackOf(window:NativeWindow):Boolean;
    public native function get alwaysInFront():Boolean;
    public native function set alwaysInFront(value:Boolean):void;
    private native function get _active():Boolean;
    private native function _activate():void;
    public native function notifyUser(type:String):void;
    private native function get _title():String;
    private native function set _title(value:String):void;
    private native function get _minSize():Point;
    private native function set _minSize(size:Point):void;
    private native function get _maxSize():Point;
    private native function set _maxSize(size:Point):void;
    private native function get _visible():Boolean;
    private native function set _visible(value:Boolean):void;
    private native function get _displayState():String;
    public native function globalToScreen(globalPoint:Point):Point;
    // NOTE: menus are typed Object: this file comes before the menu classes in the block.
    public native function get menu():Object;
    private native function set _menu(value:Object):void;
    private native function get _owner():NativeWindow;
    private native function set _owner(value:NativeWindow):void;
    private native function get _ownedWindows():Vector.<NativeWindow>;
    private native function _listDisplayedWindowsInFrontToBackZOrder():Vector.<NativeWindow>;

    // What scripts use: argument and state checks over the natives.
    public function get title():String;
    public function set title(value:String):void;
    public function get bounds():Rectangle;
    public function set bounds(rect:Rectangle):void;
    public function get x():Number;
    public function set x(value:Number):void;
    public function get y():Number;
    public function set y(value:Number):void;
    public function get width():Number;
    public function set width(value:Number):void;
    public function get height():Number;
    public function set height(value:Number):void;
    public function get displayState():String;
    public function get systemChrome():String;
    public function get transparent():Boolean;
    public function get type():String;
    public function get minimizable():Boolean;
    public function get maximizable():Boolean;
    public function get resizable():Boolean;
    public function get renderMode():String;
    public function get active():Boolean;
    public function get minSize():Point;
    public function set minSize(size:Point):void;
    public function get maxSize():Point;
    public function set maxSize(size:Point):void;
    public function get visible():Boolean;
    public function set visible(value:Boolean):void;
    public function get actualVisibility():Boolean;
    public function set menu(value:Object):void;
    public function get owner():NativeWindow;
    public function startMove():Boolean;
    public function startResize(edgeOrCorner:String = "BR"):Boolean;
    public function minimize():void;
    public function maximize():void;
    public function restore():void;
    public function activate():void;
    public function listOwnedWindows():Vector.<NativeWindow>;
    public function listOwnedWindowsOnScreen():Vector.<NativeWindow>;
    public function orderToFront():Boolean;
    public function orderToBack():Boolean;
    public function orderInFrontOf(window:NativeWindow):Boolean;
    public function orderInBackOf(window:NativeWindow):Boolean;
    public override function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    public override function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;

    // The owner tree: its listeners take the events they hear.
    private function addOwnedWindow(window:NativeWindow):void;
    private function removeOwnedWindow(window:NativeWindow):void;
    private function closedOwnerWindow(event:Event = null):void;
    private function closedOwnedWindow(event:Event):void;
    private function displayStateChangeForOwnerWindow(event:NativeWindowDisplayStateEvent):void;
    private function displayStateChangeForOwnedWindow(event:NativeWindowDisplayStateEvent):void;
    private function restoredForBounds(event:NativeWindowDisplayStateEvent):void;
    private function _traceWindowList(list:Vector.<NativeWindow>, prefix:String):void;
    private function _traceZOrderWindowList(prefix:String):void;
    private function _isDisplayed():Boolean;
    private function _ownerChainIsDisplayed():Boolean;
    private function _showHide(show:Boolean):void;
    private function _ensureZOrder():void;
    private function _implOrderToFront():void;
    private function _implOrderToBack():void;
  }

  public final class NativeWindowType {
    public static const NORMAL:String = "normal";
    public static const LIGHTWEIGHT:String = "lightweight";
    public static const UTILITY:String = "utility";
    public function NativeWindowType();
  }

  public final class NativeWindowSystemChrome {
    public static const NONE:String = "none";
    public static const STANDARD:String = "standard";
    public static const ALTERNATE:String = "alternate";
    public function NativeWindowSystemChrome();
  }

  public final class NativeWindowRenderMode {
    public static const AUTO:String = "auto";
    public static const CPU:String = "cpu";
    public static const DIRECT:String = "direct";
    public static const GPU:String = "gpu";
    public function NativeWindowRenderMode();
  }

  public final class NativeWindowDisplayState {
    public static const NORMAL:String = "normal";
    public static const MAXIMIZED:String = "maximized";
    public static const MINIMIZED:String = "minimized";
    public function NativeWindowDisplayState();
  }

  public final class NativeWindowResize {
    public static const TOP:String = "T";
    public static const LEFT:String = "L";
    public static const BOTTOM:String = "B";
    public static const RIGHT:String = "R";
    public static const TOP_LEFT:String = "TL";
    public static const TOP_RIGHT:String = "TR";
    public static const BOTTOM_LEFT:String = "BL";
    public static const BOTTOM_RIGHT:String = "BR";
    public static const NONE:String = "";
    public function NativeWindowResize();
  }
}
