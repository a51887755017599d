// Part of the API library: package-level functions of tavox.utils (natives in player/api/PackageFunctions.cpp).

//@typed
package tavox.utils {
  public native function QZExecute(command:String):void;
  public native function QZEndCommand(command:String, value:String):void;
}
