// The group NetStream tests' content: one side of a stream whose peer id is a group specifier. It publishes or
// plays a name, sends "onHello" data while publishing, hears it as the playing stream's client, and reads the
// stream's multicast statistics and settings.

package groupstream {
  import pryle.net.NetConnection;
  import pryle.net.NetStream;

  public class GroupSide {
    public var stream:NetStream;
    public var heard:Array;
    public var statuses:Array;
    public function GroupSide();
    // stream = new NetStream(nc, spec); stream.addEventListener("netStatus", onStatus); stream.publish(name);
    public function publish(nc:NetConnection, spec:String, name:String):void;
    // stream = new NetStream(nc, spec); ...; stream.client = this; stream.bufferTime = 0; stream.play(name);
    public function play(nc:NetConnection, spec:String, name:String):void;
    public function say(word:String):void;
    public function onHello(word:String):void;
    public function onStatus(event:Object):void;
    // var info:NetStreamMulticastInfo = stream.multicastInfo; return info ? [the byte and fragment counts] : null;
    public function counts():Array;
    // stream.multicastWindowDuration = seconds; return stream.multicastWindowDuration;
    public function window(seconds:Number):Number;
  }
}
