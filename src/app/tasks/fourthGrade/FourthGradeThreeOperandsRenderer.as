// The fourth-grade row of three operands, at y = 230, negative second and third operands in brackets.
package games.fourthGrade {
  import games.ThreeOperandsRendererBase;

  public class FourthGradeThreeOperandsRenderer extends ThreeOperandsRendererBase {
    private var mNativeTaskManager:FourthGradeThreeOperandsManager;

    public function FourthGradeThreeOperandsRenderer(taskManager:FourthGradeThreeOperandsManager);
    override protected function rowTop():Number;
    override protected function bracketsNegatives():Boolean;
  }
}
