// Part of the API library: pryle.profiler.Telemetry, content's own metrics, spans and commands on the player's
// telemetry stream (natives in diagnostics/telemetry/TelemetryClass.cpp).

//@typed
package pryle.profiler {

  public final class Telemetry {
    public static native function get spanMarker():Number;
    public static native function get connected():Boolean;
    public static native function sendMetric(metric:String, value:*):void;
    public static native function sendSpanMetric(metric:String, startSpanMarker:Number, value:* = null):void;
    public static native function registerCommandHandler(commandName:String, handler:Function):Boolean;
    public static native function unregisterCommandHandler(commandName:String):Boolean;
  }
}
