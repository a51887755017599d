// The first-grade row: at y = 250 in the trainer, 310 in the games.
package games.firstGrade {
  import games.SimpleTaskRendererBase;

  public class FirstGradeRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:FirstGradeManager;

    public function FirstGradeRenderer(taskManager:FirstGradeManager);
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
  }
}
