// In the API library: the input-method controls of pryle.system. On this device the system keyboard does
// all composition, so IME answers as unsupported and its operations change nothing; content that uses it
// still loads and runs. The bodies are in ImeClasses.cpp.

//@typed
package pryle.system {

  import pryle.events.EventDispatcher;

  public final class IMEConversionMode {
    public static const ALPHANUMERIC_FULL:String = "ALPHANUMERIC_FULL";
    public static const ALPHANUMERIC_HALF:String = "ALPHANUMERIC_HALF";
    public static const CHINESE:String = "CHINESE";
    public static const JAPANESE_HIRAGANA:String = "JAPANESE_HIRAGANA";
    public static const JAPANESE_KATAKANA_FULL:String = "JAPANESE_KATAKANA_FULL";
    public static const JAPANESE_KATAKANA_HALF:String = "JAPANESE_KATAKANA_HALF";
    public static const KOREAN:String = "KOREAN";
    public static const UNKNOWN:String = "UNKNOWN";
    public function IMEConversionMode();
  }

  public final class IME extends EventDispatcher {
    public function IME();
    public static native function get isSupported():Boolean;
    public static native function get enabled():Boolean;
    public static native function set enabled(value:Boolean):void;
    public static native function get conversionMode():String;
    public static native function set conversionMode(value:String):void;
    public static native function setCompositionString(composition:String):void;
    public static native function doConversion():void;
    public static native function compositionSelectionChanged(start:int, end:int):void;
    public static native function compositionAbandoned():void;
  }
}
