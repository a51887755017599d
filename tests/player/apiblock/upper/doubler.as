// The example block's upper file, as a subsystem above the first would add it: a class extending the lower file's.
package pryle.example {

  public class Doubler extends Counter {
    public var steps:int;
    public function Doubler();
    override public native function bump(by:int):int;
  }
}
