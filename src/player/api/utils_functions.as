// Part of the API library: package-level functions of pryle.utils (natives in player/api/PackageFunctions.cpp).

package pryle.utils {
  public native function getTimer():int;
  public native function escapeMultiByte(value:String):String;
  public native function unescapeMultiByte(value:String):String;
  public native function getQualifiedClassName(value:*):String;
  public native function getQualifiedSuperclassName(value:*):String;
  public native function getDefinitionByName(name:String):Object;
  public native function describeType(value:*):XML;
  public native function getAliasName(value:*):String;
}
