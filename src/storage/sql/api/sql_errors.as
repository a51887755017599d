// In the API library: the SQL failure of pryle.errors and the names of the operations that fail. Bodies in
// storage/sql/api/SqlErrorBodies.cpp.

//@typed
package pryle.errors {

  public dynamic class SQLError extends Error {
    private var _details:String;
    private var _detailID:int;
    private var _detailArgs:Array;
    private var _operation:String;
    public function SQLError(operation:String, details:String = "", message:String = "", id:int = 0,
                             detailID:int = -1, detailArgs:Array = null);
    public function get details():String;
    public function get detailID():int;
    public function get detailArguments():Array;
    public function get operation():String;
    public function toString():String;
  }

  public class SQLErrorOperation {
    public static const ANALYZE:String = "analyze";
    public static const ATTACH:String = "attach";
    public static const BEGIN:String = "begin";
    public static const COMPACT:String = "compact";
    public static const COMMIT:String = "commit";
    public static const CLOSE:String = "close";
    public static const DEANALYZE:String = "deanalyze";
    public static const DETACH:String = "detach";
    public static const EXECUTE:String = "execute";
    public static const OPEN:String = "open";
    public static const REENCRYPT:String = "reencrypt";
    public static const ROLLBACK:String = "rollback";
    public static const SCHEMA:String = "schema";
    public static const SET_SAVEPOINT:String = "setSavepoint";
    public static const RELEASE_SAVEPOINT:String = "releaseSavepoint";
    public static const ROLLBACK_TO_SAVEPOINT:String = "rollbackToSavepoint";
    public function SQLErrorOperation();
  }
}
