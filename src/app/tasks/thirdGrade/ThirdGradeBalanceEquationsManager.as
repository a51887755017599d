// Third grade: balance equations of sums and differences up to two or three digits.
package games.thirdGrade {
  import games.BalanceEquationsManagerBase;

  public class ThirdGradeBalanceEquationsManager extends BalanceEquationsManagerBase {
    public var mNativeTaskRenderer:ThirdGradeBalanceEquationsRenderer;

    public function ThirdGradeBalanceEquationsManager();
    override protected function modeRow(row:Array):Boolean;
  }
}
