// In the API library: StageWebView, the system web view shown over the stage, and the hidden sprite that stands for
// it in the display list. Natives and bodies in api/webview/StageWebViewClasses.cpp; the platform's web view comes
// from the factory the host installs (api/webview/StageWebViewClasses.h).

//@typed
package pryle.media {

  import pryle.display.BitmapData;
  import pryle.display.NativeWindow;
  import pryle.display.Sprite;
  import pryle.display.Stage;
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.FocusEvent;
  import pryle.events.KeyboardEvent;
  import pryle.geom.Rectangle;

  [native(cls="qz::webview::StageWebViewClass", instance="qz::webview::StageWebViewObject", header="api/webview/StageWebViewClasses.h")]
  public final class StageWebView extends EventDispatcher {
    private var _currentNativeWindow:NativeWindow;
    private var _drawTarget:Object;
    // The hidden sprite, held here so that the collector sees it.
    private var _impl:StageWebViewImpl;
    public function StageWebView(...args);
    public static native function get isSupported():Boolean;
    private native function init(args:Array):void;
    public native function loadURL(url:String):void;
    public native function loadString(text:String, mimeType:String = "text/html"):void;
    public native function stop():void;
    public native function reload():void;
    public native function historyBack():void;
    public native function historyForward():void;
    public native function get isHistoryBackEnabled():Boolean;
    public native function get isHistoryForwardEnabled():Boolean;
    public native function get location():String;
    public native function get title():String;
    public native function get viewPort():Rectangle;
    public native function set viewPort(rect:Rectangle):void;
    public native function get stage():Stage;
    public function set stage(value:Stage):void;
    private native function set _stage(value:Stage):void;
    public function dispose():void;
    private native function _dispose():void;
    public function onWindowClosed(event:Event):void;
    public native function assignFocus(direction:String = "none"):void;
    public native function drawViewPortToBitmapData(bitmap:BitmapData):void;
    public native function drawViewPortAsync(target:Object):void;
    public native function get mediaPlaybackRequiresUserAction():Boolean;
    public native function set mediaPlaybackRequiresUserAction(value:Boolean):void;
    public native function postMessage(message:String):void;
  }

  public class StageWebViewImpl extends Sprite {
    // The StageWebView shown, while on a stage.
    internal var _owner:StageWebView;
    public function StageWebViewImpl();
    public function onKeyDown(event:KeyboardEvent):void;
    public function onKeyUp(event:KeyboardEvent):void;
    public function onFocusOut(event:FocusEvent):void;
    public function onKeyFocusChange(event:FocusEvent):void;
    public native function onNativeFocusOut():void;
  }
}
