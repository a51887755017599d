// Part of the builtin library (see builtin.as for the whole): CompressionAlgorithm (class 54).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  [Index(54)]
  public final class CompressionAlgorithm {
    public static const ZLIB:String = "zlib";
    public static const DEFLATE:String = "deflate";
    public static const LZMA:String = "lzma";
    public function CompressionAlgorithm();
  }
}
