// Game controllers of pryle.ui: GameInput announces devices, GameInputDevice gives their controls and sample
// caches, GameInputControl one button, direction or stick axis. The player's GameInputManager keeps them
// (display/events/GameInput.h); the natives are in GameInputClasses.cpp.

//@typed
package pryle.ui {
  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::events::GameInputClass", instance="qz::events::GameInputObject", header="display/events/GameInputObjects.h")]
  public final class GameInput extends EventDispatcher {
    public function GameInput();
    public static native function get numDevices():int;
    public static native function get isSupported():Boolean;
    public static native function getDeviceAt(index:int):GameInputDevice;
  }

  [native(cls="qz::events::GameInputDeviceClass", instance="qz::events::GameInputDeviceObject", header="display/events/GameInputObjects.h")]
  public final class GameInputDevice {
    public static const MAX_BUFFER_SIZE:int = 32000;
    public function GameInputDevice();
    public native function get numControls():int;
    public native function getControlAt(i:int):GameInputControl;
    public native function get enabled():Boolean;
    public native function set enabled(value:Boolean):void;
    public native function get sampleInterval():int;
    public native function set sampleInterval(value:int):void;
    public native function startCachingSamples(numSamples:int, controls:Vector.<String>):void;
    public native function stopCachingSamples():void;
    public native function getCachedSamples(data:ByteArray, append:Boolean = false):int;
    public native function get id():String;
    public native function get name():String;
  }

  [native(cls="qz::events::GameInputControlClass", instance="qz::events::GameInputControlObject", header="display/events/GameInputObjects.h")]
  public class GameInputControl extends EventDispatcher {
    public function GameInputControl();
    public native function get value():Number;
    public native function get minValue():Number;
    public native function get maxValue():Number;
    public native function get device():GameInputDevice;
    public native function get id():String;
  }
}
