// Classes of the player's block tests: a document class, a class that is
// no Sprite (it counts its constructions in a static), and a ByteArray
// class for binary-data characters.

package playertest {
  import pryle.display.Sprite;
  import pryle.utils.ByteArray;

  [Names(Sprite="pryle.display::Sprite", Object="Object", Plain="playertest::Plain", ByteArray="pryle.utils::ByteArray")]

  public class Doc extends Sprite {
    public function Doc();
  }

  public class Plain {
    public static var made:int;
    public function Plain();
  }

  public class Bytes extends ByteArray {
    public function Bytes();
  }
}
