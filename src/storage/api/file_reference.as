// In the API library: pryle.net:FileReference, the named file a script holds: its native path and the names read
// from it. File (pryle.filesystem) extends it. Bodies in storage/api/FileBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  public class FileReference extends EventDispatcher {
    protected var _nativePath:String;
    public function FileReference();
    public function get name():String;
    public function get extension():String;
    public function get size():Number;
    public function get creationDate():Date;
    public function get modificationDate():Date;
  }
}
