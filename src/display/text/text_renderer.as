// In the API library: pryle.text:TextRenderer, the anti-aliasing settings content sets for its text (the
// override of the version's default, the maximal level, the display mode and the tables of cutoffs per
// font), and pryle.text:CSMSettings, one size's cutoffs in such a table. Natives in
// display/text/TextRendererClass.cpp.

//@typed
package pryle.text {

  public final class CSMSettings {
    public var fontSize:Number;
    public var insideCutoff:Number;
    public var outsideCutoff:Number;
    public function CSMSettings(fontSize:Number, insideCutoff:Number, outsideCutoff:Number);
  }

  public final class TextRenderer {
    public function TextRenderer();
    public static native function get antiAliasType():String;
    public static native function set antiAliasType(value:String):void;
    public static native function get maxLevel():int;
    public static native function set maxLevel(value:int):void;
    public static native function get displayMode():String;
    public static native function set displayMode(value:String):void;
    public static native function setAdvancedAntiAliasingTable(fontName:String, fontStyle:String,
                                                               colorType:String,
                                                               advancedAntiAliasingTable:Array):void;
  }
}
