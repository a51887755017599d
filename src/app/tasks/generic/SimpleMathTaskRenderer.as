// The simple game type's row: whole numbers, at y = 220.
package games.generic {
  import games.SimpleTaskRendererBase;

  public class SimpleMathTaskRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:SimleMathTaskManager;

    public function SimpleMathTaskRenderer(taskManager:SimleMathTaskManager);
    override protected function drawTaskValues():void;
  }
}
