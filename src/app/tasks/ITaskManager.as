// A task manager: generates the tasks of a level, keeps recent ones from coming back and grades the answer.
package games {
  public interface ITaskManager {
    function step2Start(taskMode:int, taskType:int):void;
    function step3GenerateTask():void;
    function step4ProcessAnswer(result:Array):Boolean;
    function resetDontRepeatArray():void;
  }
}
