// The second implementer of IShape, unrelated to Shape: its methods sit at
// other dispatch ids. Its generated class initialiser stores SCALE.
package e2e {
  public final class Circle implements IShape {
    public static const SCALE:int = 3;
    public var r:Number;
    public function Circle(r:Number);
    public function area():Number;
    public function get kind():String;
  }
}
