// In the API library: the HTML display object, which this device does not have (HTMLLoader answers fixed empty
// values and loads nothing, so that content finds out through isSupported), and the HTML helper classes that work
// on it. Web pages are shown with StageWebView (api/webview). Bodies in api/html/HtmlClasses.cpp.

//@typed
package pryle.html {

  import pryle.display.NativeWindow;
  import pryle.events.Event;
  import pryle.display.NativeWindowInitOptions;
  import pryle.display.Sprite;
  import pryle.geom.Point;
  import pryle.geom.Rectangle;
  import pryle.net.URLRequest;
  import pryle.system.ApplicationDomain;

  public final class HTMLSWFCapability {
    public static const STATUS_OK:int = 0;
    public static const ERROR_INSTALLED_PLAYER_NOT_FOUND:int = 3221;
    public static const ERROR_INSTALLED_PLAYER_TOO_OLD:int = 3222;
    public function HTMLSWFCapability();
  }

  public final class HTMLPDFCapability {
    public static const STATUS_OK:int = 0;
    public static const ERROR_INSTALLED_READER_NOT_FOUND:int = 3201;
    public static const ERROR_INSTALLED_READER_TOO_OLD:int = 3202;
    public static const ERROR_PREFERRED_READER_TOO_OLD:int = 3203;
    public static const ERROR_CANNOT_LOAD_READER:int = 3204;
    public function HTMLPDFCapability();
  }

  public class HTMLWindowCreateOptions {
    public var x:Number = NaN;
    public var y:Number = NaN;
    public var width:Number = NaN;
    public var height:Number = NaN;
    public var menuBarVisible:Boolean = false;
    public var statusBarVisible:Boolean = false;
    public var toolBarVisible:Boolean = false;
    public var locationBarVisible:Boolean = false;
    public var scrollBarsVisible:Boolean = true;
    public var resizable:Boolean = false;
    public var fullscreen:Boolean = false;
    public function HTMLWindowCreateOptions();
  }

  public class HTMLHistoryItem {
    private var _url:String;
    private var _originalUrl:String;
    private var _isPost:Boolean;
    private var _title:String;
    public function HTMLHistoryItem(url:String, originalUrl:String, isPost:Boolean, title:String);
    public function get url():String;
    public function get originalUrl():String;
    public function get isPost():Boolean;
    public function get title():String;
  }

  public class HTMLLoader extends Sprite {
    public function HTMLLoader();
    public static function get isSupported():Boolean;
    public static function get swfCapability():int;
    public static function get pdfCapability():int;
    public static function createRootWindow(visible:Boolean = true, windowInitOptions:NativeWindowInitOptions = null,
                                            scrollBarsVisible:Boolean = true, bounds:Rectangle = null):HTMLLoader;
    public function load(urlRequestToLoad:URLRequest):void;
    public function loadString(htmlContent:String):void;
    public function reload():void;
    public function cancelLoad():void;
    public function historyBack():void;
    public function historyForward():void;
    public function historyGo(steps:int):void;
    public function getHistoryAt(position:uint):HTMLHistoryItem;
    public override function get width():Number;
    public override function set width(value:Number):void;
    public override function get height():Number;
    public override function set height(value:Number):void;
    public function get contentWidth():Number;
    public function get contentHeight():Number;
    public function get scrollH():Number;
    public function set scrollH(value:Number):void;
    public function get scrollV():Number;
    public function set scrollV(value:Number):void;
    public function get loaded():Boolean;
    public function get location():String;
    public function get window():Object;
    public function get runtimeApplicationDomain():ApplicationDomain;
    public function set runtimeApplicationDomain(value:ApplicationDomain):void;
    public function get userAgent():String;
    public function set userAgent(value:String):void;
    public function get manageCookies():Boolean;
    public function set manageCookies(value:Boolean):void;
    public function get useCache():Boolean;
    public function set useCache(value:Boolean):void;
    public function get cacheResponse():Boolean;
    public function set cacheResponse(value:Boolean):void;
    public function get idleTimeout():Number;
    public function set idleTimeout(value:Number):void;
    public function get authenticate():Boolean;
    public function set authenticate(value:Boolean):void;
    public function get placeLoadStringContentInApplicationSandbox():Boolean;
    public function set placeLoadStringContentInApplicationSandbox(value:Boolean):void;
    public function get paintsDefaultBackground():Boolean;
    public function set paintsDefaultBackground(value:Boolean):void;
    public function get hasFocusableContent():Boolean;
    public function get textEncodingOverride():String;
    public function set textEncodingOverride(value:String):void;
    public function get textEncodingFallback():String;
    public function set textEncodingFallback(value:String):void;
    public function get htmlHost():HTMLHost;
    public function set htmlHost(value:HTMLHost):void;
    public function get navigateInSystemBrowser():Boolean;
    public function set navigateInSystemBrowser(value:Boolean):void;
    public function get historyLength():uint;
    public function get historyPosition():uint;
    public function set historyPosition(value:uint):void;
  }

  public class HTMLHost {
    public static const kInvalidParamError:int = 2004;
    private var _htmlLoader:HTMLLoader;
    private var _defaultBehaviors:Boolean;
    internal var _titlePrefix:String;
    public function HTMLHost(defaultBehaviors:Boolean = true);
    public function setHTMLControl(loader:HTMLLoader):void;
    public function get htmlLoader():HTMLLoader;
    public function get window():NativeWindow;
    public function get windowRect():Rectangle;
    public function set windowRect(value:Rectangle):void;
    public function windowFocus():void;
    public function windowBlur():void;
    public function windowClose():void;
    public function updateTitle(title:String):void;
    public function updateLocation(locationURL:String):void;
    public function updateStatus(status:String):void;
    public function createWindow(windowCreateOptions:HTMLWindowCreateOptions):HTMLLoader;
  }

  // The drop-down list of an HTML select element, shown as a page of its own.
  public final class HTMLPopupWindow {
    public static const MIN_POPUP_HEIGHT:uint = 20;
    public static const MIN_POPUP_WIDTH:uint = 50;
    public static const MAX_POPUP_HEIGHT:uint = 400;
    public static const POPUP_WIDTH_DELTA:uint = 16;
    private var m_popupWindowWidth:uint;
    private var m_ownerHtmlControl:HTMLLoader;
    private var m_activePopupWindow:NativeWindow;
    private var m_popupContent:XML;
    private var m_popupHtmlControl:HTMLLoader;
    private var m_allowSelectedItemUpdate:Boolean;
    private var m_closePopupWindowIfNeededClosure:Function;
    private var m_setDeactivateClosure:Function;
    private var m_itemsWidth:Number = NaN;
    private var m_itemsHeight:Number = NaN;
    public function HTMLPopupWindow(owner:HTMLLoader, closePopupWindowIfNeededClosure:Function,
                                    setDeactivateClosure:Function, computedFontSize:Number);
    public function beginPopulate(computedFontSize:Number):void;
    public function addOption(text:String, index:int, selected:Boolean, disabled:Boolean, inGroup:Boolean):void;
    public function addGroupLabel(text:String, index:int, disabled:Boolean):void;
    public function addSeparator(index:int):void;
    public function escapeStringIfNeeded(text:String):String;
    public function show(x:Number, y:Number, width:Number):void;
    public function close():void;
    public function isActive():Boolean;
    public function updateSelectedItem(index:int):void;
    public function popupCompleteHandler(event:Event):void;
    public function popupClickHandler(index:int):void;
    public function onDeactivate(event:Event):void;
    public function onResize(event:Event):void;
    public function onOrientationChange(event:Event):void;
    public function doDismiss():void;
    public function popupItemsRootBorderSize():Point;
    public function getCSSPropertyAsFloat(element:Object, propertyName:String):Number;
    public function setPopupHtmlControlSize(width:int, height:int):void;
    public function clampToActivePopupWindowLimits(width:Number, height:Number):Rectangle;
  }
}
