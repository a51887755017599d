// A task display: lays the task out on the exercise screen and shows the answer in normal colour, red or green.
package games {
  public interface ITaskRenderer {
    function step1Initialize():void;
    function step2HideTask():void;
    function step3SetOperatorSign(operator:int):void;
    function step4PrepareConfiguredTaskForDisplay():void;
    function step5ShowTask():void;
    function step6OnBoardPaint(x:Number):void;
    function step7PositionShiftableObjects():void;
    function step8SetAnswerValue(result:Array, showInRed:Boolean = false, showInGreen:Boolean = false):void;
    function step9SetFinalPositionAndShowAnswer():void;
    function step10HideIncorrectAnswer():void;
  }
}
