// The application's entry script: its initialiser builds shapes, calls
// through overrides, super, an interface, accessors, a closure over an
// activation, a caught null dereference and a rest parameter, and leaves
// what it saw in these globals.
package {
  import e2e.*;

  // the names and strings the C++ bodies use
  [Names(Shape="e2e::Shape", Rect="e2e::Rect", Circle="e2e::Circle", IShape="e2e::IShape",
         Object="Object", TypeError="TypeError",
         label="label", w="w", h="h", r="r", width="width", kind="kind", area="area", describe="describe",
         created="created", errorID="errorID", message="message", length="length", count="count",
         summary="summary", interfaceArea="interfaceArea", counterValues="counterValues",
         caughtError="caughtError", caughtMessage="caughtMessage", rectLabelLength="rectLabelLength",
         restSum="restSum", nativeSum="nativeSum", sum="sum", makeCounter="makeCounter",
         labelLength="labelLength", interfaceTotal="interfaceTotal",
         widthAfterSet="widthAfterSet", shapesCreated="shapesCreated")]
  [Strings(shape="shape", rect="rect", circle="circle", colon=":", bang="!", comma=",", space=" ", four="4")]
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

  // first plus every extra argument
  public function sum(first:Number, ...values):Number;

  // a counter whose closure captures `count` through the activation
  [Activation("count:int")]
  public function makeCounter(start:int):Function;
  [Closure] function next():int;

  // the label's length, or minus the number of the error raised on the way
  [Catch(from=0, to=20, target=20, type="TypeError", name="e")]
  public function labelLength(s:Shape):int;

  // area of both shapes, asked through the interface
  public function interfaceTotal(a:IShape, b:IShape):Number;
}
