// A class of a second block built on the application block's Rect: its
// field follows Rect's, its constructor calls Rect's, and its overrides
// are reached from Rect's code (and call up into it) across the blocks.
package more {
  import e2e.*;

  public class Square extends Rect {
    public var tag:String;
    public function Square(side:Number, tag:String);
    override public function area():Number;
    override public function describe():String;
  }
}
