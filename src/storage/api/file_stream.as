// In the API library: pryle.filesystem:FileStream, a file opened synchronously in one of the four modes of FileMode
// and read and written through a buffer (storage/api/FileStreamObject.h). Bodies in storage/api/FileStreamBodies.cpp.

//@typed
package pryle.filesystem {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::storage::FileStreamClass", instance="qz::storage::FileStreamObject", header="storage/api/FileStreamObject.h")]
  public class FileStream extends EventDispatcher {
    public function FileStream();
    public function open(file:File, fileMode:String):void;
    private native function openPath(path:String, fileMode:String):void;
    public native function close():void;
    public native function get bytesAvailable():uint;
    public native function get position():Number;
    public native function set position(value:Number):void;
    public native function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function readUTFBytes(length:uint):String;
    public native function writeUTFBytes(value:String):void;
  }
}
