// Part of the builtin library (see builtin.as for the whole): TimeZone and Date (classes 35 and 36).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package {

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
}
