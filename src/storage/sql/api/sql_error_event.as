// In the API library: the error event of the SQL classes (pryle.events). Bodies in
// storage/sql/api/SqlErrorBodies.cpp.

//@typed
package pryle.events {

  import pryle.errors.SQLError;

  [native(instance="qz::events::TextEventObject", header="display/events/ErrorEvents.h")]
  public class SQLErrorEvent extends ErrorEvent {
    public static const ERROR:String = "error";
    private var _error:SQLError;
    public function SQLErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  error:SQLError = null);
    public function get error():SQLError;
    public override function clone():Event;
    public override function toString():String;
  }
}
