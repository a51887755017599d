// In the API library: pryle.net:FileReferenceList, several files picked in one dialog (storage/api/BrowseRequest.h),
// and FileFilter, one entry of the filter Arrays the browse methods take. Bodies in storage/api/FileBrowseBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  [native(cls="qz::storage::FileReferenceListClass", instance="qz::storage::FileReferenceListObject", header="storage/api/BrowseRequest.h")]
  public class FileReferenceList extends EventDispatcher {
    public function FileReferenceList();
    public native function get fileList():Array;
    public native function browse(typeFilter:Array = null):Boolean;
  }

  public final class FileFilter {
    private var _description:String;
    private var _extension:String;
    private var _macType:String;
    public function FileFilter(description:String, extension:String, macType:String = null);
    public function get description():String;
    public function set description(value:String):void;
    public function get extension():String;
    public function set extension(value:String):void;
    public function get macType():String;
    public function set macType(value:String):void;
  }
}
