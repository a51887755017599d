// The player's block tests' own stand-in for the display list's Sprite, which
// a document class must extend.

package pryle.display {
  [Names(Object="Object")]
  public class Sprite {
    public function Sprite();
  }
}
