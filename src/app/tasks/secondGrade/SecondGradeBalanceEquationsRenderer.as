// The row of the second grade balance equations, at y = 220.
package games.secondGrade {
  import games.BalanceEquationsRendererBase;

  public class SecondGradeBalanceEquationsRenderer extends BalanceEquationsRendererBase {
    private var mNativeTaskManager:SecondGradeBalanceEquationsManager;

    public function SecondGradeBalanceEquationsRenderer(taskManager:SecondGradeBalanceEquationsManager);
    override protected function rowTop():Number;
  }
}
