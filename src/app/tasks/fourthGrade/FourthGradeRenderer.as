// The fourth-grade row, at y = 220.
package games.fourthGrade {
  import games.SimpleTaskRendererBase;

  public class FourthGradeRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:FourthGradeManager;

    public function FourthGradeRenderer(taskManager:FourthGradeManager);
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
  }
}
