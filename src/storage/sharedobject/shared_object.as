// In the API library: pryle.net:SharedObject, a named bag of values kept on the device, and the answers of its
// flush. Its instances are event dispatchers whose native part (storage/sharedobject/SharedObjectObject.h) holds the file's paths,
// the last image written and the change flag; the player's registry keeps every open one, finds it again by name
// and writes it when the content goes. Bodies and natives in storage/sharedobject/SharedObjectBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  [native(cls="SharedObjectClass", instance="qz::SharedObjectObject", header="storage/sharedobject/SharedObjectObject.h")]
  public class SharedObject extends EventDispatcher {
    public static const kConnect:uint = 0;
    public static const kSend:uint = 1;
    public static const kFlush:uint = 2;
    public static const kClose:uint = 3;
    public static const kGetSize:uint = 4;
    public static const kSetFps:uint = 5;
    public static const kClear:uint = 6;
    private static var _defaultObjectEncoding:uint = 3;
    private static var _preventBackup:Boolean;
    private var _data:Object;
    private var _client:Object;
    private var _objectEncoding:uint;

    public function SharedObject();
    public static native function getLocal(name:String, localPath:String = null, secure:Boolean = false):SharedObject;
    public static native function getRemote(name:String, remotePath:String = null, persistence:Object = false, secure:Boolean = false):SharedObject;
    public static native function deleteAll(url:String):int;
    public static native function getDiskUsage(url:String):int;
    public static function get defaultObjectEncoding():uint;
    public static function set defaultObjectEncoding(value:uint):void;
    public static function get preventBackup():Boolean;
    public static function set preventBackup(value:Boolean):void;
    public static native function get preventBackupImpl():Boolean;
    public static native function set preventBackupImpl(value:Boolean):void;
    public function get data():Object;
    public function connect(myConnection:NetConnection, params:String = null):void;
    public function close():void;
    public function flush(minDiskSpace:int = 0):String;
    public function get size():uint;
    public function set fps(updatesPerSecond:Number):void;
    public function send(...args):void;
    public function clear():void;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(value:uint):void;
    public function get client():Object;
    public native function set client(object:Object):void;
    public native function setDirty(propertyName:String):void;
    public function setProperty(propertyName:String, value:Object = null):void;
    private native function invoke(index:uint, ...args):*;
    private native function invokeWithArgsArray(index:uint, args:Array):*;
  }

  public final class SharedObjectFlushStatus {
    public static const FLUSHED:String = "flushed";
    public static const PENDING:String = "pending";
    public function SharedObjectFlushStatus();
  }
}
