// A fraction or mixed number is shown and the child writes it as a decimal number on the handwriting board.
package games.generic {
  import games.TaskManagerBase;
  import utils.Fraction;

  public class FractionsToNumbersManager extends TaskManagerBase {
    public static const FRAC_LEFT:int = 0;
    public static const FRAC_TOP:int = 1;
    public static const FRAC_BOTTOM:int = 2;

    public var mLOperandFraction:Fraction;
    public var mNumResult:Number = NaN;
    public var mNativeTaskRenderer:FractionsToNumbersRenderer;

    public function FractionsToNumbersManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
