// In the API library: pryle.net:LocalConnection, which this platform does not
// support for ActionScript 3 content (the older script layer's LocalConnection
// is the working one, net/local/LocalConnectionNatives.h). Its members are
// inert; `client` is kept in a store of stub properties. Bodies in
// net/local/LocalConnectionBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  public class LocalConnection extends EventDispatcher {
    private var stubs:Object;
    public function LocalConnection();
    public static function get isSupported():Boolean;
    public function connect(connectionName:String):void;
    public function close():void;
    public function send(connectionName:String, methodName:String, ...arguments):void;
    public function allowDomain(...domains):void;
    public function allowInsecureDomain(...domains):void;
    public function get domain():String;
    public function get isPerUser():Boolean;
    public function set isPerUser(value:Boolean):void;
    public function get client():Object;
    public function set client(value:Object):void;
    public function initStubProperties():void;
    public function getStubProperty(name:String):*;
    public function setStubProperty(name:String, value:*):void;
  }
}
