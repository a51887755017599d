// URLRequestHeader, the header record an HTTP status event lists (its name and value, as the networking classes
// will also use it). The body is in NetEvents.cpp.

//@typed
package pryle.net {
  public final class URLRequestHeader {
    public var name:String;
    public var value:String;
    public function URLRequestHeader(name:String = "", value:String = "");
  }
}
