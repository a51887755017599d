// Classes of the player's block tests: a document class, and a class that
// is no Sprite (it counts its constructions in a static).

package playertest {
  import pryle.display.Sprite;

  [Names(Sprite="pryle.display::Sprite", Object="Object", Plain="playertest::Plain")]

  public class Doc extends Sprite {
    public function Doc();
  }

  public class Plain {
    public static var made:int;
    public function Plain();
  }
}
