// A request before a loader sends it: its URL, method, data, content type, headers and digest, and the options
// only application content may change (redirects, cookies, cache, credentials, user agent, idle time-out), which
// start from URLRequestDefaults. Bodies in net/loader/LoaderNatives.cpp.

//@typed
package pryle.net {
  public final class URLRequest {
    private var _url:String;
    private var _data:Object;
    private var _contentType:String;
    private var _method:String;
    private var _digest:String;
    private var _requestHeaders:Array;
    private var _followRedirects:Boolean;
    private var _userAgent:String;
    private var _useCache:Boolean;
    private var _cacheResponse:Boolean;
    private var _idleTimeout:Number;
    private var _manageCookies:Boolean;
    private var _authenticate:Boolean;
    private var _applicationFeaturesAllowed:Boolean;
    private var _responseUrl:String;
    private var _redirectedUrl:String;
    public static const kInvalidParamError:int = 2004;
    public function URLRequest(url:String = null);
    public function get url():String;
    public function set url(value:String):void;
    public function get data():Object;
    public function set data(value:Object):void;
    public function get contentType():String;
    public function set contentType(value:String):void;
    public function get method():String;
    public function set method(value:String):void;
    public function get digest():String;
    public function set digest(value:String):void;
    public function get requestHeaders():Array;
    public function set requestHeaders(value:Array):void;
    public function get followRedirects():Boolean;
    public function set followRedirects(value:Boolean):void;
    public function get userAgent():String;
    public function set userAgent(value:String):void;
    public function get manageCookies():Boolean;
    public function set manageCookies(value:Boolean):void;
    public function get useCache():Boolean;
    public function set useCache(value:Boolean):void;
    public function get cacheResponse():Boolean;
    public function set cacheResponse(value:Boolean):void;
    public function get authenticate():Boolean;
    public function set authenticate(value:Boolean):void;
    public function get idleTimeout():Number;
    public function set idleTimeout(value:Number):void;
    public function useRedirectedURL(sourceRequest:URLRequest, wholeURL:Boolean = false, pattern:* = null,
                                     replace:Object = null):void;
    private native function _mayUseApplicationFeatures():Boolean;
  }
}
