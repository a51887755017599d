// Second grade: balance equations of differences up to two digits.
package games.secondGrade {
  import games.BalanceEquationsManagerBase;

  public class SecondGradeBalanceEquationsManager extends BalanceEquationsManagerBase {
    public var mNativeTaskRenderer:SecondGradeBalanceEquationsRenderer;

    public function SecondGradeBalanceEquationsManager();
    override protected function modeRow(row:Array):Boolean;
  }
}
