// The display tests' stand-in for the Sprite class a document class must
// extend (the API library declares the real one).

package pryle.display {
  [Names(Object="Object")]
  public class Sprite {
    public function Sprite();
  }
}
