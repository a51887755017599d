// In the API library: the content of a pryle.text.engine TextBlock, a tree of elements (text runs, graphics and
// groups of them), and the block that holds one tree with its block-wide settings. Every character index of the
// text engine is an index into the raw text of the tree's leaves in order. Bodies in
// display/text/engine/ContentBodies.cpp.

//@typed
package pryle.text.engine {

  import pryle.display.DisplayObject;
  import pryle.display.Sprite;
  import pryle.events.EventDispatcher;

  public class ContentElement {
    public static const GRAPHIC_ELEMENT:uint = 65007;
    private var _textBlock:TextBlock;
    private var _elementFormat:ElementFormat;
    private var _eventMirror:EventDispatcher;
    private var _groupElement:GroupElement;
    private var _textRotation:int;
    public var userData:*;
    public function ContentElement(elementFormat:ElementFormat = null, eventMirror:EventDispatcher = null,
                                   textRotation:String = "rotate0");
    public function get textBlock():TextBlock;
    public function get textBlockBeginIndex():int;
    public function get elementFormat():ElementFormat;
    public function set elementFormat(value:ElementFormat):void;
    public function get eventMirror():EventDispatcher;
    public function set eventMirror(value:EventDispatcher):void;
    public function get groupElement():GroupElement;
    public function get rawText():String;
    public function get text():String;
    public function get textRotation():String;
    public function set textRotation(value:String):void;
  }

  public final class TextElement extends ContentElement {
    private var _text:String;
    public function TextElement(text:String = null, elementFormat:ElementFormat = null,
                                eventMirror:EventDispatcher = null, textRotation:String = "rotate0");
    public function set text(value:String):void;
    public function replaceText(beginIndex:int, endIndex:int, newText:String):void;
  }

  public final class GraphicElement extends ContentElement {
    private var _graphic:DisplayObject;
    private var _holder:Sprite;
    private var _elementHeight:Number = 0;
    private var _elementWidth:Number = 0;
    public function GraphicElement(graphic:DisplayObject = null, elementWidth:Number = 15, elementHeight:Number = 15,
                                   elementFormat:ElementFormat = null, eventMirror:EventDispatcher = null,
                                   textRotation:String = "rotate0");
    public function get graphic():DisplayObject;
    public function set graphic(value:DisplayObject):void;
    public function get elementHeight():Number;
    public function set elementHeight(value:Number):void;
    public function get elementWidth():Number;
    public function set elementWidth(value:Number):void;
  }

  public final class GroupElement extends ContentElement {
    private var _elements:Vector.<ContentElement>;
    public function GroupElement(elements:Vector.<ContentElement> = null, elementFormat:ElementFormat = null,
                                 eventMirror:EventDispatcher = null, textRotation:String = "rotate0");
    public function get elementCount():int;
    public function getElementAt(index:int):ContentElement;
    public function setElements(value:Vector.<ContentElement>):void;
    public function groupElements(beginIndex:int, endIndex:int):GroupElement;
    public function ungroupElements(groupIndex:int):void;
    public function mergeTextElements(beginIndex:int, endIndex:int):TextElement;
    public function splitTextElement(elementIndex:int, splitIndex:int):TextElement;
    public function replaceElements(beginIndex:int, endIndex:int,
                                    newElements:Vector.<ContentElement>):Vector.<ContentElement>;
    public function getElementAtCharIndex(charIndex:int):ContentElement;
    public function getElementIndex(element:ContentElement):int;
  }

  public final class TextBlock {
    private var _content:ContentElement;
    private var _lineRotation:int;
    private var _baselineZero:int = 3;
    private var _applyNonLinearFontScaling:Boolean;
    private var _baselineFontDescription:FontDescription;
    private var _baselineFontSize:Number = 12;
    private var _bidiLevel:int;
    private var _textJustifier:TextJustifier;
    private var _tabStops:Vector.<TabStop>;
    public var userData:*;
    public function TextBlock(content:ContentElement = null, tabStops:Vector.<TabStop> = null,
                              textJustifier:TextJustifier = null, lineRotation:String = "rotate0",
                              baselineZero:String = "roman", bidiLevel:int = 0,
                              applyNonLinearFontScaling:Boolean = true, baselineFontDescription:FontDescription = null,
                              baselineFontSize:Number = 12);
    public function get content():ContentElement;
    public function set content(value:ContentElement):void;
    public function get lineRotation():String;
    public function set lineRotation(value:String):void;
    public function get baselineZero():String;
    public function set baselineZero(value:String):void;
    public function get bidiLevel():int;
    public function set bidiLevel(value:int):void;
    public function get applyNonLinearFontScaling():Boolean;
    public function set applyNonLinearFontScaling(value:Boolean):void;
    public function get baselineFontDescription():FontDescription;
    public function set baselineFontDescription(value:FontDescription):void;
    public function get baselineFontSize():Number;
    public function set baselineFontSize(value:Number):void;
    public function get tabStops():Vector.<TabStop>;
    public function set tabStops(value:Vector.<TabStop>):void;
    public function get textJustifier():TextJustifier;
    public function set textJustifier(value:TextJustifier):void;
    private function getTabStops():Vector.<TabStop>;
    private function setTabStops(value:Vector.<TabStop>):void;
    private function getTextJustifier():TextJustifier;
    private function setTextJustifier(value:TextJustifier):void;
  }
}
