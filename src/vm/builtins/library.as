// Part of the builtin library (see builtin.as for the whole): Dates, patterns,
// JSON and the E4X classes (classes 35 to 42).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

  // ---- dates, patterns, JSON -----------------------------------------------

  [Index(35)]
  public final class TimeZone {
    public function TimeZone();
  }

  [Index(36)]
  public final dynamic class Date {
    public static const length:int = 7;
    public function Date(year:* = undefined, month:* = undefined, date:* = undefined, hours:* = undefined,
                         minutes:* = undefined, seconds:* = undefined, ms:* = undefined);
  }

  [Index(37)]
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
