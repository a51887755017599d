// The builtin library: every class of the builtin class table, in class
// index order, and the package-level functions and constants of the global
// object. The library is one script, so its initialiser (builtin_init in
// BuiltinScript.cpp) defines the classes in this order.
//
// Bodies are C++: `native` members in *Natives.cpp, the others (constructors,
// class initialisers, accessors written in script) in the *Bodies.cpp files.
// A class's [Index(N)] never changes; new classes take the gaps or go last.
// Members not listed yet arrive with the classes' own work.

package {

  // ---- the root classes --------------------------------------------------

  [Index(0)]
  [native(cls="ObjectClass", instance="ScriptObject", header="vm/object/ObjectClass.h")]
  [ClassInit]
  public dynamic class Object {
    public static const length:int = 1;
    public function Object();
  }

  [Index(1)]
  [native(cls="ClassClass", instance="ClassClosure", header="vm/object/ClassClosure.h")]
  [ClassInit]
  public dynamic class Class {
    public static const length:int = 1;
    public native function get prototype():*;
    public function Class();
  }

  [Index(2)]
  [native(cls="FunctionClass", instance="FunctionObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class Function {
    public static const length:int = 1;
    public native function get prototype():*;
    public native function set prototype(p:*):void;
    public native function get length():int;
    [API("742")] public static function createEmptyFunction():Function;
    [Closure] function emptyFunction():*;
    public function Function();
  }

  [Index(3)]
  [native(cls="NamespaceClass", instance="Namespace", header="vm/names/NamespaceClass.h",
          classSlots="sizeof(qz::ClassClosure)", instanceSize="0", instanceSlots="0")]
  [ClassInit]
  public final class Namespace {
    public static const length:* = 2;
    public native function get prefix():*;
    public native function get uri():String;
    public function Namespace(prefix:* = undefined, uri:* = undefined);
  }

  [Index(4)]
  [native(cls="BooleanClass", header="vm/object/BooleanClass.h")]
  [ClassInit]
  public final class Boolean {
    public static const length:int = 1;
    public function Boolean(value:* = undefined);
  }

  [Index(5)]
  [ClassInit]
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
  [ClassInit]
  public final class int {
    public static const MIN_VALUE:int = -2147483648;
    public static const MAX_VALUE:int = 2147483647;
    public static const length:int = 1;
    public function int(value:* = 0);
  }

  [Index(7)]
  [ClassInit]
  public final class uint {
    public static const MIN_VALUE:uint = 0;
    public static const MAX_VALUE:uint = 4294967295;
    public static const length:int = 1;
    public function uint(value:* = 0);
  }

  [Index(8)]
  [ClassInit]
  public final class float {
    public static const length:int = 1;
    public function float(value:* = 0);
  }

  [Index(9)]
  [native(cls="StringClass", instance="String", header="vm/names/StringClass.h", instanceSize="0", instanceSlots="0")]
  [ClassInit]
  public final class String {
    public static const length:int = 1;
    public native function get length():int;
    public function String(value:* = "");
  }

  [Index(10)]
  [native(cls="ArrayClass", instance="ArrayObject", header="vm/object/ArrayClass.h")]
  [ClassInit]
  public dynamic class Array {
    public static const CASEINSENSITIVE:uint = 1;
    public static const DESCENDING:uint = 2;
    public static const UNIQUESORT:uint = 4;
    public static const RETURNINDEXEDARRAY:uint = 8;
    public static const NUMERIC:uint = 16;
    public static const length:int = 1;
    public native function get length():uint;
    public native function set length(newLength:uint):void;
    public function Array(...args);
  }
}

package __AS3__.vec {

  [Index(11)]
  public final class Vector {
  }

  [Index(12)]
  public dynamic class Vector$object {
    public function Vector$object(length:uint = 0, fixed:Boolean = false);
  }

  [Index(13)]
  public dynamic class Vector$int {
    public function Vector$int(length:uint = 0, fixed:Boolean = false);
  }

  [Index(14)]
  public dynamic class Vector$uint {
    public function Vector$uint(length:uint = 0, fixed:Boolean = false);
  }

  [Index(15)]
  public dynamic class Vector$double {
    public function Vector$double(length:uint = 0, fixed:Boolean = false);
  }

  [Index(16)]
  public dynamic class Vector$float {
    public function Vector$float(length:uint = 0, fixed:Boolean = false);
  }
}

package {

  // A bound method: sealed, and private to the library in its role.
  [Index(17)]
  public final class MethodClosure extends Function {
    public function MethodClosure();
  }

  [Index(18)]
  [ClassInit]
  public final class Math {
    public static const E:Number = 2.718281828459045;
    public static const LN10:Number = 2.302585092994046;
    public static const LN2:Number = 0.6931471805599453;
    public static const LOG10E:Number = 0.4342944819032518;
    public static const LOG2E:Number = 1.4426950408889634;
    public static const PI:Number = 3.141592653589793;
    public static const SQRT1_2:Number = 0.7071067811865476;
    public static const SQRT2:Number = 1.4142135623730951;
    private static const NegInfinity:Number = -Infinity;
    public function Math();
  }

  // ---- errors ------------------------------------------------------------

  [Index(19)]
  [native(cls="BuiltinErrorClass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class Error {
    public var message:*;
    public var name:*;
    private var _errorID:int;
    public static const length:int = 1;
    public static native function getErrorMessage(index:int):String;
    public static function throwError(type:Class, index:uint, ...rest):*;
    public native function getStackTrace():String;
    public function get errorID():int;
    public function Error(message:* = "", id:* = 0);
  }

  [Index(20)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class DefinitionError extends Error {
    public static const length:int = 1;
    public function DefinitionError(message:* = "", id:* = 0);
  }

  [Index(21)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class EvalError extends Error {
    public static const length:int = 1;
    public function EvalError(message:* = "", id:* = 0);
  }

  [Index(22)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class RangeError extends Error {
    public static const length:int = 1;
    public function RangeError(message:* = "", id:* = 0);
  }

  [Index(23)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class ReferenceError extends Error {
    public static const length:int = 1;
    public function ReferenceError(message:* = "", id:* = 0);
  }

  [Index(24)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class SecurityError extends Error {
    public static const length:int = 1;
    public function SecurityError(message:* = "", id:* = 0);
  }

  [Index(25)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class SyntaxError extends Error {
    public static const length:int = 1;
    public function SyntaxError(message:* = "", id:* = 0);
  }

  [Index(26)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class TypeError extends Error {
    public static const length:int = 1;
    public function TypeError(message:* = "", id:* = 0);
  }

  [Index(27)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class URIError extends Error {
    public static const length:int = 1;
    public function URIError(message:* = "", id:* = 0);
  }

  [Index(28)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class VerifyError extends Error {
    public static const length:int = 1;
    public function VerifyError(message:* = "", id:* = 0);
  }

  [Index(29)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class UninitializedError extends Error {
    public static const length:int = 1;
    public function UninitializedError(message:* = "", id:* = 0);
  }

  [Index(30)]
  [native(cls="BuiltinErrorSubclass", instance="ErrorObject", header="vm/builtins/BuiltinClassObjects.h")]
  [ClassInit]
  public dynamic class ArgumentError extends Error {
    public static const length:int = 1;
    public function ArgumentError(message:* = "", id:* = 0);
  }
}

package pryle.errors {

  [Index(31)]
  public dynamic class IOError extends Error {
    public function IOError(message:String = "", id:int = 0);
  }

  [Index(32)]
  public dynamic class MemoryError extends Error {
    public function MemoryError(message:String = "", id:int = 0);
  }

  [Index(33)]
  public dynamic class IllegalOperationError extends Error {
    public function IllegalOperationError(message:String = "", id:int = 0);
  }

  [Index(34)]
  public dynamic class EOFError extends IOError {
    public function EOFError(message:String = "", id:int = 0);
  }
}

package {

  // ---- dates, patterns, JSON -----------------------------------------------

  [Index(35)]
  public final class TimeZone {
    public function TimeZone();
  }

  [Index(36)]
  [ClassInit]
  public final dynamic class Date {
    public static const length:int = 7;
    public function Date(year:* = undefined, month:* = undefined, date:* = undefined, hours:* = undefined,
                         minutes:* = undefined, seconds:* = undefined, ms:* = undefined);
  }

  [Index(37)]
  [ClassInit]
  public dynamic class RegExp {
    public static const length:int = 1;
    public function RegExp(pattern:* = undefined, options:* = undefined);
  }

  [Index(38)]
  public final class JSON {
    public function JSON();
  }

  // The reviver walk of JSON.parse; not visible outside the library.
  [Index(39)]
  internal final class Walker {
    public var reviver:Function;
    public function Walker(reviver:Function);
  }

  // ---- E4X ---------------------------------------------------------------

  [Index(40)]
  [ClassInit]
  public final dynamic class XML {
    public static const length:int = 1;
    public function XML(value:* = undefined);
  }

  [Index(41)]
  [ClassInit]
  public final dynamic class XMLList {
    public static const length:int = 1;
    public function XMLList(value:* = undefined);
  }

  [Index(42)]
  [ClassInit]
  public final class QName {
    public static const length:* = 2;
    public function QName(ns:* = undefined, name:* = undefined);
  }
}

package pryle.utils {

  [Index(43)]
  public interface IDataInput {
  }

  [Index(44)]
  public interface IDataOutput {
  }

  [Index(45)]
  public dynamic class Proxy {
    public function Proxy();
  }

  [Index(46)]
  public dynamic class Dictionary {
    public function Dictionary(weakKeys:Boolean = false);
  }
}

package pryle.net {

  [Index(47)]
  public interface IDynamicPropertyOutput {
  }

  [Index(48)]
  public interface IDynamicPropertyWriter {
  }
}

package pryle.utils {

  [Index(49)]
  public interface IExternalizable {
  }
}

package pryle.net {

  [Index(50)]
  [ClassInit]
  public final class ObjectEncoding {
    public static const AMF0:uint = 0;
    public static const AMF3:uint = 3;
    public static const DEFAULT:uint = 3;
    public function ObjectEncoding();
  }
}

package pryle.utils {

  [Index(51)]
  public interface IDataInput2 extends IDataInput {
  }

  [Index(52)]
  public interface IDataOutput2 extends IDataOutput {
  }

  [Index(53)]
  public class ObjectInput implements IDataInput {
    public function ObjectInput();
  }

  [Index(54)]
  [ClassInit]
  public final class CompressionAlgorithm {
    public static const ZLIB:String = "zlib";
    public static const DEFLATE:String = "deflate";
    public static const LZMA:String = "lzma";
    public function CompressionAlgorithm();
  }
}

package pryle.concurrent {

  [Index(55)]
  public final class Mutex {
    public function Mutex();
  }

  [Index(56)]
  public final class Condition {
    public function Condition(mutex:Mutex);
  }
}

package pryle.utils {

  [Index(57)]
  public class ByteArray implements IDataInput2, IDataOutput2 {
    public function ByteArray();
  }

  [Index(58)]
  public class ObjectOutput implements IDataOutput {
    public function ObjectOutput();
  }
}

package pryle.net {

  [Index(59)]
  public class DynamicPropertyOutput implements IDynamicPropertyOutput {
    public function DynamicPropertyOutput();
  }
}

// ---- the global object ------------------------------------------------------

package {

  public const NaN:Number = NaN;
  public const Infinity:Number = Infinity;
  public const undefined:* = undefined;

  public native function decodeURI(uri:String = "undefined"):String;
  public native function decodeURIComponent(uri:String = "undefined"):String;
  public native function encodeURI(uri:String = "undefined"):String;
  public native function encodeURIComponent(uri:String = "undefined"):String;
  public native function escape(s:String = "undefined"):String;
  public native function unescape(s:String = "undefined"):String;
  public native function isXMLName(str:* = undefined):Boolean;
  public native function parseInt(s:String = "NaN", radix:int = 0):Number;
  public native function parseFloat(str:String = "NaN"):Number;
  public native function isNaN(n:Number = NaN):Boolean;
  public native function isFinite(n:Number = NaN):Boolean;
}
