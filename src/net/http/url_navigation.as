// In the API library: the package functions of pryle.net that open a URL in a window of the host (navigateToURL)
// and send a request whose answer nobody reads (sendToURL). Natives in net/http/UrlNavigationBodies.cpp, over the
// player's checks and queues (player/PlayerNavigation.h).

//@typed
package pryle.net {
  public native function navigateToURL(request:URLRequest, window:String = null):void;
  public native function sendToURL(request:URLRequest):void;
}
