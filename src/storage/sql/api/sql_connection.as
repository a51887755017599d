// In the API library: the SQL classes of pryle.data over Debian's SQL engine. SQLConnection and SQLStatement are
// event dispatchers whose native parts hold the engine side (storage/sql/api/SqlObjects.h); the other classes are
// values and constants. Bodies in storage/sql/api/SqlConnectionBodies.cpp and SqlStatementBodies.cpp.

//@typed
package pryle.data {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  public class SQLMode {
    public static const CREATE:String = "create";
    public static const READ:String = "read";
    public static const UPDATE:String = "update";
    public function SQLMode();
  }

  public class SQLTransactionLockType {
    public static const DEFERRED:String = "deferred";
    public static const EXCLUSIVE:String = "exclusive";
    public static const IMMEDIATE:String = "immediate";
    public function SQLTransactionLockType();
  }

  public class SQLColumnNameStyle {
    public static const DEFAULT:String = "default";
    public static const LONG:String = "long";
    public static const SHORT:String = "short";
    public function SQLColumnNameStyle();
  }

  public class SQLCollationType {
    public static const BINARY:String = "binary";
    public static const NO_CASE:String = "noCase";
    public function SQLCollationType();
  }

  public class SQLResult {
    private var _data:Array;
    private var _rowsAffected:uint;
    private var _complete:Boolean;
    private var _rowID:Number;
    public function SQLResult(data:Array = null, rowsAffected:Number = 0, complete:Boolean = true,
                              lastInsertRowID:Number = 0);
    [ReadsField("_data")] public function get data():Array;
    public function get rowsAffected():Number;
    public function get complete():Boolean;
    public function get lastInsertRowID():Number;
  }

  // FIXME: responders are typed Object until pryle.net.Responder exists for script; their "result" and "status"
  // functions are called.
  [native(cls="qz::storage::sql::SQLConnectionClass", instance="qz::storage::sql::SQLConnectionObject", header="storage/sql/api/SqlObjects.h")]
  public class SQLConnection extends EventDispatcher {
    public static const SAVEPOINT_PREFIX:String = "$zul_sp$";
    private var _allowCommitRollback:Boolean;
    private var _savepoints:Array;
    private var _statements:Array;
    private var _schemaResults:Array;
    private var _schemaFilling:SQLSchemaResult;
    public function SQLConnection();
    public static function get isSupported():Boolean;

    public function open(reference:Object = null, openMode:String = "create", autoCompact:Boolean = false,
                         pageSize:int = 1024, encryptionKey:ByteArray = null):void;
    public function openAsync(reference:Object = null, openMode:String = "create", responder:Object = null,
                              autoCompact:Boolean = false, pageSize:int = 1024, encryptionKey:ByteArray = null):void;
    public function close(responder:Object = null):void;
    public function begin(option:String = null, responder:Object = null):void;
    public function commit(responder:Object = null):void;
    public function rollback(responder:Object = null):void;
    public function setSavepoint(name:String = null, responder:Object = null):void;
    public function releaseSavepoint(name:String = null, responder:Object = null):void;
    public function rollbackToSavepoint(name:String = null, responder:Object = null):void;
    public function attach(name:String, reference:Object = null, responder:Object = null,
                           encryptionKey:ByteArray = null):void;
    public function detach(name:String, responder:Object = null):void;
    public function analyze(resourceName:String = null, responder:Object = null):void;
    public function deanalyze(responder:Object = null):void;
    public function compact(responder:Object = null):void;
    public function reencrypt(newEncryptionKey:ByteArray, responder:Object = null):void;
    public function cancel(responder:Object = null):void;
    public function loadSchema(type:Class = null, name:String = null, database:String = "main",
                               includeColumnSchema:Boolean = true, responder:Object = null):void;
    public function getSchemaResult():SQLSchemaResult;
    public override function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void;
    public override function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;

    public native function get connected():Boolean;
    public native function get inTransaction():Boolean;
    public native function get autoCompact():Boolean;
    public native function get cacheSize():uint;
    public function set cacheSize(value:uint):void;
    public native function get pageSize():uint;
    public function get columnNameStyle():String;
    public function set columnNameStyle(value:String):void;
    public function get lastInsertRowID():Number;
    public native function get totalChanges():Number;

    private function checkConnected():void;
    private function checkNotInTransaction():void;
    private function checkTransactionActive():void;
    private function checkKey(key:ByteArray, reference:Object):void;
    private function getSavepointName(name:String, forSet:Boolean = true):String;

    private native function internalOpen(reference:Object, openMode:String, responder:Object, autoCompact:Boolean,
                                         pageSize:int, encryptionKey:ByteArray):void;
    private native function internalOpenAsync(reference:Object, openMode:String, responder:Object,
                                              autoCompact:Boolean, pageSize:int, encryptionKey:ByteArray):void;
    private native function internalClose(responder:Object):void;
    private native function internalBegin(sql:String, responder:Object):void;
    private native function internalCommit(responder:Object):void;
    private native function internalRollback(responder:Object):void;
    private native function internalSetSavepoint(sql:String, responder:Object):void;
    private native function internalReleaseSavepoint(sql:String, responder:Object):void;
    private native function internalRollbackSavepoint(sql:String, responder:Object):void;
    private native function internalAttach(name:String, reference:Object, responder:Object,
                                           encryptionKey:ByteArray):void;
    private native function internalDetach(name:String, responder:Object):void;
    private native function internalAnalyze(resourceName:String, responder:Object):void;
    private native function internalDeanalyze(responder:Object):void;
    private native function internalClean(responder:Object):void;
    private native function internalRekey(newEncryptionKey:ByteArray, responder:Object):void;
    private native function internalCancel(responder:Object):void;
    private native function internalLoadSchema(type:String, name:String, database:String,
                                               includeColumnSchema:Boolean, responder:Object):void;
    private native function internalSetCacheSize(value:uint):void;
    private native function internalGetColumnNameStyle():String;
    private native function internalSetColumnNameStyle(value:String):void;
    private native function internalGetLastInsertRowID():Number;
    private native function registerUpdateNotification():void;
    private native function unregisterUpdateNotification():void;
  }

  [native(cls="qz::storage::sql::SQLStatementClass", instance="qz::storage::sql::SQLStatementObject", header="storage/sql/api/SqlObjects.h")]
  public class SQLStatement extends EventDispatcher {
    private var _sql:String;
    private var _params:Object;
    private var _finalize:Boolean;
    private var _connection:SQLConnection;
    private var _itemClass:Class;
    private var _results:Array;
    private var _pending:Array;
    private var _columnNames:Array;
    private var _newestResult:SQLResult;
    private var _keptKeys:Array;
    public function SQLStatement();
    public function get text():String;
    public function set text(value:String):void;
    public function get parameters():Object;
    public function clearParameters():void;
    public native function get sqlConnection():SQLConnection;
    public native function set sqlConnection(value:SQLConnection):void;
    public native function get itemClass():Class;
    public native function set itemClass(value:Class):void;
    public function get executing():Boolean;
    public function execute(prefetch:int = -1, responder:Object = null):void;
    public function next(prefetch:int = -1, responder:Object = null):void;
    public function cancel():void;
    public native function getResult():SQLResult;

    private function checkReady():void;
    private function checkAllowed():void;
    private function checkComplete():void;
    private native function get prepared():Boolean;
    private native function isSQLComplete(text:String):Boolean;
    private native function isExecuting():Boolean;
    private native function internalExecute(text:String, parameters:Object, finalize:Boolean, prefetch:int,
                                            responder:Object):void;
    private native function internalNext(prefetch:int, responder:Object):void;
    private native function internalCancel():void;
  }
}
