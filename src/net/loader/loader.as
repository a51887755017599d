// Loader and LoaderInfo: a display object that loads a SWF movie or an image and shows it as its only child, and
// what is known of the load (bytes, kind, size, rate, versions, parameters, the security relation, the events).
// Natives and compiled bodies in net/loader/LoaderNatives.cpp, the load's events and content in
// net/loader/LoaderClasses.cpp.

//@typed
package pryle.display {
  import pryle.desktop.IFilePromise;
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.IEventDispatcher;
  import pryle.events.IOErrorEvent;
  import pryle.events.UncaughtErrorEvents;
  import pryle.net.URLRequest;
  import pryle.system.ApplicationDomain;
  import pryle.system.LoaderContext;
  import pryle.utils.ByteArray;
  import pryle.utils.IDataInput;

  [native(cls="qz::loader::LoaderInfoClass", instance="qz::loader::LoaderInfoObject", header="net/loader/LoaderClasses.h")]
  public class LoaderInfo extends EventDispatcher {
    public function LoaderInfo();
    public native function get bytesLoaded():uint;
    public native function get bytesTotal():uint;
    public native function get url():String;
    public native function get loaderURL():String;
    public native function get isURLInaccessible():Boolean;
    public native function get applicationDomain():ApplicationDomain;
    public native function get swfVersion():uint;
    public native function get actionScriptVersion():uint;
    public native function get frameRate():Number;
    public native function get width():int;
    public native function get height():int;
    public native function get contentType():String;
    public native function get sharedEvents():EventDispatcher;
    public function get parameters():Object;
    private native function _getArgs():Object;
    public native function get sameDomain():Boolean;
    public native function get childAllowsParent():Boolean;
    public native function get parentAllowsChild():Boolean;
    public native function get loader():Loader;
    public native function get content():DisplayObject;
    public native function get bytes():ByteArray;
    public native function get parentSandboxBridge():Object;
    public native function set parentSandboxBridge(door:Object):void;
    public native function get childSandboxBridge():Object;
    public native function set childSandboxBridge(door:Object):void;
    public function get uncaughtErrorEvents():UncaughtErrorEvents;
    private native function _getUncaughtErrorEvents():UncaughtErrorEvents;
    private native function _setUncaughtErrorEvents(value:UncaughtErrorEvents):void;
    override public function dispatchEvent(event:Event):Boolean;
    public static native function getLoaderInfoByDefinition(object:Object):LoaderInfo;
  }

  public class Loader extends DisplayObjectContainer {
    private var _stream:IDataInput;
    private var _iED:IEventDispatcher;
    private var _ba:ByteArray;
    private var _isPromiseLoading:Boolean;
    // The LoaderInfo made with the Loader, which also carries the native state of its loads.
    private var _info:LoaderInfo;
    // Every ".swf" URL a Loader loaded from SWF 19 on, in load order, repeats included.
    private static var _swfUrls:Array;
    public static const kStreamError:int = 2032;
    public static const kNullPointerError:int = 2007;
    public function Loader();
    public function load(request:URLRequest, context:LoaderContext = null):void;
    public function loadBytes(bytes:ByteArray, context:LoaderContext = null):void;
    public function loadFilePromise(promise:IFilePromise, context:LoaderContext = null):void;
    private function promiseReadBytes():void;
    private function unregisterPromiseStreamListeners():void;
    private function onPromiseComplete(event:Event):void;
    private function onPromiseProgress(event:Event):void;
    private function onPromiseClose(event:Event):void;
    private function onPromiseIOError(event:IOErrorEvent):void;
    public function close():void;
    public function unload():void;
    public function unloadAndStop(gc:Boolean = true):void;
    public native function get content():DisplayObject;
    public native function get contentLoaderInfo():LoaderInfo;
    public function get uncaughtErrorEvents():UncaughtErrorEvents;
    override public function addChild(child:DisplayObject):DisplayObject;
    override public function addChildAt(child:DisplayObject, index:int):DisplayObject;
    override public function removeChild(child:DisplayObject):DisplayObject;
    override public function removeChildAt(index:int):DisplayObject;
    override public function setChildIndex(child:DisplayObject, index:int):void;
    private function _buildLoaderContext(context:LoaderContext):LoaderContext;
    private static function cloneParams(context:LoaderContext):void;
    private native function _getJPEGLoaderContextdeblockingfilter(context:Object):Number;
    private native function _load(request:URLRequest, checkPolicyFile:Boolean, applicationDomain:ApplicationDomain,
                                  securityDomain:Object, requestedContentParent:DisplayObjectContainer,
                                  parameters:Object, deblockingFilter:Number, allowCodeImport:Boolean,
                                  imageDecodingPolicy:String):void;
    private native function _loadBytes(bytes:ByteArray, checkPolicyFile:Boolean, applicationDomain:ApplicationDomain,
                                       securityDomain:Object, requestedContentParent:DisplayObjectContainer,
                                       parameters:Object, deblockingFilter:Number, allowCodeImport:Boolean,
                                       imageDecodingPolicy:String):void;
    private native function _loadFilePromiseStart(checkPolicyFile:Boolean, applicationDomain:ApplicationDomain,
                                                  securityDomain:Object, requestedContentParent:DisplayObjectContainer,
                                                  parameters:Object, deblockingFilter:Number,
                                                  allowCodeImport:Boolean):void;
    private native function _promiseLoadProgress(bytes:ByteArray):void;
    private native function _promiseLoadCompleted():void;
    private native function _promiseLoadClose():void;
    private native function _dispatchIOErrorEvent(errorID:int):void;
    private native function _unload(stopExecution:Boolean, gc:Boolean):void;
    private native function _close():void;
    private native function _getUncaughtErrorEvents():UncaughtErrorEvents;
    private native function _setUncaughtErrorEvents(value:UncaughtErrorEvents):void;
  }

}
