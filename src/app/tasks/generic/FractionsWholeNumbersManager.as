// A fraction or mixed number multiplied or divided by a whole number, or a whole number divided by a fraction.
package games.generic {
  import games.FractionTaskManagerBase;
  import utils.Fraction;

  public class FractionsWholeNumbersManager extends FractionTaskManagerBase {
    public var mLOperandFraction:Fraction;
    public var mNumOperand2:Number = NaN;
    public var mNativeTaskRenderer:FractionsWholeNumbersRenderer;
    public var mSwapOperatorsOrder:Boolean = false;

    public function FractionsWholeNumbersManager();
    override public function step3GenerateTask():void;
  }
}
