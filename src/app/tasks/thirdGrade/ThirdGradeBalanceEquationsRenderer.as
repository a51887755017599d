// The row of the third grade balance equations, at y = 240.
package games.thirdGrade {
  import games.BalanceEquationsRendererBase;

  public class ThirdGradeBalanceEquationsRenderer extends BalanceEquationsRendererBase {
    private var mNativeTaskManager:ThirdGradeBalanceEquationsManager;

    public function ThirdGradeBalanceEquationsRenderer(taskManager:ThirdGradeBalanceEquationsManager);
    override protected function rowTop():Number;
  }
}
