// The example block's typed file: getters marked as only returning their field, one of each kind a field holds,
// and a subclass's override of one.
//@typed
package pryle.example {

  public class Gauge {
    private var _level:int;
    private var _label:String;
    private var _open:Boolean;
    private var _count:uint;
    private var _tag:*;
    private var _note:Object;
    private var _next:Gauge;
    private var _kind:Class;
    private var _scale:Number;
    public function Gauge(level:int = 0);
    [ReadsField("_level")] public function get level():int;
    [ReadsField("_label")] public function get label():String;
    [ReadsField("_open")] public function get open():Boolean;
    [ReadsField("_count")] public function get count():uint;
    [ReadsField("_tag")] public function get tag():*;
    [ReadsField("_note")] public function get note():Object;
    [ReadsField("_next")] public function get next():Gauge;
    [ReadsField("_kind")] public function get kind():Class;
    [ReadsField("_scale")] public function get scale():Number;
  }

  public class HalfGauge extends Gauge {
    public function HalfGauge(level:int = 0);
    override public function get level():int;
  }
}
