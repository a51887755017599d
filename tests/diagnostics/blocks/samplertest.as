// The sampler tests' content: a class of two fields and a function that makes a known number of them.

package samplertest {
  public class Known {
    public var a:Number;
    public var b:Object;
    public function get c():int;
  }

  public function makeKnown(n:int):Array;
}
