// In the API library: the content of a pryle.text.engine TextBlock, a tree of elements (text runs, graphics and
// groups of them), and the block that holds one tree with its block-wide settings. Every character index of the
// text engine is an index into the raw text of the tree's leaves in order. Bodies in
// display/text/engine/ContentBodies.cpp.

//@typed
package pryle.text.engine {

  import pryle.display.DisplayObject;
  import pryle.display.Sprite;
  import pryle.display.DisplayObjectContainer;
  import pryle.display.NativeMenu;
  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;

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

  [native(cls="qz::textengine::api::TextBlockClass", instance="qz::textengine::api::TextBlockObject", header="display/text/engine/TextBlockObject.h")]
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
    private var _firstLine:TextLine;
    private var _lastLine:TextLine;
    private var _firstInvalidLine:TextLine;
    private var _textLineCreationResult:String;
    public function get firstLine():TextLine;
    public function get lastLine():TextLine;
    public function get firstInvalidLine():TextLine;
    public function get textLineCreationResult():String;
    public function createTextLine(previousLine:TextLine = null, width:Number = 1000000, lineOffset:Number = 0,
                                   fitSomething:Boolean = false):TextLine;
    public function recreateTextLine(textLine:TextLine, previousLine:TextLine = null, width:Number = 1000000,
                                     lineOffset:Number = 0, fitSomething:Boolean = false):TextLine;
    private function DoCreateTextLine(previousLine:TextLine, width:Number, lineOffset:Number = 0,
                                      fitSomething:Boolean = false, reuseLine:TextLine = null):TextLine;
    public function getTextLineAtCharIndex(charIndex:int):TextLine;
    public function findNextAtomBoundary(afterCharIndex:int):int;
    public function findPreviousAtomBoundary(beforeCharIndex:int):int;
    public function findNextWordBoundary(afterCharIndex:int):int;
    public function findPreviousWordBoundary(beforeCharIndex:int):int;
    public function releaseLineCreationData():void;
    public function releaseLines(firstLine:TextLine, lastLine:TextLine):void;
    public function dump():String;
  }

  // A line keeps what it has of its composition natively: the drawing program, the atoms and the metrics.
  [native(cls="qz::textengine::api::TextLineClass", instance="qz::textengine::api::TextLineObject", header="display/text/engine/TextLineObject.h")]
  public final class TextLine extends DisplayObjectContainer {
    public static const MAX_LINE_WIDTH:int = 1000000;
    private var _textBlock:TextBlock;
    private var _nextLine:TextLine;
    private var _previousLine:TextLine;
    private var _validity:String;
    private var _mirrorRegions:Vector.<TextLineMirrorRegion>;
    private var _rawText:String;
    public var userData:*;
    public function TextLine();
    public function get textBlock():TextBlock;
    public function get nextLine():TextLine;
    public function get previousLine():TextLine;
    public function get validity():String;
    public function set validity(value:String):void;
    public function get mirrorRegions():Vector.<TextLineMirrorRegion>;
    public function get hasGraphicElement():Boolean;
    public function get hasTabs():Boolean;
    public function get ascent():Number;
    public function get descent():Number;
    public function get textHeight():Number;
    public function get textWidth():Number;
    public function get totalAscent():Number;
    public function get totalDescent():Number;
    public function get totalHeight():Number;
    public function get specifiedWidth():Number;
    public function get unjustifiedTextWidth():Number;
    public function get textBlockBeginIndex():int;
    public function get rawTextLength():int;
    public function get atomCount():int;
    public function getAtomIndexAtPoint(stageX:Number, stageY:Number):int;
    public function getAtomIndexAtCharIndex(charIndex:int):int;
    public function getAtomBounds(atomIndex:int):Rectangle;
    public function getAtomBidiLevel(atomIndex:int):int;
    public function getAtomTextRotation(atomIndex:int):String;
    public function getAtomTextBlockBeginIndex(atomIndex:int):int;
    public function getAtomTextBlockEndIndex(atomIndex:int):int;
    public function getAtomCenter(atomIndex:int):Number;
    public function getAtomWordBoundaryOnLeft(atomIndex:int):Boolean;
    public function getAtomGraphic(atomIndex:int):DisplayObject;
    public function getBaselinePosition(baseline:String):Number;
    public function dump():String;
    public function getMirrorRegion(mirror:EventDispatcher):TextLineMirrorRegion;
    public function flushAtomData():void;
    override public function set focusRect(value:Object):void;
    override public function set tabChildren(value:Boolean):void;
    override public function set tabEnabled(value:Boolean):void;
    override public function set tabIndex(value:int):void;
    override public function set contextMenu(value:NativeMenu):void;
  }

  [native(cls="qz::textengine::api::TextLineMirrorRegionClass", instance="qz::textengine::api::TextLineMirrorRegionObject", header="display/text/engine/TextLineObject.h")]
  public final class TextLineMirrorRegion {
    private var _textLine:TextLine;
    private var _nextRegion:TextLineMirrorRegion;
    private var _previousRegion:TextLineMirrorRegion;
    private var _mirror:EventDispatcher;
    private var _element:ContentElement;
    private var _bounds:Rectangle;
    private var _mouseInside:Boolean;
    public function TextLineMirrorRegion();
    public function get textLine():TextLine;
    public function get nextRegion():TextLineMirrorRegion;
    public function get previousRegion():TextLineMirrorRegion;
    public function get mirror():EventDispatcher;
    public function get element():ContentElement;
    public function get bounds():Rectangle;
  }
}
