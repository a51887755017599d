// Workers of pryle.system: WorkerDomain creates workers from SWF bytes, Worker stands for one isolate in the calling
// isolate, MessageChannel carries values one way between two workers. Natives in WorkerClasses.cpp, beside the
// display's events because workers and channels are event dispatchers; the isolates behind them are the player's
// (player/workers/).

//@typed
package pryle.system {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  public final class WorkerState {
    public static const NEW:String = "new";
    public static const RUNNING:String = "running";
    public static const TERMINATED:String = "terminated";
    public function WorkerState();
  }

  public final class MessageChannelState {
    public static const OPEN:String = "open";
    public static const CLOSING:String = "closing";
    public static const CLOSED:String = "closed";
    public function MessageChannelState();
  }

  [native(cls="qz::workers::WorkerClass", instance="qz::workers::WorkerObject", header="display/workers/WorkerClasses.h")]
  public final class Worker extends EventDispatcher {
    public function Worker();
    public static native function get isSupported():Boolean;
    public static native function get current():Worker;
    public native function get isPrimordial():Boolean;
    public native function get state():String;
    public native function start():void;
    public native function terminate():Boolean;
    public native function setSharedProperty(key:String, value:*):void;
    public native function getSharedProperty(key:String):*;
    public native function createMessageChannel(receiver:Worker):MessageChannel;
  }

  [native(cls="qz::workers::WorkerDomainClass", header="display/workers/WorkerClasses.h")]
  public final class WorkerDomain {
    public function WorkerDomain();
    public static native function get isSupported():Boolean;
    public static native function get current():WorkerDomain;
    public native function createWorker(swf:ByteArray, giveAppPrivileges:Boolean = false):Worker;
    public native function listWorkers():Vector.<Worker>;
  }

  [native(cls="qz::workers::MessageChannelClass", instance="qz::workers::MessageChannelObject", header="display/workers/WorkerClasses.h")]
  public final class MessageChannel extends EventDispatcher {
    public function MessageChannel();
    public native function send(arg:*, queueLimit:int = -1):void;
    public native function receive(blockUntilReceived:Boolean = false):*;
    public native function get messageAvailable():Boolean;
    public native function close():void;
    public native function get state():String;
  }
}
