// Part of the builtin library (see builtin.as for the whole): the class-alias
// functions of pryle.net. No classes: a script of package-level functions.

//@typed
package pryle.net {

  public native function registerClassAlias(aliasName:String, classObject:Class):void;
  public native function getClassByAlias(aliasName:String):Class;
}
