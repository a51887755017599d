// The document class of the host tests' worker SWF.

package hostworker {
  import pryle.display.Sprite;

  [Names(Sprite="pryle.display::Sprite", Object="Object")]

  public class Doc extends Sprite {
    public function Doc();
  }
}
