// The sampler tests' content: a class of two fields, a function that makes a known number of them, and one that
// recurses to a given depth and runs the test's hook at the bottom; command handlers for the Telemetry class's tests:
// one that answers what it was given, one that throws.

package samplertest {
  public class Known {
    public var a:Number;
    public var b:Object;
    public function get c():int;
  }

  public function makeKnown(n:int):Array;
  public function nest(depth:int):int;
  public function echo(a:*):*;
  public function fail(kind:int):*;
}
