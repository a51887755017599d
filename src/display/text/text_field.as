// In the API library: pryle.text:TextField, the script side of a classic text field (natives in
// display/text/TextFieldClass.cpp over the field of its display node), TextFormat (a partial character
// and paragraph format; natives in display/text/TextFormatClass.cpp), the value classes TextLineMetrics,
// TextExtent and TextRun, and the string constant classes of the package.

//@typed
package pryle.text {
  import pryle.display.DisplayObject;
  import pryle.display.InteractiveObject;
  import pryle.geom.Rectangle;

  public final class TextFieldAutoSize {
    public static const NONE:String = "none";
    public static const LEFT:String = "left";
    public static const CENTER:String = "center";
    public static const RIGHT:String = "right";
    public function TextFieldAutoSize();
  }

  public final class TextFieldType {
    public static const INPUT:String = "input";
    public static const DYNAMIC:String = "dynamic";
    public function TextFieldType();
  }

  public final class TextFormatAlign {
    public static const LEFT:String = "left";
    public static const CENTER:String = "center";
    public static const RIGHT:String = "right";
    public static const JUSTIFY:String = "justify";
    public static const START:String = "start";
    public static const END:String = "end";
    public function TextFormatAlign();
  }

  public final class TextFormatDisplay {
    public static const INLINE:String = "inline";
    public static const BLOCK:String = "block";
    public function TextFormatDisplay();
  }

  public final class TextInteractionMode {
    public static const NORMAL:String = "normal";
    public static const SELECTION:String = "selection";
    public function TextInteractionMode();
  }

  public final class AntiAliasType {
    public static const NORMAL:String = "normal";
    public static const ADVANCED:String = "advanced";
    public function AntiAliasType();
  }

  public final class GridFitType {
    public static const NONE:String = "none";
    public static const PIXEL:String = "pixel";
    public static const SUBPIXEL:String = "subpixel";
    public function GridFitType();
  }

  public final class TextColorType {
    public static const DARK_COLOR:String = "dark";
    public static const LIGHT_COLOR:String = "light";
    public function TextColorType();
  }

  public final class TextDisplayMode {
    public static const LCD:String = "lcd";
    public static const CRT:String = "crt";
    public static const DEFAULT:String = "default";
    public function TextDisplayMode();
  }

  public class TextLineMetrics {
    public var x:Number;
    public var width:Number;
    public var height:Number;
    public var ascent:Number;
    public var descent:Number;
    public var leading:Number;
    public function TextLineMetrics(x:Number, width:Number, height:Number, ascent:Number, descent:Number,
                                    leading:Number);
  }

  public class TextExtent {
    public var width:Number;
    public var height:Number;
    public var textFieldWidth:Number;
    public var textFieldHeight:Number;
    public var ascent:Number;
    public var descent:Number;
    public function TextExtent(width:Number, height:Number, textFieldWidth:Number, textFieldHeight:Number,
                               ascent:Number, descent:Number);
  }

  [native(cls="TextFormatClass", instance="TextFormatObject", header="display/text/TextFormatObject.h")]
  public class TextFormat {
    public function TextFormat(font:String = null, size:Object = null, color:Object = null, bold:Object = null,
                               italic:Object = null, underline:Object = null, url:String = null,
                               target:String = null, align:String = null, leftMargin:Object = null,
                               rightMargin:Object = null, indent:Object = null, leading:Object = null);
    public native function get align():String;
    public native function set align(value:String):void;
    public native function get blockIndent():Object;
    public native function set blockIndent(value:Object):void;
    public native function get bold():Object;
    public native function set bold(value:Object):void;
    public native function get bullet():Object;
    public native function set bullet(value:Object):void;
    public native function get color():Object;
    public native function set color(value:Object):void;
    public native function get display():String;
    public native function set display(value:String):void;
    public native function get font():String;
    public native function set font(value:String):void;
    public native function get indent():Object;
    public native function set indent(value:Object):void;
    public native function get italic():Object;
    public native function set italic(value:Object):void;
    public native function get kerning():Object;
    public native function set kerning(value:Object):void;
    public native function get leading():Object;
    public native function set leading(value:Object):void;
    public native function get leftMargin():Object;
    public native function set leftMargin(value:Object):void;
    public native function get letterSpacing():Object;
    public native function set letterSpacing(value:Object):void;
    public native function get rightMargin():Object;
    public native function set rightMargin(value:Object):void;
    public native function get size():Object;
    public native function set size(value:Object):void;
    public native function get tabStops():Array;
    public native function set tabStops(value:Array):void;
    public native function get target():String;
    public native function set target(value:String):void;
    public native function get underline():Object;
    public native function set underline(value:Object):void;
    public native function get url():String;
    public native function set url(value:String):void;
  }

  public class TextRun {
    public var beginIndex:int;
    public var endIndex:int;
    public var textFormat:TextFormat;
    public function TextRun(beginIndex:int, endIndex:int, textFormat:TextFormat);
  }

  [native(cls="TextFieldClass", instance="DisplayObject", header="display/text/TextFieldObject.h")]
  [ClassInit]
  public class TextField extends InteractiveObject {
    private static var richTextFields:Array;
    private var _styleSheet:StyleSheet;
    private var _allowedDomains:Vector.<String>;
    public function TextField();
    public static native function isFontCompatible(fontName:String, fontStyle:String):Boolean;
    public function get allowedDomains():Vector.<String>;
    public function set allowedDomains(value:Vector.<String>):void;
    public native function get alwaysShowSelection():Boolean;
    public native function set alwaysShowSelection(value:Boolean):void;
    public native function get antiAliasType():String;
    public native function set antiAliasType(antiAliasType:String):void;
    public native function get autoSize():String;
    public native function set autoSize(value:String):void;
    public native function get background():Boolean;
    public native function set background(value:Boolean):void;
    public native function get backgroundColor():uint;
    public native function set backgroundColor(value:uint):void;
    public native function get border():Boolean;
    public native function set border(value:Boolean):void;
    public native function get borderColor():uint;
    public native function set borderColor(value:uint):void;
    public native function get bottomScrollV():int;
    public native function get caretIndex():int;
    public native function get condenseWhite():Boolean;
    public native function set condenseWhite(value:Boolean):void;
    public native function get defaultTextFormat():TextFormat;
    public native function set defaultTextFormat(format:TextFormat):void;
    public native function get displayAsPassword():Boolean;
    public native function set displayAsPassword(value:Boolean):void;
    public native function get embedFonts():Boolean;
    public native function set embedFonts(value:Boolean):void;
    public native function get gridFitType():String;
    public native function set gridFitType(gridFitType:String):void;
    public native function get htmlParagraphBehavior():Boolean;
    public native function set htmlParagraphBehavior(value:Boolean):void;
    public native function get htmlText():String;
    public native function set htmlText(value:String):void;
    public native function get length():int;
    public native function get maxChars():int;
    public native function set maxChars(value:int):void;
    public native function get maxScrollH():int;
    public native function get maxScrollV():int;
    public native function get mouseWheelEnabled():Boolean;
    public native function set mouseWheelEnabled(value:Boolean):void;
    public native function get multiline():Boolean;
    public native function set multiline(value:Boolean):void;
    public native function get numLines():int;
    public native function get restrict():String;
    public native function set restrict(value:String):void;
    public native function get scrollH():int;
    public native function set scrollH(value:int):void;
    public native function get scrollV():int;
    public native function set scrollV(value:int):void;
    public native function get selectable():Boolean;
    public native function set selectable(value:Boolean):void;
    public function get selectedText():String;
    public native function get selectionBeginIndex():int;
    public native function get selectionEndIndex():int;
    public native function get sharpness():Number;
    public function get styleSheet():StyleSheet;
    public function set styleSheet(value:StyleSheet):void;
    private native function _attachStyleSheet(attached:Boolean):void;
    public native function set sharpness(value:Number):void;
    public native function get text():String;
    public native function set text(value:String):void;
    public native function get textColor():uint;
    public native function set textColor(value:uint):void;
    public native function get textHeight():Number;
    public function get textInteractionMode():String;
    public native function get textWidth():Number;
    public native function get thickness():Number;
    public native function set thickness(value:Number):void;
    public native function get type():String;
    public native function set type(value:String):void;
    public native function get useRichTextClipboard():Boolean;
    public native function set useRichTextClipboard(value:Boolean):void;
    public native function get wordWrap():Boolean;
    public native function set wordWrap(value:Boolean):void;
    public function appendText(newText:String):void;
    public function copyRichText():String;
    public function getXMLText(beginIndex:int = 0, endIndex:int = 2147483647):String;
    public function insertXMLText(beginIndex:int, endIndex:int, richText:String, pasting:Boolean = false):void;
    public function pasteRichText(richText:String):Boolean;
    public native function getCharBoundaries(charIndex:int):Rectangle;
    public native function getCharIndexAtPoint(x:Number, y:Number):int;
    public native function getImageReference(id:String):DisplayObject;
    public native function getCharIndexNearestPoint(x:Number, y:Number):int;
    public native function getLineIndexAtPoint(x:Number, y:Number):int;
    public native function getLineIndexOfChar(charIndex:int):int;
    public native function getFirstCharInParagraph(charIndex:int):int;
    public native function getParagraphLength(charIndex:int):int;
    public native function getLineLength(lineIndex:int):int;
    public native function getLineMetrics(lineIndex:int):TextLineMetrics;
    public native function getLineOffset(lineIndex:int):int;
    public native function getLineText(lineIndex:int):String;
    public native function getTextFormat(beginIndex:int = -1, endIndex:int = -1):TextFormat;
    public native function getTextRuns(beginIndex:int = 0, endIndex:int = 2147483647):Array;
    public native function getRawText():String;
    public native function replaceSelectedText(value:String):void;
    public native function replaceText(beginIndex:int, endIndex:int, newText:String):void;
    public native function setSelection(beginIndex:int, endIndex:int):void;
    public native function setTextFormat(format:TextFormat, beginIndex:int = -1, endIndex:int = -1):void;
  }
}
