// Part of the API library (the list in src/api/CMakeLists.txt fixes the block's order): the byte-order names of
// pryle.utils that byte arrays and sockets take.

//@typed
package pryle.utils {

  public final class Endian {
    public static const BIG_ENDIAN:String = "bigEndian";
    public static const LITTLE_ENDIAN:String = "littleEndian";
    public function Endian();
  }
}
