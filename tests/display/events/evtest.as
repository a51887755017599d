// The event tests' own classes over the event model: a node with a display parent (standing for the display list),
// a probe whose method closures are listeners, listener functions whose bodies report to the test, and an event
// subclass that does not override clone.

package evtest {
  import pryle.events.Event;
  import pryle.events.EventDispatcher;

  [native(cls="qz::test::EventNodeClass", instance="qz::test::EventNode", header="display/events/EventNode.h")]
  public class Node extends EventDispatcher {
    public var label:String;
    public function Node(label:String, parent:Node = null, stage:Boolean = false);
  }

  public class Probe {
    public var label:String;
    public function Probe(label:String);
    public function handle(e:Event):void;
  }

  // Listeners: each static method reports its number, the receiver and the event to the test's hook.
  public class Listeners {
    public static function listen0(e:*):void;
    public static function listen1(e:*):void;
    public static function listen2(e:*):void;
    public static function listen3(e:*):void;
    public static function listen4(e:*):void;
    public static function listen5(e:*):void;
    public static function listen6(e:*):void;
    public static function listen7(e:*):void;
  }

  public class Tagged extends Event {
    public var tag:String;
    public function Tagged(type:String, tag:String);
  }
}
