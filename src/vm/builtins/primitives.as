// Part of the builtin library (see builtin.as for the whole): Namespace, Boolean and the number classes (classes 3 to 8).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(3)]
  [native(cls="NamespaceClass", instance="Namespace", header="vm/names/NamespaceClass.h", instanceSize="0",
          instanceSlots="0")]
  [ClassInit]
  public final class Namespace {
    public static const length:* = 2;
    public native function get prefix():*;
    public native function get uri():String;
    public function Namespace(prefix:* = undefined, uri:* = undefined);
  }

  [Index(4)]
  [native(cls="BooleanClass", header="vm/object/BooleanClass.h")]
  public final class Boolean {
    public static const length:int = 1;
    public function Boolean(value:* = undefined);
  }

  [Index(5)]
  [native(cls="NumberClass", header="vm/object/NumberClass.h")]
  public final class Number {
    public static const length:int = 1;
    public static const NaN:Number = NaN;
    public static const NEGATIVE_INFINITY:Number = -Infinity;
    public static const POSITIVE_INFINITY:Number = Infinity;
    public static const MIN_VALUE:Number = 4.9e-324;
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
  }

  [Index(6)]
  public final class int {
    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;
    public static const length:int = 1;
    public function int(value:* = 0);
  }

  [Index(7)]
  public final class uint {
    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;
    public static const length:int = 1;
    public function uint(value:* = 0);
  }

  [Index(8)]
  public final class float {
    public static const length:int = 1;
    public function float(value:* = 0);
  }
}
