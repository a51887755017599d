// In the API library: native extensions for script (pryle.external). ExtensionContext runs an extension's native
// functions and hears its status events; ExtensionInfo describes a registered extension. Natives and bodies in
// services/extensions/ExtensionClasses.cpp, the registry in services/extensions/ExtensionRegistry.cpp.

//@typed
package pryle.external {

  import pryle.events.EventDispatcher;
  import pryle.filesystem.File;

  [native(cls="qz::extensions::ExtensionContextClass", instance="qz::extensions::ExtensionContextObject", header="services/extensions/ExtensionContextObject.h")]
  public final class ExtensionContext extends EventDispatcher {
    private var _functionNames:Vector.<String>;
    public function ExtensionContext();
    public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext;
    private static native function _createExtensionContext(extensionID:String, contextType:String):ExtensionContext;
    public static function getExtensionDirectory(extensionID:String):File;
    private static native function _getExtensionDirectory(extensionID:String):String;
    public static native function loadExtension(extensionID:String, qoxFolder:File):Boolean;
    public static native function getExtensionInfo(extensionID:String):ExtensionInfo;
    public static native function get knownExtensions():Vector.<String>;
    public function call(functionName:String, ...args):Object;
    private native function _call(functionName:String, args:Array):Object;
    public function get functions():Vector.<String>;
    private native function get _functions():Vector.<String>;
    public function get actionScriptData():Object;
    public function set actionScriptData(value:Object):void;
    private native function getActionScriptData():Object;
    private native function setActionScriptData(value:Object):void;
    private native function get _disposed():Boolean;
    public native function dispose():void;
  }

  [native(cls="qz::extensions::ExtensionInfoClass", instance="qz::extensions::ExtensionInfoObject", header="services/extensions/ExtensionContextObject.h")]
  public final class ExtensionInfo {
    private static var _handedOut:Array;
    public function ExtensionInfo();
    public native function get extensionID():String;
    public native function get inAppDescriptor():Boolean;
    public native function get isDynamic():Boolean;
    public native function get isLoaded():Boolean;
    public native function get name():String;
    public native function get description():String;
    public native function get copyright():String;
    public native function get versionNumber():String;
    public native function load():Boolean;
  }
}
