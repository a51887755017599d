// Part of the builtin library (see builtin.as for the whole): Mutex and Condition (classes 55 and 56).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes. Their objects and natives are
// in vm/isolate/ConcurrentClasses (the cores are shared between isolates).

//@typed
package pryle.concurrent {

  [Index(55)]
  [native(cls="MutexClass", instance="MutexObject", header="vm/isolate/ConcurrentClasses.h")]
  public final class Mutex {
    public function Mutex();
    public static native function get isSupported():Boolean;
    public native function lock():void;
    public native function tryLock():Boolean;
    public native function unlock():void;
  }

  [Index(56)]
  [native(cls="ConditionClass", instance="ConditionObject", header="vm/isolate/ConcurrentClasses.h")]
  public final class Condition {
    public function Condition(mutex:Mutex);
    public static native function get isSupported():Boolean;
    public native function get mutex():Mutex;
    public native function wait(timeout:Number = -1):Boolean;
    public native function notify():void;
    public native function notifyAll():void;
  }
}
