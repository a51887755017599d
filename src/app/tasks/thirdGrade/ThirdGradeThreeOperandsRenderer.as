// The third-grade row of three operands, at y = 240.
package games.thirdGrade {
  import games.ThreeOperandsRendererBase;

  public class ThirdGradeThreeOperandsRenderer extends ThreeOperandsRendererBase {
    private var mNativeTaskManager:ThirdGradeThreeOperandsManager;

    public function ThirdGradeThreeOperandsRenderer(taskManager:ThirdGradeThreeOperandsManager);
  }
}
