// The example block's typed file: a getter marked as only returning its field, and a subclass's override of it.
//@typed
package pryle.example {

  public class Gauge {
    private var _level:int;
    public function Gauge(level:int = 0);
    [ReadsField("_level")] public function get level():int;
  }

  public class HalfGauge extends Gauge {
    public function HalfGauge(level:int = 0);
    override public function get level():int;
  }
}
