// In the API library: pryle.net:Responder, the two callbacks of an asynchronous
// call (a NetConnection call, a NetStream call, an SQL statement). Natives and
// the compiled constructor in net/connection/ResponderClasses.cpp.

//@typed
package pryle.net {

  [native(cls="qz::net::ResponderClass", instance="qz::net::ResponderObject", header="net/connection/Responder.h")]
  public class Responder {
    public function Responder(result:Function, status:Function = null);
    private native function ctor(result:Function, status:Function):void;
  }
}
