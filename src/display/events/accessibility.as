// The accessibility classes of pryle.accessibility. No platform service backs them here: accessibility is never
// active and the implementation base answers its defaults. The bodies are in AccessibilityClasses.cpp.

//@typed
package pryle.accessibility {
  import pryle.display.DisplayObject;
  import pryle.geom.Rectangle;

  public final class Accessibility {
    public function Accessibility();
    public static native function get active():Boolean;
    public static native function sendEvent(source:DisplayObject, childID:uint, eventType:uint,
                                            nonHTML:Boolean = false):void;
    public static native function updateProperties():void;
  }

  public class AccessibilityImplementation {
    public var stub:Boolean;
    public var errno:uint;
    public function AccessibilityImplementation();
    public function get_accRole(childID:uint):uint;
    public function get_accName(childID:uint):String;
    public function get_accValue(childID:uint):String;
    public function get_accState(childID:uint):uint;
    public function get_accDefaultAction(childID:uint):String;
    public function accDoDefaultAction(childID:uint):void;
    public function isLabeledBy(labelBounds:Rectangle):Boolean;
    public function getChildIDArray():Array;
    public function accLocation(childID:uint):*;
    public function get_accSelection():Array;
    public function get_accFocus():uint;
    public function accSelect(operation:uint, childID:uint):void;
    public function get_selectionAnchorIndex():*;
    public function get_selectionActiveIndex():*;
  }

  public class AccessibilityProperties {
    public var name:String = "";
    public var description:String = "";
    public var shortcut:String = "";
    public var silent:Boolean;
    public var forceSimple:Boolean;
    public var noAutoLabeling:Boolean;
    public function AccessibilityProperties();
  }

  public interface ISearchableText {
    function get searchText():String;
  }

  public interface ISimpleTextSelection {
    function get selectionAnchorIndex():int;
    function get selectionActiveIndex():int;
  }
}
