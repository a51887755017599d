// The second-grade row, at y = 220.
package games.secondGrade {
  import games.SimpleTaskRendererBase;

  public class SecondGradeRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:SecondGradeManager;

    public function SecondGradeRenderer(taskManager:SecondGradeManager);
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
  }
}
