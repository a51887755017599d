// A decimal number is shown and the child writes it as a fraction or mixed number, graded by value.
package games.generic {
  import games.FractionTaskManagerBase;

  public class NumbersToFractionsManager extends FractionTaskManagerBase {
    public var mNumOperand:Number = NaN;
    public var mNativeTaskRenderer:NumbersToFractionsRenderer;

    public function NumbersToFractionsManager();
    override public function step3GenerateTask():void;
  }
}
