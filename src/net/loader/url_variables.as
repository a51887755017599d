// In the API library: the URL-encoded variables of a request, and the names of request methods and of the data
// formats a URLLoader knows. Bodies in net/loader/UrlVariablesBodies.cpp.

//@typed
package pryle.net {

  public final class URLRequestMethod {
    public static const POST:String = "POST";
    public static const GET:String = "GET";
    public static const PUT:String = "PUT";
    public static const DELETE:String = "DELETE";
    public static const HEAD:String = "HEAD";
    public static const OPTIONS:String = "OPTIONS";
    public function URLRequestMethod();
  }

  public final class URLLoaderDataFormat {
    public static const TEXT:String = "text";
    public static const BINARY:String = "binary";
    public static const VARIABLES:String = "variables";
    public function URLLoaderDataFormat();
  }

  public dynamic class URLVariables {
    public function URLVariables(source:String = null);
    public function decode(source:String):void;
    public function toString():String;
  }
}
