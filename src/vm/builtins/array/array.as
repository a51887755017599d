// Part of the builtin library (see builtin.as for the whole): Array (class 10).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(10)]
  [native(cls="ArrayClass", instance="ArrayObject", header="vm/builtins/array/ArrayClass.h")]
  [ClassInit]
  public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;
    [ReadsField(native="qz::ArrayObject::lengthField")] public native function get length():uint;
    public native function set length(newLength:uint):void;
    // The length assignment of code that checks its lengths: newLength as
    // given, coercedLength its uint conversion.
    private native function set_length(newLength:*, coercedLength:uint):void;
    public function Array(...args);

    // Natives on the storage.
    AS3 native function pop():*;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    [API("708")] AS3 native function insertAt(index:int, element:*):void;
    [API("708")] AS3 native function removeAt(index:int):*;
    [API("740")] AS3 native function includes(element:*):Boolean;
    [API("740")] AS3 native function isEmpty():Boolean;

    // The algorithms, with the receiver passed explicitly so that they
    // serve array-like objects too.
    private static native function _pop(o:*):*;
    private static native function _reverse(o:*):*;
    private static native function _concat(o:*, args:Array):Array;
    private static native function _shift(o:*):*;
    private static native function _slice(o:*, A:Number, B:Number):Array;
    private static native function _unshift(o:*, args:Array):uint;
    private static native function _splice(o:*, args:Array):Array;
    private static native function _sort(o:*, args:Array):*;
    private static native function _sortOn(o:*, names:*, options:*):*;
    private static native function _indexOf(o:*, searchElement:*, fromIndex:int):int;
    private static native function _lastIndexOf(o:*, searchElement:*, fromIndex:int = 0):int;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _filter(o:*, callback:Function, thisObject:*):Array;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _map(o:*, callback:Function, thisObject:*):Array;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;

    private static function _join(o:*, sep:*):String;

    AS3 function join(sep:* = undefined):String;
    AS3 function reverse():Array;
    AS3 function concat(...args):Array;
    AS3 function shift():*;
    AS3 function slice(A:* = 0, B:* = 4294967295):Array;
    AS3 function splice(...args):*;
    AS3 function sort(...args):*;
    AS3 function sortOn(names:*, options:* = 0, ...rest):*;
    AS3 function indexOf(searchElement:*, fromIndex:* = 0):int;
    AS3 function lastIndexOf(searchElement:*, fromIndex:* = 2147483647):int;
    AS3 function every(callback:Function, thisObject:* = null):Boolean;
    AS3 function filter(callback:Function, thisObject:* = null):Array;
    AS3 function forEach(callback:Function, thisObject:* = null):void;
    AS3 function map(callback:Function, thisObject:* = null):Array;
    AS3 function some(callback:Function, thisObject:* = null):Boolean;

    // Prototype functions, stored by the class initialiser.
    [Closure] function join(sep:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function toString():*;
    [Closure] function toLocaleString():*;
    [Closure] function push(...args):uint;
    [Closure] function reverse():*;
    [Closure] function concat(...args):*;
    [Closure] function shift():*;
    [Closure] function slice(A:* = 0, B:* = 4294967295):*;
    [Closure] function unshift(...args):uint;
    [Closure] function splice(...args):*;
    [Closure] function sort(...args):*;
    [Closure] function sortOn(names:*, options:* = 0, ...rest):*;
    [Closure] function indexOf(searchElement:*, fromIndex:* = 0):*;
    [Closure] function lastIndexOf(searchElement:*, fromIndex:* = 2147483647):*;
    [Closure] function every(callback:Function, thisObject:* = null):*;
    [Closure] function filter(callback:Function, thisObject:* = null):*;
    [Closure] function forEach(callback:Function, thisObject:* = null):*;
    [Closure] function map(callback:Function, thisObject:* = null):*;
    [Closure] function some(callback:Function, thisObject:* = null):*;
  }
}
