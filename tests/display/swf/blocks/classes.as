// Classes of the display tests' block: a document class and one that is no
// Sprite.

package displaytest {
  import pryle.display.Sprite;

  [Names(Sprite="pryle.display::Sprite", Object="Object")]

  public class Doc extends Sprite {
    public function Doc();
  }

  public class Plain {
    public function Plain();
  }
}
