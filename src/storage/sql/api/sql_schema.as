// In the API library: the schema classes of pryle.data that a connection's loadSchema fills
// (storage/sql/Schema.h reads the engine's schema table). Bodies in storage/sql/api/SqlSchemaBodies.cpp.

//@typed
package pryle.data {

  public class SQLSchemaResult {
    private var _indices:Array;
    private var _tables:Array;
    private var _triggers:Array;
    private var _views:Array;
    public function SQLSchemaResult(tables:Array, views:Array, indices:Array, triggers:Array);
    public function get indices():Array;
    public function get tables():Array;
    public function get triggers():Array;
    public function get views():Array;
  }

  public class SQLSchema {
    private var _db:String;
    private var _name:String;
    private var _sql:String;
    public function SQLSchema(database:String, name:String, sql:String);
    public function get database():String;
    public function get name():String;
    public function get sql():String;
  }

  public class SQLTableSchema extends SQLSchema {
    private var _columns:Array;
    public function SQLTableSchema(database:String, name:String, sql:String, columns:Array);
    public function get columns():Array;
  }

  public class SQLViewSchema extends SQLTableSchema {
    public function SQLViewSchema(database:String, name:String, sql:String, columns:Array);
  }

  public class SQLIndexSchema extends SQLSchema {
    private var _table:String;
    public function SQLIndexSchema(database:String, name:String, sql:String, table:String);
    public function get table():String;
  }

  public class SQLTriggerSchema extends SQLSchema {
    private var _table:String;
    public function SQLTriggerSchema(database:String, name:String, sql:String, table:String);
    public function get table():String;
  }

  public class SQLColumnSchema {
    private var _name:String;
    private var _primaryKey:Boolean;
    private var _allowNull:Boolean;
    private var _autoInc:Boolean;
    private var _dataType:String;
    private var _collSeq:String;
    public function SQLColumnSchema(name:String, primaryKey:Boolean, allowNull:Boolean, autoIncrement:Boolean,
                                    dataType:String, defaultCollationType:String);
    public function get name():String;
    public function get primaryKey():Boolean;
    public function get allowNull():Boolean;
    public function get autoIncrement():Boolean;
    public function get dataType():String;
    public function get defaultCollationType():String;
  }
}
