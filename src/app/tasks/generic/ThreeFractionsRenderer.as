// The row of three fractions of which any one is hidden: its empty bar carries the input buttons, and what is
// written widens it and moves the rest of the row aside.
package games.generic {
  import games.thirdGrade.ThirdGradeFractionsRenderer;
  import pryle.display.Bitmap;
  import renderer.Operand;

  public class ThreeFractionsRenderer extends ThirdGradeFractionsRenderer {
    public function ThreeFractionsRenderer(taskManager:ThreeFractionsManager);
    override public function step4PrepareConfiguredTaskForDisplay():void;
    override public function step5ShowTask():void;
    override public function step9SetFinalPositionAndShowAnswer():void;
    override public function answerPart(part:int):Operand;
    override protected function answerBar():Bitmap;
  }
}
