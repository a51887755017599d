// In the API library: zul.utils:ZipEntry and zul.utils:ZipArchive, zip archives read from a file or a byte array,
// built from entries, single files or a folder tree, written to a file or a byte array, and extracted below a folder
// at once or on the player's background worker. Bodies in storage/zip/ZipBodies.cpp; the format in
// storage/zip/ZipFormat.h.

//@typed
package zul.utils {

  import pryle.events.EventDispatcher;
  import pryle.filesystem.File;
  import pryle.utils.ByteArray;

  public class ZipEntry {
    public static const FILE:uint = 2147483648;
    public static const DIRECTORY:uint = 1073741824;
    public static const LINK:uint = 536870912;
    public static const OWNER_READ:uint = 16777216;
    public static const OWNER_WRITE:uint = 8388608;
    public static const OWNER_EXECUTE:uint = 4194304;
    public static const GROUP_READ:uint = 2097152;
    public static const GROUP_WRITE:uint = 1048576;
    public static const GROUP_EXECUTE:uint = 524288;
    public static const OTHER_READ:uint = 262144;
    public static const OTHER_WRITE:uint = 131072;
    public static const OTHER_EXECUTE:uint = 65536;
    private var _name:String;
    private var _compress:Boolean;
    private var _centralOffset:uint;
    private var _localOffset:uint;
    private var _flags:uint;
    private var _modified:Date;
    private var _data:ByteArray;
    private var _archive:ZipArchive;
    private var _source:File;
    public function ZipEntry(name:String, compress:Boolean = true);
    public function get name():String;
    public function set name(value:String):void;
    public function get compress():Boolean;
    public function set compress(value:Boolean):void;
    public function get flags():uint;
    public function set flags(value:uint):void;
    public function get modified():Date;
    public function set modified(value:Date):void;
    public function get data():ByteArray;
    public function set data(value:ByteArray):void;
    public function clone():ZipEntry;
    public static function createFromFile(file:File, compress:Boolean):ZipEntry;
  }

  [native(cls="qz::storage::ZipArchiveClass", instance="qz::storage::ZipArchiveObject", header="storage/zip/ZipArchiveObject.h")]
  public class ZipArchive extends EventDispatcher {
    private var _entries:Vector.<ZipEntry>;
    private static var _current:ZipArchive;
    public function ZipArchive();
    public function save(file:File):uint;
    public function saveToByteArray(bytes:ByteArray):uint;
    public function extractFiles(folder:File):uint;
    public function get entries():Vector.<ZipEntry>;
    public function removeEntry(name:String):Boolean;
    public function findEntry(name:String):ZipEntry;
    public function addFilesAsync(folder:File, recursive:Boolean = true, compress:Boolean = true,
                                  includeDirectories:Boolean = false, followLinks:Boolean = false):void;
    public function extractFilesAsync(folder:File):void;
    public static function load(file:File):ZipArchive;
    public static function loadFromByteArray(bytes:ByteArray):ZipArchive;
    public static function createFromFolder(folder:File, recursive:Boolean = true, compress:Boolean = true,
                                            includeDirectories:Boolean = false, followLinks:Boolean = false):ZipArchive;
  }
}
