// The process-wide defaults of the request options a URLRequest starts from, and the login credentials stored
// per host for the loaders' challenges. Application content only. Bodies in net/loader/UrlRequestDefaultsBodies.cpp.

//@typed
package pryle.net {
  public final class URLRequestDefaults {
    private static var _followRedirects:Boolean = true;
    private static var _manageCookies:Boolean = true;
    private static var _authenticate:Boolean = true;
    private static var _useCache:Boolean = true;
    private static var _cacheResponse:Boolean = true;
    public static const kApplicationFeatureSecurityError:int = 3205;
    private static var _userAgent:String;
    private static var _loginCredentials:Object;
    private static var _defaultUserAgent:String;
    private static var _idleTimeout:Number = 0;
    public function URLRequestDefaults();
    public static function get followRedirects():Boolean;
    public static function set followRedirects(value:Boolean):void;
    public static function get manageCookies():Boolean;
    public static function set manageCookies(value:Boolean):void;
    public static function get authenticate():Boolean;
    public static function set authenticate(value:Boolean):void;
    public static function get useCache():Boolean;
    public static function set useCache(value:Boolean):void;
    public static function get cacheResponse():Boolean;
    public static function set cacheResponse(value:Boolean):void;
    public static function get idleTimeout():Number;
    public static function set idleTimeout(value:Number):void;
    public static function get userAgent():String;
    public static function set userAgent(value:String):void;
    public static function setLoginCredentialsForHost(hostname:String, user:String, password:String):void;
    private static native function initUA():String;
    private static native function initLoginCredentials():Object;
    private static native function requireApplication():void;
  }
}
