// The kindergarten row: at y = 250 in the trainer, 310 in the games.
package games.kindergarten {
  import games.SimpleTaskRendererBase;

  public class KindergartenRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:KindergartenManager;

    public function KindergartenRenderer(taskManager:KindergartenManager);
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
  }
}
