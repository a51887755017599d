// The builtin library: every class of the builtin class table, in class
// index order, over the files listed in src/vm/CMakeLists.txt (one script
// each, named after the file), and this last file: the package-level
// functions and constants of the global object. Its script is the library's
// entry script; its initialiser defines every builtin class in index order.
//
// Bodies are C++: `native` members in *Natives.cpp, the others (constructors,
// class initialisers, script initialisers) in the *Bodies.cpp and *Script.cpp
// files. A class's [Index(N)] never changes; new classes take the gaps or go
// last. Members not listed yet arrive with the classes' own work.

// ---- the global object ------------------------------------------------------

//@typed
package {

  // The namespace of the builtin classes' early-bound methods.
  public namespace AS3 = "urn:ombrix:AS3";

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

  // Whether the calling code runs with the behaviour of issue number n.
  public native function bugzilla(n:int):Boolean;
}
