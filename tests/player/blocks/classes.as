// Classes of the player's block tests: a document class, and a class that
// is no Sprite.

package playertest {
  import pryle.display.Sprite;

  [Names(Sprite="pryle.display::Sprite", Object="Object")]

  public class Doc extends Sprite {
    public function Doc();
  }

  public class Plain {
    public function Plain();
  }
}
