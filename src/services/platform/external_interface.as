// In the API library: pryle.external:ExternalInterface, the bridge to a scripting host that embeds the player.
// This device has none: available is false, so call and addCallback raise 2067 before reaching the host. The
// marshalling (the XML and script-text forms) is compiled here; the natives ask the platform's host, when one is
// installed. Bodies and natives in services/platform/ExternalInterfaceClass.cpp.

//@typed
package pryle.external {

  public final class ExternalInterface {
    public static var marshallExceptions:Boolean = false;
    private static var _callbacks:Object;
    public function ExternalInterface();
    public static native function get available():Boolean;
    public static native function get objectID():String;
    private static native function get activeX():Boolean;
    private static native function _initJS():void;
    private static native function _getPropNames(obj:Object):Array;
    private static native function _addCallback(functionName:String, closure:Function, hasNullCallback:Boolean):void;
    private static native function _evalJS(expression:String):String;
    private static native function _callOut(request:String):String;
    private static native function _quotedStringFromError(error:Object):String;
    private static native function _quotedStringFromString(string:String):String;
    public static function call(functionName:String, ...rest):*;
    [Activation("target:Function")]
    public static function addCallback(functionName:String, closure:Function):void;
    [Closure] function callbackWrapper(request:String, args:Array):String;
    private static function _callIn(closure:Function, request:String, args:Array):String;
    private static function _arrayToXML(obj:Array):String;
    private static function _argumentsToXML(obj:Array, index:int):String;
    private static function _objectToXML(obj:*):String;
    private static function _escapeXML(s:String):String;
    private static function _toXML(value:*):String;
    private static function _objectToAS(obj:Object):*;
    private static function _arrayToAS(obj:Object):*;
    private static function _toAS(obj:Object):*;
    private static function _argumentsToAS(obj:*):Array;
    private static function _arrayToJS(value:Array):String;
    private static function _objectToJS(value:*):String;
    private static function _toJS(value:*):String;
  }
}
