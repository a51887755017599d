// Part of the API library (the list in src/api/CMakeLists.txt fixes the block's order): what the player can do,
// read from the player's capabilities, and the touch-screen kinds of pryle.system.

//@typed
package pryle.system {

  [native(cls="CapabilitiesClass", header="player/api/CapabilitiesClass.h")]
  public final class Capabilities {
    public function Capabilities();
    public static native function get isEmbeddedInLumbrix():Boolean;
    public static native function get hasEmbeddedVideo():Boolean;
    public static native function get hasAudio():Boolean;
    public static native function get avHardwareDisable():Boolean;
    public static native function get hasAccessibility():Boolean;
    public static native function get hasAudioEncoder():Boolean;
    public static native function get hasMP3():Boolean;
    public static native function get hasPrinting():Boolean;
    public static native function get hasScreenBroadcast():Boolean;
    public static native function get hasScreenPlayback():Boolean;
    public static native function get hasStreamingAudio():Boolean;
    public static native function get hasStreamingVideo():Boolean;
    public static native function get hasTLS():Boolean;
    public static native function get hasVideoEncoder():Boolean;
    public static native function get isDebugger():Boolean;
    public static native function get localFileReadDisable():Boolean;
    public static native function get language():String;
    public static native function get manufacturer():String;
    public static native function get os():String;
    public static native function get cpuArchitecture():String;
    public static native function get playerType():String;
    public static native function get serverString():String;
    public static native function get version():String;
    public static native function get screenColor():String;
    public static native function get pixelAspectRatio():Number;
    public static native function get screenDPI():Number;
    public static native function get screenResolutionX():Number;
    public static native function get screenResolutionY():Number;
    public static native function get touchscreenType():String;
    public static native function get hasIME():Boolean;
    public static native function get maxLevelIDC():String;
    public static native function get supports32BitProcesses():Boolean;
    public static native function get supports64BitProcesses():Boolean;
    public static native function get cpuAddressSize():Number;
    public static native function get languages():Array;
    public static native function get _internal():uint;
    public static native function hasMultiChannelAudio(type:String):Boolean;
  }

  public final class TouchscreenType {
    public static const FINGER:String = "finger";
    public static const STYLUS:String = "stylus";
    public static const NONE:String = "none";
    public function TouchscreenType();
  }
}
