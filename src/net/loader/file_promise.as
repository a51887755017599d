// IFilePromise: a file that may still be arriving, which Loader.loadFilePromise reads as it comes (an open stream
// of its bytes and, for one that is asynchronous, the progress events it dispatches).

//@typed
package pryle.desktop {
  import pryle.events.ErrorEvent;
  import pryle.utils.IDataInput;

  public interface IFilePromise {
    function get relativePath():String;
    function get isAsync():Boolean;
    function open():IDataInput;
    function close():void;
    function reportError(e:ErrorEvent):void;
  }
}
