// Part of the API library: pryle.sampler, the VM sampler seen from profiling code (natives in
// diagnostics/sampler/SamplerNatives.cpp).

//@typed
package pryle.sampler {

  public class Sample {
    public var time:Number = NaN;
    public var stack:Array;
  }

  public final class NewObjectSample extends Sample {
    public var id:Number = NaN;
    public var type:Class;
    private var _size:Number = NaN;
    public native function get object():*;
    public function get size():Number;
  }

  public final class DeleteObjectSample extends Sample {
    public var id:Number = NaN;
    public var size:Number = NaN;
  }

  public final class StackFrame {
    public var name:String;
    public var file:String;
    public var line:uint;
    public var scriptID:Number = NaN;
    public function toString():String;
  }

  [ClassInit]
  public final class ClassFactory {
    public static const StackFrameClass:Class;
    public static const SampleClass:Class;
    public static const DeleteObjectSampleClass:Class;
    public static const NewObjectSampleClass:Class;
  }

  public native function startSampling():void;
  public native function stopSampling():void;
  public native function pauseSampling():void;
  public native function clearSamples():void;
  public native function sampleInternalAllocs(b:Boolean):void;
  public native function setSamplerCallback(f:Function):void;
  public native function _setSamplerCallback(f:Function):void;
  public native function getSampleCount():Number;
  public function getSamples():Object;
  public native function _getSamples(cf:Class):Object;
  public native function getSize(o:*):Number;
  public native function getMemberNames(o:Object, instanceNames:Boolean = false):Object;
  public native function isGetterSetter(obj:*, qname:QName):Boolean;
  public function getInvocationCount(obj:Object, qname:QName):Number;
  public function getGetterInvocationCount(obj:Object, qname:QName):Number;
  public function getSetterInvocationCount(obj:Object, qname:QName):Number;
  public native function _getInvocationCount(obj:Object, qname:QName, type:uint):Number;
  public native function getLexicalScopes(obj:Function):Array;
  public native function getSavedThis(obj:Function):Object;
  public native function getMasterString(str:String):String;
}
