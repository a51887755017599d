// The application as a whole for script: NativeApplication (its descriptor and identity, the exit, invoke events
// kept for listeners added later, presence and network-change events). Bodies and natives in
// services/application/ApplicationClasses.cpp.

//@typed
package pryle.desktop {

  import pryle.events.EventDispatcher;
  import pryle.events.Event;
  import pryle.events.KeyboardEvent;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;
  import pryle.events.InvokeEvent;
  import pryle.events.BrowserInvokeEvent;
  import pryle.system.Security;

  // NOTE: menus and windows are typed Object here
  // because this file comes before the window and menu classes in the block.
  [ApiClass(454)]
  [ClassInit]
  [native(cls="qz::host::NativeApplicationClass", instance="qz::host::NativeApplicationObject", header="services/application/ApplicationClasses.h")]
  public final class NativeApplication extends EventDispatcher {
    private var queuedEvents:Array;
    private var timers:Object;
    private var networkChangeTimer:Timer;
    private var presenceChangeTimer:Timer;
    private var nPresenceListeners:int;
    private var nPresenceIdleThreshold:int;
    private var bPresenceUserIsIdle:Boolean;
    private var inDispatchInvokeEvent:Boolean;

    private static const kInvalidParamError:int = 2004;
    private static var _instance:NativeApplication;
    private static var _supportsMenu:Boolean;
    private static var _supportsDockIcon:Boolean;
    private static var _supportsSystemTrayIcon:Boolean;
    private static var _thisApplicationPath:String;

    public function NativeApplication();

    public static function get nativeApplication():NativeApplication;
    public static function get supportsMenu():Boolean;
    public static function get supportsDockIcon():Boolean;
    public static function get supportsSystemTrayIcon():Boolean;
    public static native function get supportsDefaultApplication():Boolean;
    public static native function get supportsStartAtLogin():Boolean;
    private static native function _createSingleton():void;
    private static native function initSupportsMenu():Boolean;
    private static native function initSupportsDockIcon():Boolean;
    private static native function initSupportsSystemTrayIcon():Boolean;
    private static native function initThisApplicationPath():String;
    private static native function _hasBundleIdentifier():Boolean;

    public native function get applicationDescriptor():XML;
    public native function get applicationID():String;
    public native function get publisherID():String;
    public native function get runtimeVersion():String;
    public native function get runtimePatchLevel():uint;
    public native function get autoExit():Boolean;
    public native function set autoExit(value:Boolean):void;
    public native function get systemIdleMode():String;
    public native function set systemIdleMode(value:String):void;
    public native function get executeInBackground():Boolean;
    public native function set executeInBackground(value:Boolean):void;
    public native function get timeSinceLastUserInput():int;
    public native function get openedWindows():Array;
    public native function get activeWindow():Object;
    public native function get menu():Object;
    public native function set menu(value:Object):void;
    public native function get startAtLogin():Boolean;
    public native function set startAtLogin(value:Boolean):void;
    public native function get isCompiledAOT():Boolean;
    public native function get isActive():Boolean;
    public native function get icon():Object;
    public native function exit(errorCode:int = 0):void;
    public native function cut():Boolean;
    public native function copy():Boolean;
    public native function paste():Boolean;
    public native function clear():Boolean;
    public native function selectAll():Boolean;

    public function get idleThreshold():int;
    public function set idleThreshold(value:int):void;
    public override function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    public override function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    public override function dispatchEvent(event:Event):Boolean;
    public function activate(window:Object = null):void;

    public function verifyKnownExtension(extension:String):void;
    public function getKnownExtensionName(extension:String):String;
    public function getKnownExtensionContentType(extension:String):String;
    public function getKnownExtensionIcons(extension:String):Array;
    public function getDefaultApplication(extension:String):String;
    public function isSetAsDefaultApplication(extension:String):Boolean;
    public function setAsDefaultApplication(extension:String):void;
    public function removeAsDefaultApplication(extension:String):void;

    private function onCheckForPresenceChange(event:TimerEvent):void;
    private function onNetworkChange():void;
    private function onNetworkChangeTimer(event:TimerEvent):void;
    private function _onKeyDownCapture(event:KeyboardEvent):void;
    private function _onKeyDownBubble(event:KeyboardEvent):void;
    private native function get _isRootPlayer():Boolean;
    private native function _timeSinceLastMouseOrKeyboardEvent():int;
    private native function registerClosures(onNetworkChange:Function):void;
    private native function _activate(window:Object):void;
    private native function _menuPerformKeyEquivalent(menu:Object, event:KeyboardEvent):Boolean;
    private native function performKeyEquivalent(event:KeyboardEvent):void;
    private native function _getDefaultApplication(extension:String, name:String):String;
    private native function _isSetAsDefaultApplication(extension:String, name:String):Boolean;
    private native function _setAsDefaultApplication(extension:String, name:String, contentType:String,
                                                     icons:Array):void;
    private native function _removeAsDefaultApplication(extension:String, name:String):void;
  }

  // One late invoke listener's replay: the events dispatched before it was added, heard once through a dispatcher
  // of its own whose target is the application object.
  internal final class InvokeReplay {
    internal var app:NativeApplication;
    internal var timer:Timer;
    internal var events:Array;
    internal var type:String;
    internal var listener:Function;
    internal var useCapture:Boolean;
    internal var priority:int;
    internal var useWeakReference:Boolean;
    public function InvokeReplay();
    internal function onTimer(event:TimerEvent):void;
  }
}
