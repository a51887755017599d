// Base class: an instance field, a static counter the constructor bumps, a
// method subclasses override and one they call through super.
package e2e {
  public class Shape implements ILabelled {
    public static var created:int = 0;
    public var label:String;
    public function Shape(label:String);
    public function area():Number;
    public function get kind():String;
    public function describe():String;
  }
}
