// The example block's lower file, as a subsystem low in the build would add it: a numbered class whose natives
// are written next to it (ExampleBlockNatives.cpp).
package pryle.example {

  [ApiClass(5)]
  public class Counter {
    public var count:int = 1;
    public function Counter();
    public native function bump(by:int):int;
  }
}
