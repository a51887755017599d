// The second-grade row of three operands: at y = 250 in the trainer, 310 in the games.
package games.secondGrade {
  import games.ThreeOperandsRendererBase;

  public class SecondGradeThreeOperandsRenderer extends ThreeOperandsRendererBase {
    private var mNativeTaskManager:SecondGradeThreeOperandsManager;

    public function SecondGradeThreeOperandsRenderer(taskManager:SecondGradeThreeOperandsManager);
    override protected function rowTop():Number;
  }
}
