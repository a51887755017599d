// A library block with natives, a native class, slots of every form,
// handlers, an activation, a closure and a rest parameter.
package pryle.sample {
  [Strings(greeting="hello")]
  [native(cls="SampleClass", instance="SampleObject", header="tools/SampleNatives.h", instanceSlots="16")]
  public class Sample {
    public var count:int = 3;
    public var ratio:Number = 0.5;
    public var flag:Boolean = true;
    public var label:String = "x";
    public var other:Sample;
    public var any:*;
    public static var instances:uint;
    public function Sample(count:int = 1);
    public native function add(a:int, b:Number):Number;
    public native function scale(f:Number = 2):Number;
    public function join(sep:String, ...parts):String;
    AS3 function join(sep:String):String;
    [Catch(from=0, to=4, target=5, type="Error", name="e")]
    [Activation("i:int")]
    public function guarded():void;
    [Closure] function counter(step:uint):uint;
  }
  public interface ISample { function add(a:int, b:Number):Number; }
  public native function sampleVersion():int;
}
