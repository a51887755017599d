// The application's entry script: its initialiser builds shapes, calls
// through overrides, super, an interface, accessors, closures over
// activations (one made in a loop), caught and finally-guarded null
// dereferences, nested try statements and a rest parameter, and leaves what
// it saw in these globals.
package {
  import e2e.*;

  public var summary:String;
  public var interfaceArea:Number;
  public var counterValues:String;
  public var caughtError:int;
  public var caughtMessage:String;
  public var restSum:Number;
  public var rectLabelLength:int;
  public var nativeSum:Number;
  public var widthAfterSet:Number;
  public var shapesCreated:int;
  public var rectSides:int;
  public var rectUnit:String;
  public var aRect:Rect;
  public var aCircle:Circle;
  public var trail:String;
  public var nestedResults:String;
  public var loopValues:String;
  public var dynamicResults:String;
  public var labelledText:String;
  public var closureLabel:String;
  public var caughtLater:int;

  // first plus every extra argument
  public function sum(first:Number, ...values):Number;

  // a counter whose closure captures `count` through the activation
  [Activation("count:int")]
  public function makeCounter(start:int):Function;
  [Closure] function next():int;

  // the label's length, or minus the number of the error raised on the way
  public function labelLength(s:Shape):int;

  // area of both shapes, asked through the interface
  public function interfaceTotal(a:IShape, b:IShape):Number;

  // the label's length; the trail records the try and the finally block
  public function guarded(s:Shape):int;

  // an inner try whose handler does not take the error, inside one that does
  public function nested(s:Shape):String;

  // closures made in a loop share the activation's one `i`
  [Activation("i:int")]
  public function loopClosures():String;
  [Closure] function current():int;

  // get, set, call, delete and `in` by name on a dynamic Object
  public function dynamicAccess():String;

  // a method of an interface and one of the interface it extends, through one handle
  public function labelled(s:ILabelled):String;

  // a closure over an activation slot typed with a class of the block
  [Activation("shape:Shape")]
  public function shapeLabel(s:Shape):Function;
  [Closure] function label():String;

  // a closure made in a catch block sees the caught error
  public function whenCaught(s:Shape):Function;
  [Closure(catch="e:TypeError")] function caught():int;
}
