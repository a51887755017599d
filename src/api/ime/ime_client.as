// In the API library: what content hands the runtime to take part in an input-method composition
// (pryle.text.ime). A listener of "imeStartComposition" names an IIMEClient; the runtime then calls it by
// name with each composition step (the bridge in ImeBridge.cpp). The bodies are in ImeClasses.cpp.

//@typed
package pryle.text.ime {

  import pryle.geom.Rectangle;

  public interface IIMEClient {
    function updateComposition(text:String, attributes:Vector.<CompositionAttributeRange>,
                               compositionStartIndex:int, compositionEndIndex:int):void;
    function confirmComposition(text:String = null, preserveSelection:Boolean = false):void;
    function getTextBounds(startIndex:int, endIndex:int):Rectangle;
    function get compositionStartIndex():int;
    function get compositionEndIndex():int;
    function get verticalTextLayout():Boolean;
    function get selectionAnchorIndex():int;
    function get selectionActiveIndex():int;
    function selectRange(anchorIndex:int, activeIndex:int):void;
    function getTextInRange(startIndex:int = -1, endIndex:int = -1):String;
  }

  public final class CompositionAttributeRange {
    public var relativeStart:int;
    public var relativeEnd:int;
    public var selected:Boolean;
    public var converted:Boolean;
    public function CompositionAttributeRange(relativeStart:int, relativeEnd:int, selected:Boolean, converted:Boolean);
  }
}
