// Part of the builtin library (see builtin.as for the whole): Vector and its element classes (classes 11 to 16).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.
//
// The five element classes carry one method set; they differ in the element
// type T and in a few parameter types. Natives (VectorNatives.cpp) touch the
// storage; the other methods (VectorBodies.cpp) are written on top of them.

package __AS3__.vec {

  [Index(11)]
  [native(cls="VectorClass", header="vm/builtins/vector/VectorClass.h")]
  public final class Vector {
  }

  [Index(12)]
  [native(cls="ObjectVectorClass", instance="ObjectVectorObject", header="vm/builtins/vector/VectorClass.h")]
  [ClassInit]
  public dynamic final class Vector$object {
    public function Vector$object(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():*;
    AS3 native function shift():*;
    AS3 native function insertAt(index:int, element:Object):void;
    AS3 native function removeAt(index:int):*;
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():Vector$object;
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):Vector$object;
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):Vector$object;
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):Vector$object;
    AS3 function reverse():Vector$object;
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:Number = 0, end:Number = 2147483647):*;
    AS3 function slice(start:Number = 0, end:Number = 2147483647):Vector$object;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$object;
    AS3 function sort(comparefn:*):Vector$object;
    AS3 function indexOf(value:Object, from:Number = 0):Number;
    AS3 function lastIndexOf(value:Object, from:Number = 2147483647):Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function push(...args):uint;
    [Closure] function toString():String;
    [Closure] function toLocaleString():String;
    [Closure] function join(separator:* = undefined):String;
    [Closure] function concat(...items):*;
    [Closure] function every(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function filter(checker:* = undefined, thisObject:* = undefined):*;
    [Closure] function forEach(eacher:* = undefined, thisObject:* = undefined):void;
    [Closure] function indexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function lastIndexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function map(mapper:* = undefined, thisObject:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function reverse():*;
    [Closure] function shift():*;
    [Closure] function slice(start:* = undefined, end:* = undefined):*;
    [Closure] function some(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function sort(...args):*;
    [Closure] function splice(...args):*;
    [Closure] function unshift(...args):uint;
  }

  [Index(13)]
  [native(cls="IntVectorClass", instance="IntVectorObject", header="vm/builtins/vector/VectorClass.h")]
  [ClassInit]
  public dynamic final class Vector$int {
    public function Vector$int(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():int;
    AS3 native function shift():int;
    AS3 native function insertAt(index:int, element:int):void;
    AS3 native function removeAt(index:int):int;
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():Vector$int;
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):Vector$int;
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):Vector$int;
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):Vector$int;
    AS3 function reverse():Vector$int;
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:Number = 0, end:Number = 2147483647):*;
    AS3 function slice(start:Number = 0, end:Number = 2147483647):Vector$int;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$int;
    AS3 function sort(comparefn:*):Vector$int;
    AS3 function indexOf(value:int, from:Number = 0):Number;
    AS3 function lastIndexOf(value:int, from:Number = 2147483647):Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function push(...args):uint;
    [Closure] function toString():String;
    [Closure] function toLocaleString():String;
    [Closure] function join(separator:* = undefined):String;
    [Closure] function concat(...items):*;
    [Closure] function every(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function filter(checker:* = undefined, thisObject:* = undefined):*;
    [Closure] function forEach(eacher:* = undefined, thisObject:* = undefined):void;
    [Closure] function indexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function lastIndexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function map(mapper:* = undefined, thisObject:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function reverse():*;
    [Closure] function shift():*;
    [Closure] function slice(start:* = undefined, end:* = undefined):*;
    [Closure] function some(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function sort(...args):*;
    [Closure] function splice(...args):*;
    [Closure] function unshift(...args):uint;
  }

  [Index(14)]
  [native(cls="UIntVectorClass", instance="UIntVectorObject", header="vm/builtins/vector/VectorClass.h")]
  [ClassInit]
  public dynamic final class Vector$uint {
    public function Vector$uint(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():uint;
    AS3 native function shift():uint;
    AS3 native function insertAt(index:int, element:uint):void;
    AS3 native function removeAt(index:uint):uint;
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():Vector$uint;
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):Vector$uint;
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):Vector$uint;
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):Vector$uint;
    AS3 function reverse():Vector$uint;
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:Number = 0, end:Number = 2147483647):*;
    AS3 function slice(start:Number = 0, end:Number = 2147483647):Vector$uint;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$uint;
    AS3 function sort(comparefn:*):Vector$uint;
    AS3 function indexOf(value:uint, from:Number = 0):Number;
    AS3 function lastIndexOf(value:uint, from:Number = 2147483647):Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function push(...args):uint;
    [Closure] function toString():String;
    [Closure] function toLocaleString():String;
    [Closure] function join(separator:* = undefined):String;
    [Closure] function concat(...items):*;
    [Closure] function every(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function filter(checker:* = undefined, thisObject:* = undefined):*;
    [Closure] function forEach(eacher:* = undefined, thisObject:* = undefined):void;
    [Closure] function indexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function lastIndexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function map(mapper:* = undefined, thisObject:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function reverse():*;
    [Closure] function shift():*;
    [Closure] function slice(start:* = undefined, end:* = undefined):*;
    [Closure] function some(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function sort(...args):*;
    [Closure] function splice(...args):*;
    [Closure] function unshift(...args):uint;
  }

  [Index(15)]
  [native(cls="DoubleVectorClass", instance="DoubleVectorObject", header="vm/builtins/vector/VectorClass.h")]
  [ClassInit]
  public dynamic final class Vector$double {
    public function Vector$double(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():Number;
    AS3 native function shift():Number;
    AS3 native function insertAt(index:int, element:Number):void;
    AS3 native function removeAt(index:int):Number;
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():Vector$double;
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):Vector$double;
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):Vector$double;
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):Vector$double;
    AS3 function reverse():Vector$double;
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:Number = 0, end:Number = 2147483647):*;
    AS3 function slice(start:Number = 0, end:Number = 2147483647):Vector$double;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:Number, deleteCount:Number, ...items):Vector$double;
    AS3 function sort(comparefn:*):Vector$double;
    AS3 function indexOf(value:Number, from:Number = 0):Number;
    AS3 function lastIndexOf(value:Number, from:Number = 2147483647):Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function push(...args):uint;
    [Closure] function toString():String;
    [Closure] function toLocaleString():String;
    [Closure] function join(separator:* = undefined):String;
    [Closure] function concat(...items):*;
    [Closure] function every(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function filter(checker:* = undefined, thisObject:* = undefined):*;
    [Closure] function forEach(eacher:* = undefined, thisObject:* = undefined):void;
    [Closure] function indexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function lastIndexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function map(mapper:* = undefined, thisObject:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function reverse():*;
    [Closure] function shift():*;
    [Closure] function slice(start:* = undefined, end:* = undefined):*;
    [Closure] function some(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function sort(...args):*;
    [Closure] function splice(...args):*;
    [Closure] function unshift(...args):uint;
  }

  [Index(16)]
  [native(cls="FloatVectorClass", instance="FloatVectorObject", header="vm/builtins/vector/VectorClass.h")]
  [ClassInit]
  public dynamic final class Vector$float {
    public function Vector$float(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():float;
    AS3 native function shift():float;
    AS3 native function insertAt(index:int, element:float):void;
    AS3 native function removeAt(index:int):float;
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():Vector$float;
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):Vector$float;
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):Vector$float;
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):Vector$float;
    AS3 function reverse():Vector$float;
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:int = 0, end:int = 2147483647):*;
    AS3 function slice(start:int = 0, end:int = 2147483647):Vector$float;
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:int, deleteCount:uint, ...items):Vector$float;
    AS3 function sort(comparefn:*):Vector$float;
    AS3 function indexOf(value:float, from:int = 0):Number;
    AS3 function lastIndexOf(value:float, from:int = 2147483647):Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function push(...args):uint;
    [Closure] function toString():String;
    [Closure] function toLocaleString():String;
    [Closure] function join(separator:* = undefined):String;
    [Closure] function concat(...items):*;
    [Closure] function every(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function filter(checker:* = undefined, thisObject:* = undefined):*;
    [Closure] function forEach(eacher:* = undefined, thisObject:* = undefined):void;
    [Closure] function indexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function lastIndexOf(value:* = undefined, from:* = undefined):Number;
    [Closure] function map(mapper:* = undefined, thisObject:* = undefined):*;
    [Closure] function pop():*;
    [Closure] function reverse():*;
    [Closure] function shift():*;
    [Closure] function slice(start:* = undefined, end:* = undefined):*;
    [Closure] function some(checker:* = undefined, thisObject:* = undefined):Boolean;
    [Closure] function sort(...args):*;
    [Closure] function splice(...args):*;
    [Closure] function unshift(...args):uint;
  }
}
