// The host's classes of pryle.desktop: SystemIdleMode names the idle modes an application may ask of the device.
// Bodies in services/application/DesktopClasses.cpp.

//@typed
package pryle.desktop {

  public final class SystemIdleMode {
    public static const KEEP_AWAKE:String = "keepAwake";
    public static const NORMAL:String = "normal";
    public function SystemIdleMode();
  }
}
