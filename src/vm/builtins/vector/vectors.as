// Part of the builtin library (see builtin.as for the whole): Vector and its element classes (classes 11 to 16).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.
//
// The five element classes carry one method set, declared once below as a
// family: the generator writes the template out once per //@family row, with
// ${Key} replaced by the row's value (the element type, the argument type and
// the few parameter types that differ). Every method's native form forwards
// to the member of the same name of VectorMethods<instance> (VectorBodies.cpp),
// so a method is added by one line here and one member there.

//@typed
package __AS3__.vec {

  [Index(11)]
  [native(cls="VectorClass", header="vm/builtins/vector/VectorClass.h")]
  public final class Vector {
  }

  // Elem: what pop, shift and removeAt return; Arg: what insertAt, indexOf
  // and lastIndexOf take.
  //@family Name=Vector$object Index=12 Cls=ObjectVectorClass Obj=ObjectVectorObject Elem=* Arg=Object RemoveIndex=int Slice=Number SpliceStart=Number SpliceCount=Number From=Number
  //@family Name=Vector$int Index=13 Cls=IntVectorClass Obj=IntVectorObject Elem=int Arg=int RemoveIndex=int Slice=Number SpliceStart=Number SpliceCount=Number From=Number
  //@family Name=Vector$uint Index=14 Cls=UIntVectorClass Obj=UIntVectorObject Elem=uint Arg=uint RemoveIndex=uint Slice=Number SpliceStart=Number SpliceCount=Number From=Number
  //@family Name=Vector$double Index=15 Cls=DoubleVectorClass Obj=DoubleVectorObject Elem=Number Arg=Number RemoveIndex=int Slice=Number SpliceStart=Number SpliceCount=Number From=Number
  //@family Name=Vector$float Index=16 Cls=FloatVectorClass Obj=FloatVectorObject Elem=float Arg=float RemoveIndex=int Slice=int SpliceStart=int SpliceCount=uint From=int
  //@template
  [Index(${Index})]
  [native(cls="${Cls}", instance="${Obj}", header="vm/builtins/vector/VectorClass.h", family="VectorMethods")]
  [ClassInit]
  public dynamic final class ${Name} {
    public function ${Name}(length:uint = 0, fixed:Boolean = false);

    // Natives on the storage.
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function get fixed():Boolean;
    public native function set fixed(f:Boolean):void;
    AS3 native function push(...args):uint;
    AS3 native function unshift(...args):uint;
    AS3 native function pop():${Elem};
    AS3 native function shift():${Elem};
    AS3 native function insertAt(index:int, element:${Arg}):void;
    AS3 native function removeAt(index:${RemoveIndex}):${Elem};
    AS3 native function includes(value:*):Boolean;
    AS3 native function isEmpty():Boolean;
    private native function newThisType():${Name};
    private native function _reverse():void;
    private native function _spliceHelper(insertPoint:uint, insertCount:uint, deleteCount:uint, args:Object, offset:uint):void;
    private native function _map(callback:Function, thisObject:*):*;
    private native function _filter(callback:Function, thisObject:*):*;
    private static native function _every(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _some(o:*, callback:Function, thisObject:*):Boolean;
    private static native function _forEach(o:*, callback:Function, thisObject:*):void;
    private static native function _sort(o:*, args:Array):*;

    // The library.
    private static function castToThisType(item:*):${Name};
    AS3 function toString():String;
    AS3 function toLocaleString():String;
    AS3 function join(separator:String = ","):String;
    private function _concat(items:Array):*;
    AS3 function concat(...items):${Name};
    AS3 function every(checker:Function, thisObject:Object = null):Boolean;
    AS3 function forEach(eacher:Function, thisObject:Object = null):void;
    AS3 function some(checker:*, thisObject:Object = null):Boolean;
    AS3 function map(mapper:Function, thisObject:Object = null):*;
    AS3 function filter(checker:Function, thisObject:Object = null):${Name};
    AS3 function reverse():${Name};
    private function clamp(val:Number, len:uint):uint;
    private function _slice(start:${Slice} = 0, end:${Slice} = 2147483647):*;
    AS3 function slice(start:${Slice} = 0, end:${Slice} = 2147483647):${Name};
    private function _splice(start:*, deleteCount:*, items:Array):*;
    AS3 function splice(start:${SpliceStart}, deleteCount:${SpliceCount}, ...items):${Name};
    AS3 function sort(comparefn:*):${Name};
    AS3 function indexOf(value:${Arg}, from:${From} = 0):Number;
    AS3 function lastIndexOf(value:${Arg}, from:${From} = 2147483647):Number;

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
  //@end
}
