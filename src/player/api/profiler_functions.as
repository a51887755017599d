// Part of the API library: package-level functions of pryle.profiler (natives in player/api/PackageFunctions.cpp).

//@typed
package pryle.profiler {
  public native function profile(on:Boolean):void;
  public native function showRedrawRegions(on:Boolean, color:uint):void;
}
