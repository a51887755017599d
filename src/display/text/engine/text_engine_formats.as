// In the API library: the formats of pryle.text.engine (FontDescription, ElementFormat, FontMetrics, TabStop), the
// justifiers and the package's constant classes. Every setter validates and keeps the value as a code; a locked
// format refuses every setter, so lines composed from it never see it change. Bodies in
// display/text/engine/FormatBodies.cpp.

//@typed
package pryle.text.engine {

  import pryle.geom.Rectangle;
  import pryle.utils.ByteArray;

  public final class FontDescription {
    private var _fontName:String;
    private var _fontWeight:int;
    private var _fontPosture:int;
    private var _fontLookup:int;
    private var _renderingMode:int;
    private var _cffHinting:int;
    private var _locked:Boolean;
    public function FontDescription(fontName:String = "_serif", fontWeight:String = "normal",
                                    fontPosture:String = "normal", fontLookup:String = "device",
                                    renderingMode:String = "cff", cffHinting:String = "horizontalStem");
    public function get fontName():String;
    public function set fontName(value:String):void;
    public function get fontWeight():String;
    public function set fontWeight(value:String):void;
    public function get fontPosture():String;
    public function set fontPosture(value:String):void;
    public function get fontLookup():String;
    public function set fontLookup(value:String):void;
    public function get renderingMode():String;
    public function set renderingMode(value:String):void;
    public function get cffHinting():String;
    public function set cffHinting(value:String):void;
    public function get locked():Boolean;
    public function set locked(value:Boolean):void;
    public function clone():FontDescription;
    public static function isFontCompatible(fontName:String, fontWeight:String, fontPosture:String):Boolean;
    public static function isDeviceFontCompatible(fontName:String, fontWeight:String, fontPosture:String):Boolean;
    public static function createFromByteArray(fontName:String, fontData:ByteArray, fontWeight:String = "normal",
                                               fontPosture:String = "normal"):FontDescription;
  }

  public final class FontMetrics {
    public var emBox:Rectangle;
    public var strikethroughOffset:Number;
    public var strikethroughThickness:Number;
    public var underlineOffset:Number;
    public var underlineThickness:Number;
    public var subscriptOffset:Number;
    public var subscriptScale:Number;
    public var superscriptOffset:Number;
    public var superscriptScale:Number;
    public var lineGap:Number;
    public function FontMetrics(emBox:Rectangle, strikethroughOffset:Number, strikethroughThickness:Number,
                                underlineOffset:Number, underlineThickness:Number, subscriptOffset:Number,
                                subscriptScale:Number, superscriptOffset:Number, superscriptScale:Number,
                                lineGap:Number = 0);
  }

  public final class ElementFormat {
    private var _fontDescription:FontDescription;
    private var _fontSize:Number;
    private var _color:uint;
    private var _alpha:Number;
    private var _textRotation:int;
    private var _dominantBaseline:int;
    private var _alignmentBaseline:int;
    private var _baselineShift:Number;
    private var _kerning:int;
    private var _trackingRight:Number;
    private var _trackingLeft:Number;
    private var _locale:String;
    private var _breakOpportunity:int;
    private var _digitCase:int;
    private var _digitWidth:int;
    private var _ligatureLevel:int;
    private var _typographicCase:int;
    private var _locked:Boolean;
    public function ElementFormat(fontDescription:FontDescription = null, fontSize:Number = 12, color:uint = 0,
                                  alpha:Number = 1, textRotation:String = "auto", dominantBaseline:String = "roman",
                                  alignmentBaseline:String = "useDominantBaseline", baselineShift:Number = 0,
                                  kerning:String = "on", trackingRight:Number = 0, trackingLeft:Number = 0,
                                  locale:String = "en", breakOpportunity:String = "auto",
                                  digitCase:String = "default", digitWidth:String = "default",
                                  ligatureLevel:String = "common", typographicCase:String = "default");
    public function get fontDescription():FontDescription;
    public function set fontDescription(value:FontDescription):void;
    public function get fontSize():Number;
    public function set fontSize(value:Number):void;
    public function get color():uint;
    public function set color(value:uint):void;
    public function get alpha():Number;
    public function set alpha(value:Number):void;
    public function get textRotation():String;
    public function set textRotation(value:String):void;
    public function get dominantBaseline():String;
    public function set dominantBaseline(value:String):void;
    public function get alignmentBaseline():String;
    public function set alignmentBaseline(value:String):void;
    public function get baselineShift():Number;
    public function set baselineShift(value:Number):void;
    public function get kerning():String;
    public function set kerning(value:String):void;
    public function get trackingRight():Number;
    public function set trackingRight(value:Number):void;
    public function get trackingLeft():Number;
    public function set trackingLeft(value:Number):void;
    public function get locale():String;
    public function set locale(value:String):void;
    public function get breakOpportunity():String;
    public function set breakOpportunity(value:String):void;
    public function get digitCase():String;
    public function set digitCase(value:String):void;
    public function get digitWidth():String;
    public function set digitWidth(value:String):void;
    public function get ligatureLevel():String;
    public function set ligatureLevel(value:String):void;
    public function get typographicCase():String;
    public function set typographicCase(value:String):void;
    public function get locked():Boolean;
    public function set locked(value:Boolean):void;
    public function getFontMetrics():FontMetrics;
    public function clone():ElementFormat;
  }

  public final class TabStop {
    private var _alignment:int;
    private var _position:Number;
    private var _decimalAlignmentToken:String;
    public function TabStop(alignment:String = "start", position:Number = 0, decimalAlignmentToken:String = "");
    public function get alignment():String;
    public function set alignment(value:String):void;
    public function get position():Number;
    public function set position(value:Number):void;
    public function get decimalAlignmentToken():String;
    public function set decimalAlignmentToken(value:String):void;
  }

  public class TextJustifier {
    private var _locale:String;
    private var _lineJustification:int;
    public function TextJustifier(locale:String, lineJustification:String);
    public function get locale():String;
    private function setLocale(value:String):void;
    public function get lineJustification():String;
    public function set lineJustification(value:String):void;
    public function clone():TextJustifier;
    public static function getJustifierForLocale(locale:String):TextJustifier;
  }

  public final class SpaceJustifier extends TextJustifier {
    private var _letterSpacing:Boolean;
    private var _minimumSpacing:Number = 0.5;
    private var _optimumSpacing:Number = 1;
    private var _maximumSpacing:Number = 1.5;
    public function SpaceJustifier(locale:String = "en", lineJustification:String = "unjustified",
                                   letterSpacing:Boolean = false);
    public function get letterSpacing():Boolean;
    public function set letterSpacing(value:Boolean):void;
    public function get minimumSpacing():Number;
    public function set minimumSpacing(value:Number):void;
    public function get optimumSpacing():Number;
    public function set optimumSpacing(value:Number):void;
    public function get maximumSpacing():Number;
    public function set maximumSpacing(value:Number):void;
    public override function clone():TextJustifier;
    private function cloneSpacing(justifier:SpaceJustifier):void;
  }

  public final class EastAsianJustifier extends TextJustifier {
    private var _justificationStyle:int;
    private var _composeTrailingIdeographicSpaces:Boolean;
    public function EastAsianJustifier(locale:String = "ja", lineJustification:String = "allButLast",
                                       justificationStyle:String = "pushInKinsoku");
    public function get justificationStyle():String;
    public function set justificationStyle(value:String):void;
    public function get composeTrailingIdeographicSpaces():Boolean;
    public function set composeTrailingIdeographicSpaces(value:Boolean):void;
    public override function clone():TextJustifier;
  }

  public final class BreakOpportunity {
    public static const AUTO:String = "auto";
    public static const ANY:String = "any";
    public static const NONE:String = "none";
    public static const ALL:String = "all";
    public function BreakOpportunity();
  }

  public final class CFFHinting {
    public static const NONE:String = "none";
    public static const HORIZONTAL_STEM:String = "horizontalStem";
    public function CFFHinting();
  }

  public final class DigitCase {
    public static const DEFAULT:String = "default";
    public static const LINING:String = "lining";
    public static const OLD_STYLE:String = "oldStyle";
    public function DigitCase();
  }

  public final class DigitWidth {
    public static const DEFAULT:String = "default";
    public static const PROPORTIONAL:String = "proportional";
    public static const TABULAR:String = "tabular";
    public function DigitWidth();
  }

  public final class FontLookup {
    public static const DEVICE:String = "device";
    public static const EMBEDDED_CFF:String = "embeddedCFF";
    public function FontLookup();
  }

  public final class FontPosture {
    public static const NORMAL:String = "normal";
    public static const ITALIC:String = "italic";
    public function FontPosture();
  }

  public final class FontWeight {
    public static const NORMAL:String = "normal";
    public static const BOLD:String = "bold";
    public function FontWeight();
  }

  public final class JustificationStyle {
    public static const PUSH_IN_KINSOKU:String = "pushInKinsoku";
    public static const PUSH_OUT_ONLY:String = "pushOutOnly";
    public static const PRIORITIZE_LEAST_ADJUSTMENT:String = "prioritizeLeastAdjustment";
    public function JustificationStyle();
  }

  public final class Kerning {
    public static const ON:String = "on";
    public static const OFF:String = "off";
    public static const AUTO:String = "auto";
    public function Kerning();
  }

  public final class LigatureLevel {
    public static const NONE:String = "none";
    public static const MINIMUM:String = "minimum";
    public static const COMMON:String = "common";
    public static const UNCOMMON:String = "uncommon";
    public static const EXOTIC:String = "exotic";
    public function LigatureLevel();
  }

  public final class LineJustification {
    public static const UNJUSTIFIED:String = "unjustified";
    public static const ALL_BUT_LAST:String = "allButLast";
    public static const ALL_INCLUDING_LAST:String = "allIncludingLast";
    public static const ALL_BUT_MANDATORY_BREAK:String = "allButMandatoryBreak";
    public function LineJustification();
  }

  public final class RenderingMode {
    public static const NORMAL:String = "normal";
    public static const CFF:String = "cff";
    public function RenderingMode();
  }

  public final class TabAlignment {
    public static const START:String = "start";
    public static const CENTER:String = "center";
    public static const END:String = "end";
    public static const DECIMAL:String = "decimal";
    public function TabAlignment();
  }

  public final class TextBaseline {
    public static const ROMAN:String = "roman";
    public static const ASCENT:String = "ascent";
    public static const DESCENT:String = "descent";
    public static const IDEOGRAPHIC_TOP:String = "ideographicTop";
    public static const IDEOGRAPHIC_CENTER:String = "ideographicCenter";
    public static const IDEOGRAPHIC_BOTTOM:String = "ideographicBottom";
    public static const USE_DOMINANT_BASELINE:String = "useDominantBaseline";
    public function TextBaseline();
  }

  public final class TextLineCreationResult {
    public static const SUCCESS:String = "success";
    public static const EMERGENCY:String = "emergency";
    public static const COMPLETE:String = "complete";
    public static const INSUFFICIENT_WIDTH:String = "insufficientWidth";
    public function TextLineCreationResult();
  }

  public final class TextLineValidity {
    public static const VALID:String = "valid";
    public static const POSSIBLY_INVALID:String = "possiblyInvalid";
    public static const INVALID:String = "invalid";
    public static const STATIC:String = "static";
    public function TextLineValidity();
  }

  public final class TextRotation {
    public static const ROTATE_0:String = "rotate0";
    public static const ROTATE_90:String = "rotate90";
    public static const ROTATE_180:String = "rotate180";
    public static const ROTATE_270:String = "rotate270";
    public static const AUTO:String = "auto";
    public function TextRotation();
  }

  public final class TypographicCase {
    public static const DEFAULT:String = "default";
    public static const TITLE:String = "title";
    public static const CAPS:String = "caps";
    public static const SMALL_CAPS:String = "smallCaps";
    public static const UPPERCASE:String = "uppercase";
    public static const LOWERCASE:String = "lowercase";
    public static const CAPS_AND_SMALL_CAPS:String = "capsAndSmallCaps";
    public function TypographicCase();
  }
}
