// The script view of fonts, pryle.text: Font (embedded fonts of the movie,
// fonts registered by script) and its two constant classes. Natives in
// display/text/FontClass.cpp.

//@typed
package pryle.text {

  import pryle.utils.ByteArray;

  public final class FontType {
    public static const EMBEDDED:String = "embedded";
    public static const EMBEDDED_CFF:String = "embeddedCFF";
    public static const DEVICE:String = "device";
    public function FontType();
  }

  public final class FontStyle {
    public static const REGULAR:String = "regular";
    public static const BOLD:String = "bold";
    public static const ITALIC:String = "italic";
    public static const BOLD_ITALIC:String = "boldItalic";
    public function FontStyle();
  }

  public class Font {
    private var _fullName:String;
    private var _fontName:String;
    private var _fontType:String;
    private var _fontStyle:String;
    // The fonts registered by script, shape-record fonts and CFF fonts, one per full name.
    private static var _registered:Array;
    private static var _registeredCff:Array;

    public function Font();
    public static native function enumerateFonts(enumerateDeviceFonts:Boolean = false):Array;
    public static native function registerFont(font:Class):void;
    public static native function registerFontFromByteArray(bytes:ByteArray):void;
    public native function get fontName():String;
    public native function get fontStyle():String;
    public native function get fontType():String;
    public native function hasGlyphs(str:String):Boolean;
  }
}
