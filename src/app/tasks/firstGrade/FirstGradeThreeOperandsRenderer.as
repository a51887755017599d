// The first-grade row of three operands: at y = 250 in the trainer, 310 in the games.
package games.firstGrade {
  import games.ThreeOperandsRendererBase;

  public class FirstGradeThreeOperandsRenderer extends ThreeOperandsRendererBase {
    private var mNativeTaskManager:FirstGradeThreeOperandsManager;

    public function FirstGradeThreeOperandsRenderer(taskManager:FirstGradeThreeOperandsManager);
    override protected function rowTop():Number;
  }
}
