// Part of the API library: package-level functions of pryle.utils (bodies and natives in
// player/api/PackageFunctions.cpp). describeType and the qualified names are the builtin library's, called through
// its definitions.

//@typed
package pryle.utils {
  public native function getTimer():int;
  public native function escapeMultiByte(value:String):String;
  public native function unescapeMultiByte(value:String):String;
  public function getQualifiedClassName(value:*):String;
  public function getQualifiedSuperclassName(value:*):String;
  public native function getDefinitionByName(name:String):Object;
  public function describeType(value:*):XML;
  public native function getAliasName(value:*):String;
}
