// In the API library: pryle.text:StaticText, the script side of a static text the timeline placed.
// Only the player makes these; natives in display/text/StaticTextClass.cpp.

//@typed
package pryle.text {
  import pryle.display.DisplayObject;

  [native(cls="StaticTextClass", instance="DisplayObject", header="display/text/StaticTextObject.h")]
  public final class StaticText extends DisplayObject {
    public function StaticText();
    public native function get text():String;
  }
}
