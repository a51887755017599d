// Part of the API library: pryle.display:AVM1Movie, what a movie of the
// older script layer loaded into this content shows as. The calls between
// the two script layers are switched off: call and addCallback raise 2014.

//@typed
package pryle.display {
  import pryle.utils.ByteArray;

  public class AVM1Movie extends DisplayObject {
    private var _callbackTable:Object;
    public function AVM1Movie();
    private native function get _interopAvailable():Boolean;
    private native function _callAS2(functionName:String, arguments:ByteArray):Boolean;
    private native function _setCallAS3(closure:Function):void;
    public function call(functionName:String, ...rest):*;
    public function addCallback(functionName:String, closure:Function):void;
    private function _callAS3(functionName:String, data:ByteArray):void;
  }
}
