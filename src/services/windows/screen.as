// In the API library: pryle.display:Screen and ScreenMode. A Screen is a snapshot of one display, filled from the
// host's screen record: its bounds, the part the system bars leave, the safe area, colour depth, scale and display
// modes. The device has one screen, its main display. Natives in services/windows/ScreenObjects.cpp.

//@typed
package pryle.display {

  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;

  [native(cls="qz::ScreenModeClass", instance="qz::ScreenModeObject", header="services/windows/ScreenObjects.h")]
  public class ScreenMode {
    public function ScreenMode();
    public native function get width():int;
    public native function get height():int;
    public native function get refreshRate():int;
    public native function get colorDepth():int;
  }

  [native(cls="qz::ScreenClass", instance="qz::ScreenObject", header="services/windows/ScreenObjects.h")]
  public class Screen extends EventDispatcher {
    private var _mode:ScreenMode;
    private var _bounds:Rectangle;
    private var _visibleBounds:Rectangle;
    private var _safeArea:Rectangle;
    public function Screen();
    public static native function get mainScreen():Screen;
    public static native function get screens():Array;
    public static native function getScreensForRectangle(rect:Rectangle):Array;
    public function get bounds():Rectangle;
    public function get visibleBounds():Rectangle;
    public function get safeArea():Rectangle;
    public function get mode():ScreenMode;
    public native function set mode(value:ScreenMode):void;
    public native function get modes():Array;
    public native function get colorDepth():int;
    public native function get contentsScaleFactor():Number;
  }
}
