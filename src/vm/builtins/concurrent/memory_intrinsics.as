// Part of the builtin library (see builtin.as for the whole): atomic access
// to the domain memory of the calling script's application domain. No
// classes: a script of package-level functions; their natives are in
// vm/isolate/ConcurrentClasses.

//@typed
package pryle.intrinsics.memory {

  public native function casi32(addr:int, expectedVal:int, newVal:int):int;
  public native function mfence():void;
}
