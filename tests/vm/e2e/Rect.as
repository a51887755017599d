// Subclass: its own fields after the base's (with initial values the
// constructor stores first), a parameter default, overrides (one calling
// super), and a getter/setter pair over a field.
package e2e {
  public class Rect extends Shape {
    public var w:Number;
    public var h:Number = 1;
    public var unit:String = "cm";
    public static const SIDES:int = 4;
    public function Rect(w:Number, h:Number = 1);
    override public function area():Number;
    override public function get kind():String;
    override public function describe():String;
    public function get width():Number;
    public function set width(v:Number):void;
  }
}
