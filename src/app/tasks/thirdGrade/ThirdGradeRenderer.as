// The third-grade row: Numbers drawn with their decimals, at y = 220.
package games.thirdGrade {
  import games.SimpleTaskRendererBase;

  public class ThirdGradeRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:ThirdGradeManager;

    public function ThirdGradeRenderer(taskManager:ThirdGradeManager);
    override protected function drawTaskValues():void;
  }
}
