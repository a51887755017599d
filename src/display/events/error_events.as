// The text and error events of pryle.events, the status events whose level may be "error", and the dispatcher
// that loader objects expose for uncaught errors. Properties live in the native part of the instance (the fields of
// FieldEventObject); each class's natives are the members of <Class>Methods<instance> (ErrorEvents.h), the typed
// bodies are in ErrorEventBodies.inc, which each block that declares these classes includes.

//@typed
package pryle.events {

  [native(cls="qz::events::TextEventClass", instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="TextEventMethods")]
  public class TextEvent extends Event {
    public static const LINK:String = "link";
    public static const TEXT_INPUT:String = "textInput";
    public function TextEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "");
    public native function get text():String;
    public native function set text(value:String):void;
    public native function copyNativeData(source:TextEvent):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="ErrorEventMethods")]
  public class ErrorEvent extends TextEvent {
    public static const ERROR:String = "error";
    public function ErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "", id:int = 0);
    public native function get errorID():int;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="IOErrorEventMethods")]
  public class IOErrorEvent extends ErrorEvent {
    public static const IO_ERROR:String = "ioError";
    public static const NETWORK_ERROR:String = "networkError";
    public static const DISK_ERROR:String = "diskError";
    public static const VERIFY_ERROR:String = "verifyError";
    public static const STANDARD_INPUT_IO_ERROR:String = "standardInputIoError";
    public static const STANDARD_OUTPUT_IO_ERROR:String = "standardOutputIoError";
    public static const STANDARD_ERROR_IO_ERROR:String = "standardErrorIoError";
    public function IOErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "", id:int = 0);
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="SecurityErrorEventMethods")]
  public class SecurityErrorEvent extends ErrorEvent {
    public static const SECURITY_ERROR:String = "securityError";
    public static const CERTIFICATE_ERROR:String = "certificateError";
    public function SecurityErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "", id:int = 0);
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="AsyncErrorEventMethods")]
  public class AsyncErrorEvent extends ErrorEvent {
    public static const ASYNC_ERROR:String = "asyncError";
    public function AsyncErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "", error:Error = null);
    public native function get error():Error;
    public native function set error(value:Error):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h", family="UncaughtErrorEventMethods")]
  public class UncaughtErrorEvent extends ErrorEvent {
    public static const UNCAUGHT_ERROR:String = "uncaughtError";
    public function UncaughtErrorEvent(type:String = "uncaughtError", bubbles:Boolean = true, cancelable:Boolean = true, error_in:* = null);
    public native function get error():*;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::FieldEventClass", instance="qz::events::FieldEventObject", header="display/events/ErrorEvents.h", family="StatusEventMethods")]
  public class StatusEvent extends Event {
    public static const STATUS:String = "status";
    public function StatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, code:String = "", level:String = "");
    public native function get code():String;
    public native function set code(value:String):void;
    public native function get level():String;
    public native function set level(value:String):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::FieldEventClass", instance="qz::events::FieldEventObject", header="display/events/ErrorEvents.h", family="NetStatusEventMethods")]
  public class NetStatusEvent extends Event {
    public static const NET_STATUS:String = "netStatus";
    public function NetStatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, info:Object = null);
    public native function get info():Object;
    public native function set info(value:Object):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::EventDispatcherObject", header="display/events/ErrorEvents.h", family="UncaughtErrorEventsMethods")]
  public class UncaughtErrorEvents extends EventDispatcher {
    public function UncaughtErrorEvents();
  }
}
