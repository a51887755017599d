// Part of the builtin library (see builtin.as for the whole): JSON and its reviver walker (classes 38 and 39).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(38)]
  [ClassInit]
  public final class JSON {
    // The AS3 namespace, in which toJSON is looked up before the public name.
    private static var as3ns:Namespace;
    public function JSON();
    public static function parse(text:String, reviver:Function = null):*;
    // value is untyped: an undefined value must reach the stringifier as undefined (it writes nothing).
    public static function stringify(value:* = undefined, replacer:* = null, space:* = null):String;
    private static function computePropertyList(r:Array):Array;
    private static native function parseCore(text:String):Object;
    private static native function stringifySpecializedToString(value:*, propertyList:Array, replacer:Function,
                                                                gap:String):String;
  }

  // The reviver walk of JSON.parse; not visible outside the library.
  [Index(39)]
  internal final class Walker {
    public var reviver:Function;
    public function Walker(reviver:Function);
    public function walk(holder:Object, name:String):*;
  }
}
