// Part of the API library: the process and player controls of pryle.system. The IME object's getter is with the
// input-method classes (api/ime/ImeClasses.cpp).

//@typed
package pryle.system {

  public final class System {
    private static var theIME:IME;
    public static native function exit(code:uint):void;
    public static native function pause():void;
    public static native function resume():void;
    public static native function get ime():IME;
    public static native function get totalMemory():uint;
    public static native function get totalMemoryNumber():Number;
    public static native function get freeMemory():Number;
    public static native function get privateMemory():Number;
    public static native function get processCPUUsage():Number;
    public static native function get useCodePage():Boolean;
    public static native function set useCodePage(value:Boolean):void;
    public static native function get vmVersion():String;
    public static native function setClipboard(text:String):void;
    public static native function gc():void;
    public static native function pauseForGCIfCollectionImminent(imminence:Number = 0.75):void;
    public static native function disposeXML(node:XML):void;
    public static native function output(text:String):void;
    public static native function error(text:String):void;
    public static native function input():String;
    public static native function set poisonStrings(value:Boolean):void;
    public static native function get containsDebugInfo():Boolean;
  }
}
