// Part of the builtin library (see builtin.as for the whole): String (class 9).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package {

  [Index(9)]
  [native(cls="StringClass", instance="String", header="vm/builtins/string/StringClass.h", instanceSize="0", instanceSlots="0")]
  [ClassInit]
  public final class String {
    public static const length:int = 1;
    public native function get length():int;
    public function String(value:* = "");

    AS3 native static function fromCharCode(...codes):String;

    // The pattern operations, with the receiver already a String.
    private static native function _match(s:String, pattern:*):Array;
    private static native function _replace(s:String, pattern:*, replacement:*):String;
    private static native function _search(s:String, pattern:*):int;
    private static native function _split(s:String, delimiter:*, limit:uint):Array;

    // Natives with Number parameters, and their int twins.
    AS3 native function indexOf(s:String = "undefined", i:Number = 0):int;
    native function _indexOf(s:String, i:int = 0):int;
    AS3 native function lastIndexOf(s:String = "undefined", i:Number = 2147483647):int;
    native function _lastIndexOf(s:String, i:int = 2147483647):int;
    AS3 native function charAt(i:Number = 0):String;
    AS3 native function charCodeAt(i:Number = 0):Number;
    AS3 native function localeCompare(other:* = undefined):int;
    AS3 native function slice(start:Number = 0, end:Number = 2147483647):String;
    native function _slice(start:int = 0, end:int = 2147483647):String;
    AS3 native function substring(start:Number = 0, end:Number = 2147483647):String;
    native function _substring(start:int = 0, end:int = 2147483647):String;
    AS3 native function substr(start:Number = 0, len:Number = 2147483647):String;
    native function _substr(start:int = 0, len:int = 2147483647):String;
    AS3 native function startsWith(s:String):Boolean;
    AS3 native function endsWith(s:String):Boolean;
    AS3 native function toLowerCase():String;
    AS3 native function toUpperCase():String;

    // AS3 methods with compiled bodies.
    AS3 function valueOf():String;
    AS3 function toString():String;
    AS3 function toLocaleLowerCase():String;
    AS3 function toLocaleUpperCase():String;
    AS3 function concat(...args):String;
    AS3 function match(pattern:* = undefined):Array;
    AS3 function replace(pattern:* = undefined, replacement:* = undefined):String;
    AS3 function search(pattern:* = undefined):int;
    AS3 function split(delimiter:* = undefined, limit:* = 4294967295):Array;

    // The public fromCharCode of the class object, and the prototype
    // functions, stored by the class initialiser.
    [Closure] function fromCharCode(...codes):String;
    [Closure] function indexOf(s:String = "undefined", i:Number = 0):int;
    [Closure] function lastIndexOf(s:String = "undefined", i:Number = 2147483647):int;
    [Closure] function charAt(i:Number = 0):String;
    [Closure] function charCodeAt(i:Number = 0):Number;
    [Closure] function concat(...args):String;
    [Closure] function localeCompare(other:* = undefined):int;
    [Closure] function match(pattern:* = undefined):Array;
    [Closure] function replace(pattern:* = undefined, replacement:* = undefined):String;
    [Closure] function search(pattern:* = undefined):int;
    [Closure] function slice(start:Number = 0, end:Number = 2147483647):String;
    [Closure] function split(delimiter:* = undefined, limit:* = 4294967295):Array;
    [Closure] function substring(start:Number = 0, end:Number = 2147483647):String;
    [Closure] function substr(start:Number = 0, len:Number = 2147483647):String;
    [Closure] function startsWith(s:String):Boolean;
    [Closure] function endsWith(s:String):Boolean;
    [Closure] function toLowerCase():String;
    [Closure] function toUpperCase():String;
    [Closure] function toString():String;
    [Closure] function valueOf():String;
  }
}
