// What Loader.load needs of a request: its URL, method, data, content type, headers and digest. Bodies in
// net/loader/LoaderNatives.cpp.

//@typed
package pryle.net {
  public final class URLRequest {
    private var _url:String;
    private var _data:Object;
    private var _contentType:String;
    private var _method:String;
    private var _digest:String;
    private var _requestHeaders:Array;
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
  }
}
