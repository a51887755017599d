// Part of the builtin library (see builtin.as for the whole): the second data
// interfaces, ObjectInput and CompressionAlgorithm (classes 51 to 54).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

package pryle.utils {

  [Index(51)]
  public interface IDataInput2 extends IDataInput {
  }

  [Index(52)]
  public interface IDataOutput2 extends IDataOutput {
  }

  [Index(53)]
  public class ObjectInput implements IDataInput {
    public function ObjectInput();
  }

  [Index(54)]
  public final class CompressionAlgorithm {
    public static const ZLIB:String = "zlib";
    public static const DEFLATE:String = "deflate";
    public static const LZMA:String = "lzma";
    public function CompressionAlgorithm();
  }
}
