// The second block's entry script: its bodies use the application block's
// classes through their typed handles (construction, fields, accessors,
// dispatched, interface and static calls, a cast and a null receiver).
package {
  import e2e.*;
  import more.*;

  public var results:String;
  public var aSquare:Square;

  // what the application block's classes answer when used from this block
  public function useShapes():String;

  // v as a Rect (TypeError 1034 when it is none)
  public function castToRect(v:*):Rect;

  // the shape's label (TypeError 1009 when it is null)
  public function labelOf(s:Shape):String;

  // the area, asked through the application block's interface
  public function areaOf(s:IShape):Number;
}
