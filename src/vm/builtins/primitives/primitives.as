// Part of the builtin library (see builtin.as for the whole): Namespace, Boolean and the number classes (classes 3 to 8).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(3)]
  [native(cls="NamespaceClass", instance="Namespace", header="vm/builtins/primitives/NamespaceClass.h", instanceSize="0",
          instanceSlots="0")]
  [ClassInit]
  public final class Namespace {
    public static const length:* = 2;
    public native function get prefix():*;
    public native function get uri():String;
    public function Namespace(prefix:* = undefined, uri:* = undefined);
    AS3 function toString():String;
    AS3 function valueOf():String;
    // Prototype functions, stored by the class initialiser.
    [Closure] function valueOf():String;
    [Closure] function toString():String;
  }

  [Index(4)]
  [native(cls="BooleanClass", header="vm/builtins/primitives/BooleanClass.h")]
  [ClassInit]
  public final class Boolean {
    public static const length:int = 1;
    public function Boolean(value:* = undefined);
    AS3 function toString():String;
    AS3 function valueOf():Boolean;
    [Closure] function toString():String;
    [Closure] function valueOf():Boolean;
  }

  [Index(5)]
  [native(cls="NumberClass", header="vm/builtins/primitives/NumberClass.h")]
  [ClassInit]
  public final class Number {
    public static const length:int = 1;
    public static const NaN:Number = NaN;
    public static const NEGATIVE_INFINITY:Number = -Infinity;
    public static const POSITIVE_INFINITY:Number = Infinity;
    public static const MIN_VALUE:Number;  // _minValue(), set by the class initialiser
    public static const MAX_VALUE:Number = 1.7976931348623157e+308;
    [API("680")] public static const E:Number = 2.718281828459045;
    [API("680")] public static const LN10:Number = 2.302585092994046;
    [API("680")] public static const LN2:Number = 0.6931471805599453;
    [API("680")] public static const LOG10E:Number = 0.4342944819032518;
    [API("680")] public static const LOG2E:Number = 1.4426950408889634;
    [API("680")] public static const PI:Number = 3.141592653589793;
    [API("680")] public static const SQRT1_2:Number = 0.7071067811865476;
    [API("680")] public static const SQRT2:Number = 1.4142135623730951;
    private static const DTOSTR_FIXED:int = 1;
    private static const DTOSTR_PRECISION:int = 2;
    private static const DTOSTR_EXPONENTIAL:int = 3;
    public function Number(value:* = 0);

    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():Number;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;

    private static native function _numberToString(x:Number, radix:int):String;
    private static native function _convert(x:Number, precision:int, mode:int):String;
    private static native function _minValue():Number;

    [API("680")] public static native function abs(x:Number):Number;
    [API("680")] public static native function acos(x:Number):Number;
    [API("680")] public static native function asin(x:Number):Number;
    [API("680")] public static native function atan(x:Number):Number;
    [API("680")] public static native function ceil(x:Number):Number;
    [API("680")] public static native function cos(x:Number):Number;
    [API("680")] public static native function exp(x:Number):Number;
    [API("680")] public static native function floor(x:Number):Number;
    [API("680")] public static native function log(x:Number):Number;
    [API("680")] public static native function round(x:Number):Number;
    [API("680")] public static native function sin(x:Number):Number;
    [API("680")] public static native function sqrt(x:Number):Number;
    [API("680")] public static native function tan(x:Number):Number;
    [API("680")] public static native function atan2(y:Number, x:Number):Number;
    [API("680")] public static native function pow(x:Number, y:Number):Number;
    [API("680")] public static native function max(x:Number = -Infinity, y:Number = -Infinity, ...rest):Number;
    [API("680")] public static native function min(x:Number = Infinity, y:Number = Infinity, ...rest):Number;
    [API("680")] public static native function random():Number;

    // Prototype functions, stored by the class initialiser.
    [Closure] function toString(radix:* = 10):String;
    [Closure] function valueOf():*;
    [Closure] function toExponential(p:* = 0):String;
    [Closure] function toPrecision(p:* = 0):String;
    [Closure] function toFixed(p:* = 0):String;
  }

  [Index(6)]
  [native(cls="IntClass", header="vm/builtins/primitives/NumberClass.h")]
  [ClassInit]
  public final class int {
    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;
    public static const length:int = 1;
    public function int(value:* = 0);
    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():int;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;
    [Closure] function toString(radix:* = 10):String;
    [Closure] function valueOf():*;
    [Closure] function toExponential(p:* = 0):String;
    [Closure] function toPrecision(p:* = 0):String;
    [Closure] function toFixed(p:* = 0):String;
  }

  [Index(7)]
  [native(cls="UIntClass", header="vm/builtins/primitives/NumberClass.h")]
  [ClassInit]
  public final class uint {
    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;
    public static const length:int = 1;
    public function uint(value:* = 0);
    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():uint;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;
    [Closure] function toString(radix:* = 10):String;
    [Closure] function valueOf():*;
    [Closure] function toExponential(p:* = 0):String;
    [Closure] function toPrecision(p:* = 0):String;
    [Closure] function toFixed(p:* = 0):String;
  }

  [Index(8)]
  [native(cls="FloatClass", header="vm/builtins/primitives/FloatClass.h")]
  [ClassInit]
  public final class float {
    // float-typed constants are set by the class initialiser (float(literal)).
    public static const NaN:float;
    public static const NEGATIVE_INFINITY:float;
    public static const POSITIVE_INFINITY:float;
    public static const MIN_VALUE:float;
    public static const MAX_VALUE:float;
    public static const E:float;
    public static const LN10:float;
    public static const LN2:float;
    public static const LOG2E:float;
    public static const PI:float;
    public static const SQRT1_2:float;
    public static const SQRT2:float;
    private static const DTOSTR_FIXED:int = 1;
    private static const DTOSTR_PRECISION:int = 2;
    private static const DTOSTR_EXPONENTIAL:int = 3;
    public static const length:int = 1;
    public function float(value:* = 0);

    AS3 function toString(radix:* = 10):String;
    AS3 function valueOf():float;
    AS3 function toExponential(p:* = 0):String;
    AS3 function toPrecision(p:* = 0):String;
    AS3 function toFixed(p:* = 0):String;

    public static native function abs(x:float):float;
    public static native function acos(x:float):float;
    public static native function asin(x:float):float;
    public static native function atan(x:float):float;
    public static native function atan2(y:float, x:float):float;
    public static native function ceil(x:float):float;
    public static native function cos(x:float):float;
    public static native function exp(x:float):float;
    public static native function floor(x:float):float;
    public static native function log(x:float):float;
    public static native function pow(x:float, y:float):float;
    public static native function random():float;
    public static native function round(x:float):float;
    public static native function sin(x:float):float;
    public static native function sqrt(x:float):float;
    public static native function tan(x:float):float;
    public static native function reciprocal(x:float):float;
    public static native function rsqrt(x:float):float;
    public static function max(...values):float;
    public static function min(...values):float;
    private static native function _minValue():float;
    private static native function _floatToString(x:float, radix:int):String;
    private static native function _convert(x:float, precision:int, mode:int):String;

    [Closure] function toString(radix:* = 10):String;
    [Closure] function valueOf():*;
    [Closure] function toExponential(p:* = 0):String;
    [Closure] function toPrecision(p:* = 0):String;
    [Closure] function toFixed(p:* = 0):String;
  }
}
