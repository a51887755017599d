// In the API library: pryle.filesystem:File, one file or folder named by its native path, with its URL forms
// ("file:", "app:", "app-storage:"), relative resolution, the application's folders and the queries and changes
// scripts make on the named item; FileMode names the open modes of FileStream. Bodies in storage/api/FileBodies.cpp.

//@typed
package pryle.filesystem {

  import pryle.net.FileReference;

  public class File extends FileReference {
    private var _preventBackupWish:Boolean;
    private static var ensureappStorageDir:Boolean = true;
    private static var m_userDirectoryPath:String;
    private static var m_documentsDirectoryPath:String;
    private static var m_desktopDirectoryPath:String;
    private static var m_appDataDirectoryPath:String;
    private static var m_appStorageDirectoryPath:String;
    private static var m_workingDirectoryPath:String;
    private static var m_appResourceDirectoryPath:String;
    private static var m_cacheDirectoryPath:String;
    public static const kFilePermissionUpload:uint = 1;
    public static const kFilePermissionProgrammatic:uint = 8;
    public static const kFilePermissionLocalStore:uint = 16;
    public static const kFilePermissionTemp:uint = 32;
    public static const kFilePermissionAppResource:uint = 64;
    public function File(path:String = null);
    override public function toString():String;
    public function get nativePath():String;
    public function set nativePath(value:String):void;
    public function get url():String;
    public function set url(value:String):void;
    public function get exists():Boolean;
    public function get isDirectory():Boolean;
    public function get isHidden():Boolean;
    public function get isSymbolicLink():Boolean;
    public function get isPackage():Boolean;
    public function get parent():File;
    public function clone():File;
    public function canonicalize():void;
    public function getRelativePath(ref:FileReference, useDotDot:Boolean = false):String;
    public function resolvePath(path:String):File;
    public function resolveComponents(components:Array, target:File = null, stayInside:Boolean = false):File;
    public function setFileInfo(path:String, bits:uint = 0, redline:int = 0):void;
    public static function normalizePath(path:String, components:Array = null, stayInside:Boolean = false):String;
    public static function getFile(path:String, bits:uint = 0, redline:int = 0):File;
    public static function pathIsRelative(path:String):Boolean;
    public static function pathHasPrefix(path:String, prefix:String):Boolean;
    public function createDirectory():void;
    public function deleteFile():void;
    public function deleteDirectory(deleteDirectoryContents:Boolean = false):void;
    public function getDirectoryListing():Array;
    public function copyTo(newLocation:FileReference, overwrite:Boolean = false):void;
    public function moveTo(newLocation:FileReference, overwrite:Boolean = false):void;
    public function moveToTrash():void;
    public function get spaceAvailable():Number;
    public function get preventBackup():Boolean;
    public function set preventBackup(value:Boolean):void;
    public function get downloaded():Boolean;
    public function set downloaded(value:Boolean):void;
    public function openWithDefaultApplication():void;
    public function get icon():Object;
    public function browseForOpen(title:String, typeFilter:Array = null):void;
    public function browseForOpenMultiple(title:String, typeFilter:Array = null):void;
    public function browseForSave(title:String):void;
    public function browseForDirectory(title:String):void;
    public function deleteFileAsync():void;
    public function deleteDirectoryAsync(deleteDirectoryContents:Boolean = false):void;
    public function moveToTrashAsync():void;
    public function copyToAsync(newLocation:FileReference, overwrite:Boolean = false):void;
    public function moveToAsync(newLocation:FileReference, overwrite:Boolean = false):void;
    public function getDirectoryListingAsync():void;
    override public function cancel():void;
    public static function createTempFile():File;
    public static function createTempDirectory():File;
    public static function get systemCharset():String;
    private static function get userDirectoryPath():String;
    private static function get documentsDirectoryPath():String;
    private static function get desktopDirectoryPath():String;
    private static function get cacheDirectoryPath():String;
    private static function get appDataDirectoryPath():String;
    private static function get appStorageDirectoryPath():String;
    private static function get appResourceDirectoryPath():String;
    public static function get applicationStorageDirectory():File;
    public static function get applicationDirectory():File;
    public static function get userDirectory():File;
    public static function get documentsDirectory():File;
    public static function get desktopDirectory():File;
    public static function get cacheDirectory():File;
    public static function get workingDirectory():File;
    public static function get applicationRemovableStorageDirectory():File;
    public static function getRootDirectories():Array;
    public static function get separator():String;
    public static function get lineEnding():String;
  }

  public class FileMode {
    public static const READ:String = "read";
    public static const WRITE:String = "write";
    public static const UPDATE:String = "update";
    public static const APPEND:String = "append";
    public function FileMode();
  }
}
