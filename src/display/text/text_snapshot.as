// In the API library: pryle.text:TextSnapshot, the static texts of one timeline as one string, read and
// selected by index. Made by DisplayObjectContainer.textSnapshot over a snapshot record (TextSnapshot.h);
// natives in display/text/TextSnapshotClass.cpp.

//@typed
package pryle.text {

  [native(cls="TextSnapshotClass", instance="TextSnapshotObject", header="display/text/TextSnapshotObject.h")]
  public class TextSnapshot {
    public function TextSnapshot();
    public native function get charCount():int;
    public native function findText(beginIndex:int, textToFind:String, caseSensitive:Boolean):int;
    public native function getSelected(beginIndex:int, endIndex:int):Boolean;
    public native function getSelectedText(includeLineEndings:Boolean = false):String;
    public native function getText(beginIndex:int, endIndex:int, includeLineEndings:Boolean = false):String;
    public native function getTextRunInfo(beginIndex:int, endIndex:int):Array;
    public native function hitTestTextNearPos(x:Number, y:Number, maxDistance:Number = 0):Number;
    public native function setSelectColor(hexColor:uint = 16776960):void;
    public native function setSelected(beginIndex:int, endIndex:int, select:Boolean):void;
  }
}
