// Part of the API library: package-level functions of pryle.debugger (natives in player/api/PackageFunctions.cpp).

//@typed
package pryle.debugger {
  public native function enterDebugger():void;
}
