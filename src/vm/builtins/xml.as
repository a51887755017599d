// Part of the builtin library (see builtin.as for the whole): the E4X classes (classes 40 to 42).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  [Index(40)]
  [native(cls="XMLClass", header="vm/object/XmlClass.h")]
  [ClassInit]
  public final dynamic class XML {
    public static const length:int = 1;
    public function XML(value:* = undefined);
  }

  [Index(41)]
  public final dynamic class XMLList {
    public static const length:int = 1;
    public function XMLList(value:* = undefined);
  }

  [Index(42)]
  public final class QName {
    public static const length:* = 2;
    public function QName(ns:* = undefined, name:* = undefined);
  }
}
