// What every task manager shares: the configuration fields, the don't-repeat ring of the last tasks, the random
// draw and the reading of a written answer. Each family extends it with its generator and grader.
package games {
  public class TaskManagerBase implements ITaskManager {
    public var mApp:Main;
    public var mDontRepeat:Array;
    public var mConfigDontRepeatDepth:uint = 3;
    public var mDontRepeatArrayPointer:uint = 0;
    public var mConfigTaskType:int = 0;
    public var mTaskType:int = 0;
    public var mConfigTaskMode:int = 0;
    public var mTaskMode:int = 0;
    public var mTaskRange:int = 0;

    public function TaskManagerBase();
    public function step2Start(taskMode:int, taskType:int):void;
    public function step3GenerateTask():void;
    public function step4ProcessAnswer(result:Array):Boolean;
    public function wasTaskAlreadyUsed(task:Array):Boolean;
    public function updateDontRepeatList(task:Array):void;
    public function resetDontRepeatArray():void;
    public function converResultToNumber(result:Array):Number;
    public function getRandomInt(from:int, to:int):int;
    // The log line of a mode this manager has no tasks for.
    protected function refuseMode():void;
  }
}
