// Part of the API library: the top-level functions trace and watson (natives in player/api/PackageFunctions.cpp).

//@typed
package {
  public native function trace(...rest):void;
  public native function watson(code:int):Boolean;
}
