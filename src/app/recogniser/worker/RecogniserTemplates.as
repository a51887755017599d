// The recogniser's digit templates: a binary character of the worker SWF bound to this class, so a new object
// holds the model bytes.
package vecl {
  import pryle.utils.ByteArray;

  public class RecogniserTemplates extends ByteArray {
    public function RecogniserTemplates();
  }
}
