// The constant classes of input in pryle.ui. Their constructors do nothing (InputEvents.cpp).

//@typed
package pryle.ui {

  public final class KeyLocation {
    public static const STANDARD:uint = 0;
    public static const LEFT:uint = 1;
    public static const RIGHT:uint = 2;
    public static const NUM_PAD:uint = 3;
    public static const D_PAD:uint = 4;
    public function KeyLocation();
  }

  public final class KeyboardType {
    public static const ALPHANUMERIC:String = "alphanumeric";
    public static const KEYPAD:String = "keypad";
    public static const NONE:String = "none";
    public function KeyboardType();
  }

  public final class MouseCursor {
    public static const AUTO:String = "auto";
    public static const ARROW:String = "arrow";
    public static const BUTTON:String = "button";
    public static const HAND:String = "hand";
    public static const IBEAM:String = "ibeam";
    public function MouseCursor();
  }

  public final class MultitouchInputMode {
    public static const NONE:String = "none";
    public static const GESTURE:String = "gesture";
    public static const TOUCH_POINT:String = "touchPoint";
    public function MultitouchInputMode();
  }
}
