// The second implementer of IShape, unrelated to Shape: its methods sit at
// other dispatch ids.
package e2e {
  [ClassInit]
  public final class Circle implements IShape {
    public static const SCALE:int = 3;
    public var r:Number;
    public function Circle(r:Number);
    public function area():Number;
    public function get kind():String;
  }
}
