// The root of the event model in pryle.events: Event with its type constants, EventPhase, IEventDispatcher and
// EventDispatcher. Natives are the members of EventMethods<instance> (EventMethods.h), so any block that declares
// these classes forwards to the same C++; the typed bodies are in EventBodies.inc, which each such block includes.

//@typed
package pryle.events {

  [native(cls="qz::events::EventClass", instance="qz::events::EventObject", header="display/events/EventMethods.h", family="EventMethods")]
  public class Event {
    public static const ACTIVATE:String = "activate";
    public static const ADDED:String = "added";
    public static const ADDED_TO_STAGE:String = "addedToStage";
    public static const BROWSER_ZOOM_CHANGE:String = "browserZoomChange";
    public static const CANCEL:String = "cancel";
    public static const CHANGE:String = "change";
    public static const CLEAR:String = "clear";
    public static const CLOSE:String = "close";
    public static const COMPLETE:String = "complete";
    public static const CONNECT:String = "connect";
    public static const COPY:String = "copy";
    public static const CUT:String = "cut";
    public static const DEACTIVATE:String = "deactivate";
    public static const ENTER_FRAME:String = "enterFrame";
    public static const FRAME_CONSTRUCTED:String = "frameConstructed";
    public static const EXIT_FRAME:String = "exitFrame";
    public static const FRAME_LABEL:String = "frameLabel";
    public static const ID3:String = "id3";
    public static const INIT:String = "init";
    public static const MOUSE_LEAVE:String = "mouseLeave";
    public static const OPEN:String = "open";
    public static const PASTE:String = "paste";
    public static const REMOVED:String = "removed";
    public static const REMOVED_FROM_STAGE:String = "removedFromStage";
    public static const RENDER:String = "render";
    public static const RESIZE:String = "resize";
    public static const SCROLL:String = "scroll";
    public static const TEXT_INTERACTION_MODE_CHANGE:String = "textInteractionModeChange";
    public static const SELECT:String = "select";
    public static const SELECT_ALL:String = "selectAll";
    public static const SOUND_COMPLETE:String = "soundComplete";
    public static const TAB_CHILDREN_CHANGE:String = "tabChildrenChange";
    public static const TAB_ENABLED_CHANGE:String = "tabEnabledChange";
    public static const TAB_INDEX_CHANGE:String = "tabIndexChange";
    public static const UNLOAD:String = "unload";
    public static const FULLSCREEN:String = "fullScreen";
    public static const CONTEXT3D_CREATE:String = "context3DCreate";
    public static const TEXTURE_READY:String = "textureReady";
    public static const VIDEO_FRAME:String = "videoFrame";
    public static const SUSPEND:String = "suspend";
    public static const CHANNEL_MESSAGE:String = "channelMessage";
    public static const CHANNEL_STATE:String = "channelState";
    public static const WORKER_STATE:String = "workerState";
    public static const CLOSING:String = "closing";
    public static const EXITING:String = "exiting";
    public static const DISPLAYING:String = "displaying";
    public static const PREPARING:String = "preparing";
    public static const NETWORK_CHANGE:String = "networkChange";
    public static const USER_IDLE:String = "userIdle";
    public static const USER_PRESENT:String = "userPresent";
    public static const STANDARD_OUTPUT_CLOSE:String = "standardOutputClose";
    public static const STANDARD_ERROR_CLOSE:String = "standardErrorClose";
    public static const STANDARD_INPUT_CLOSE:String = "standardInputClose";
    public static const HTML_BOUNDS_CHANGE:String = "htmlBoundsChange";
    public static const HTML_RENDER:String = "htmlRender";
    public static const HTML_DOM_INITIALIZE:String = "htmlDOMInitialize";
    public static const LOCATION_CHANGE:String = "locationChange";

    public function Event(type:String, bubbles:Boolean = false, cancelable:Boolean = false);
    private native function ctor(type:String, bubbles:Boolean, cancelable:Boolean):void;
    public native function get type():String;
    public native function get bubbles():Boolean;
    public native function get cancelable():Boolean;
    public native function get target():Object;
    public native function get currentTarget():Object;
    public native function get eventPhase():uint;
    public native function stopPropagation():void;
    public native function stopImmediatePropagation():void;
    public native function preventDefault():void;
    public native function isDefaultPrevented():Boolean;
    public function clone():Event;
    public function toString():String;
    public function formatToString(className:String, ...args):String;
  }

  public final class EventPhase {
    public static const CAPTURING_PHASE:uint = 1;
    public static const AT_TARGET:uint = 2;
    public static const BUBBLING_PHASE:uint = 3;
  }

  public interface IEventDispatcher {
    function addEventListener(type:String, listener:Function, useCapture:Boolean = false, priority:int = 0,
                              useWeakReference:Boolean = false):void;
    function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    function dispatchEvent(event:Event):Boolean;
    function hasEventListener(type:String):Boolean;
    function willTrigger(type:String):Boolean;
  }

  [native(cls="qz::events::EventDispatcherClass", instance="qz::events::EventDispatcherObject", header="display/events/EventMethods.h", family="EventMethods")]
  public class EventDispatcher implements IEventDispatcher {
    public function EventDispatcher(target:IEventDispatcher = null);
    private native function ctor(target:IEventDispatcher):void;
    public native function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                            priority:int = 0, useWeakReference:Boolean = false):void;
    public native function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    public function dispatchEvent(event:Event):Boolean;
    public native function hasEventListener(type:String):Boolean;
    public native function willTrigger(type:String):Boolean;
    public function toString():String;
    private native function dispatchEventFunction(event:Event):Boolean;
    private function dispatchHttpStatusEvent(status:uint, redirected:Boolean, responseURL:String, headers:String):void;
    private static function trimHeaderValue(value:String):String;
  }
}
