// The frame-rate and memory overlay of development builds: one text line with the frames of the last second and
// the memory in use, now and at most.
package utils {
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.text.TextField;

  public class MyStats extends Sprite {
    public var statsText:TextField;
    public var timer:uint = 0;
    public var fps:uint = 0;
    public var timerPrev:uint = 0;
    public var mem:Number;
    public var memMax:Number = 0;

    public function MyStats();
    public function updateCoordinates(x:Number, y:Number):void;
    // Listeners (public: the overlay holds them as method closures).
    public function init(e:Event):void;
    public function update(e:Event):void;
  }
}
