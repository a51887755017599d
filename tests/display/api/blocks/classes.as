// Classes of the loader tests' content block: a document class whose
// constructor throws once its object is made, and one that gives itself a
// perspective projection of its own.

package loadertest {
  import pryle.display.Sprite;

  [Names(Sprite="pryle.display::Sprite", Object="Object")]

  public class Failing extends Sprite {
    public function Failing();
  }

  public class Projected extends Sprite {
    public function Projected();
  }
}
