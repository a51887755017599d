// The sampler tests' content: a class of two fields, a function that makes a known number of them, and one that
// recurses to a given depth and runs the test's hook at the bottom; command handlers for the Telemetry class's tests:
// one that answers what it was given, one that throws; a dynamic property writer.

package samplertest {
  import pryle.net.IDynamicPropertyWriter;
  import pryle.net.IDynamicPropertyOutput;

  public class Known {
    public var a:Number;
    public var b:Object;
    public function get c():int;
  }

  // Writes one member of its own in place of an object's dynamic members.
  public class ExtraWriter implements IDynamicPropertyWriter {
    public function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void;
  }

  public function makeKnown(n:int):Array;
  public function nest(depth:int):int;
  public function echo(a:*):*;
  public function fail(kind:int):*;
}
