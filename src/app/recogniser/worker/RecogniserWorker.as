// The recogniser worker's document class: it takes the two channels the application published before starting
// it, and answers every area list that arrives on "mainToWorker" with one Array of nine ints on "workerToMain".
// The listener is public: the channel holds it as a method closure.
package vecl {
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.system.MessageChannel;
  import pryle.utils.ByteArray;

  public class RecogniserWorker extends Sprite {
    public var mMainToWorker:MessageChannel;
    public var mWorkerToMain:MessageChannel;
    public var mReady:Boolean = false;

    public function RecogniserWorker();
    public function onAreaList(e:Event):void;
    // The templates to the recogniser; false when they are no model (every answer is then 10).
    public static function loadTemplates(bytes:ByteArray):Boolean;
    // One area list to its answer (10 at index 0 when it is no number, or when the templates did not load).
    public function recognise(areas:*):Array;
  }
}
