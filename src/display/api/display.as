// Part of the API library: the display-object classes of pryle.display. Every instance is a
// DisplayObject (DisplayObject.h) linked to one display node; the natives are in DisplayNatives.cpp.

//@typed
package pryle.display {
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.geom.Matrix;
  import pryle.geom.Point;
  import pryle.geom.Rectangle;
  import pryle.geom.Transform;
  import pryle.geom.Vector3D;
  import pryle.media.SoundTransform;
  import pryle.media.StageVideo;
  import pryle.text.TextSnapshot;
  import pryle.ui.ContextMenuClipboardItems;

  // What BitmapData.draw takes: a display object or a bitmap.
  public interface IBitmapDrawable {
  }

  [native(cls="DisplayObjectClass", instance="DisplayObject", header="display/api/DisplayObject.h")]
  [ClassInit]
  public class DisplayObject extends EventDispatcher implements IBitmapDrawable {
    public function DisplayObject();
    public native function get x():Number;
    public native function set x(value:Number):void;
    public native function get y():Number;
    public native function set y(value:Number):void;
    public native function get scaleX():Number;
    public native function set scaleX(value:Number):void;
    public native function get scaleY():Number;
    public native function set scaleY(value:Number):void;
    public native function get mouseX():Number;
    public native function get mouseY():Number;
    public native function get z():Number;
    public native function set z(value:Number):void;
    public native function get scaleZ():Number;
    public native function set scaleZ(value:Number):void;
    public native function get rotationX():Number;
    public native function set rotationX(value:Number):void;
    public native function get rotationY():Number;
    public native function set rotationY(value:Number):void;
    public native function get rotationZ():Number;
    public native function set rotationZ(value:Number):void;
    public native function local3DToGlobal(point3d:Vector3D):Point;
    public native function globalToLocal3D(point:Point):Vector3D;
    public native function get rotation():Number;
    public native function set rotation(value:Number):void;
    public native function get alpha():Number;
    public native function set alpha(value:Number):void;
    public native function get width():Number;
    public native function set width(value:Number):void;
    public native function get height():Number;
    public native function set height(value:Number):void;
    public native function get visible():Boolean;
    public native function set visible(value:Boolean):void;
    public native function get name():String;
    public native function set name(value:String):void;
    public native function get parent():DisplayObjectContainer;
    public native function get root():DisplayObject;
    public native function get stage():Stage;
    public native function get loaderInfo():LoaderInfo;
    public native function get mask():DisplayObject;
    public native function set mask(value:DisplayObject):void;
    public native function get blendMode():String;
    public native function set blendMode(value:String):void;
    public native function set blendShader(value:Shader):void;
    public native function get scale9Grid():Rectangle;
    public native function set scale9Grid(innerRectangle:Rectangle):void;
    public native function get transform():Transform;
    public native function set transform(value:Transform):void;
    public native function get metaData():Object;
    public native function set metaData(data:Object):void;
    public native function get cacheAsBitmap():Boolean;
    public native function set cacheAsBitmap(value:Boolean):void;
    public native function get cacheAsBitmapMatrix():Matrix;
    public native function set cacheAsBitmapMatrix(m:Matrix):void;
    public native function get accessibilityProperties():Object;
    public native function set accessibilityProperties(value:Object):void;
    public native function get opaqueBackground():Object;
    public native function set opaqueBackground(value:Object):void;
    public native function get scrollRect():Rectangle;
    public native function set scrollRect(value:Rectangle):void;
    public native function get filters():Array;
    public native function set filters(value:Array):void;
    public native function localToGlobal(point:Point):Point;
    public native function globalToLocal(point:Point):Point;
    public function hitTestPoint(x:Number, y:Number, shapeFlag:Boolean = false):Boolean;
    public function hitTestObject(obj:DisplayObject):Boolean;
    private native function _hitTest(usePoint:Boolean, x:Number, y:Number, shapeFlag:Boolean,
                                     hitTestObject:DisplayObject):Boolean;
    public native function getBounds(targetCoordinateSpace:DisplayObject):Rectangle;
    public native function getRect(targetCoordinateSpace:DisplayObject):Rectangle;
  }

  public class InteractiveObject extends DisplayObject {
    private var m_contextMenu:NativeMenu;
    private var _cutItem:NativeMenuItem;
    private var _copyItem:NativeMenuItem;
    private var _deleteItem:NativeMenuItem;
    private var _pasteItem:NativeMenuItem;
    private var _selectAllItem:NativeMenuItem;
    public function InteractiveObject();
    public function get contextMenu():NativeMenu;
    public function set contextMenu(menu:NativeMenu):void;
    public function get clipboardItems():ContextMenuClipboardItems;
    public function configureClipboardItems(items:Object):void;
    private function onContextMenuEvent(event:Event):void;
    private function _defaultVQ9ContextMenu():NativeMenu;
    private function _cutCommand(event:Event):void;
    private function _copyCommand(event:Event):void;
    private function _pasteCommand(event:Event):void;
    private function _clearCommand(event:Event):void;
    private function _selectAllCommand(event:Event):void;
    private native function _setContextMenuOwner():void;
    private native function _isRichTextEditor():Boolean;
    private native function _textCanCut():Boolean;
    private native function _textCanCopy():Boolean;
    private native function _textCanPaste():Boolean;
    private native function _textCanClear():Boolean;
    private native function _getTextLinkAtMouse(event:Event):String;
    private native function _getEditString(key:String):String;
    private native function _doCommand(command:String):void;
    public native function get mouseEnabled():Boolean;
    public native function set mouseEnabled(enabled:Boolean):void;
    public native function get doubleClickEnabled():Boolean;
    public native function set doubleClickEnabled(enabled:Boolean):void;
    public native function get tabEnabled():Boolean;
    public native function set tabEnabled(enabled:Boolean):void;
    public native function get tabIndex():int;
    public native function set tabIndex(index:int):void;
    public native function get focusRect():Object;
    public native function set focusRect(focusRect:Object):void;
    public native function get needsSoftKeyboard():Boolean;
    public native function set needsSoftKeyboard(value:Boolean):void;
    public native function get softKeyboardInputAreaOfInterest():Rectangle;
    public native function set softKeyboardInputAreaOfInterest(value:Rectangle):void;
    public native function requestSoftKeyboard():Boolean;
    public native function get softKeyboard():String;
    public native function set softKeyboard(value:String):void;
    public native function get accessibilityImplementation():Object;
    public native function set accessibilityImplementation(value:Object):void;
  }

  public class DisplayObjectContainer extends InteractiveObject {
    public function DisplayObjectContainer();
    public native function addChild(child:DisplayObject):DisplayObject;
    public native function addChildAt(child:DisplayObject, index:int):DisplayObject;
    public native function removeChild(child:DisplayObject):DisplayObject;
    public native function removeChildAt(index:int):DisplayObject;
    public native function removeChildren(beginIndex:int = 0, endIndex:int = 2147483647):void;
    public native function get numChildren():int;
    public native function getChildAt(index:int):DisplayObject;
    public native function getChildIndex(child:DisplayObject):int;
    public native function setChildIndex(child:DisplayObject, index:int):void;
    public native function getChildByName(name:String):DisplayObject;
    public native function swapChildren(child1:DisplayObject, child2:DisplayObject):void;
    public native function swapChildrenAt(index1:int, index2:int):void;
    public native function contains(child:DisplayObject):Boolean;
    public native function get mouseChildren():Boolean;
    public native function set mouseChildren(enable:Boolean):void;
    public native function get tabChildren():Boolean;
    public native function set tabChildren(enable:Boolean):void;
    public native function stopAllMovieClips():void;
    public native function getObjectsUnderPoint(point:Point):Array;
    public native function areInaccessibleObjectsUnderPoint(point:Point):Boolean;
    public native function get textSnapshot():TextSnapshot;
  }

  public class Sprite extends DisplayObjectContainer {
    private var _graphics:Graphics;
    public function Sprite();
    public native function get graphics():Graphics;
    public native function get buttonMode():Boolean;
    public native function set buttonMode(value:Boolean):void;
    public native function get hitArea():Sprite;
    public native function set hitArea(value:Sprite):void;
    public native function get useHandCursor():Boolean;
    public native function set useHandCursor(value:Boolean):void;
    public native function startDrag(lockCenter:Boolean = false, bounds:Rectangle = null):void;
    public native function stopDrag():void;
    public native function startTouchDrag(touchPointID:int, lockCenter:Boolean = false, bounds:Rectangle = null):void;
    public native function stopTouchDrag(touchPointID:int):void;
    public native function get dropTarget():DisplayObject;
    public native function get soundTransform():SoundTransform;
    public native function set soundTransform(sndTransform:SoundTransform):void;
  }

  public dynamic class MovieClip extends Sprite {
    private var frameScripts:Array;
    public function MovieClip();
    public native function play():void;
    public native function stop():void;
    public native function gotoAndPlay(frame:Object, scene:String = null):void;
    public native function gotoAndStop(frame:Object, scene:String = null):void;
    public native function nextFrame():void;
    public native function prevFrame():void;
    public native function nextScene():void;
    public native function prevScene():void;
    public native function get currentFrame():int;
    public native function get framesLoaded():int;
    public native function get totalFrames():int;
    public native function get currentLabel():String;
    public native function get currentFrameLabel():String;
    public native function get isPlaying():Boolean;
    public native function addFrameScript(...args):void;
    public native function get enabled():Boolean;
    public native function set enabled(value:Boolean):void;
    public native function get trackAsMenu():Boolean;
    public native function set trackAsMenu(value:Boolean):void;
    public native function get scenes():Array;
    public native function get currentScene():Scene;
    public function get currentLabels():Array;
  }

  public class SimpleButton extends InteractiveObject {
    private var _upState:DisplayObject;
    private var _overState:DisplayObject;
    private var _downState:DisplayObject;
    private var _hitTestState:DisplayObject;
    public function SimpleButton(upState:DisplayObject = null, overState:DisplayObject = null,
                                 downState:DisplayObject = null, hitTestState:DisplayObject = null);
    public native function get upState():DisplayObject;
    public native function set upState(value:DisplayObject):void;
    public native function get overState():DisplayObject;
    public native function set overState(value:DisplayObject):void;
    public native function get downState():DisplayObject;
    public native function set downState(value:DisplayObject):void;
    public native function get hitTestState():DisplayObject;
    public native function set hitTestState(value:DisplayObject):void;
    public native function get useHandCursor():Boolean;
    public native function set useHandCursor(value:Boolean):void;
    public native function get enabled():Boolean;
    public native function set enabled(value:Boolean):void;
    public native function get trackAsMenu():Boolean;
    public native function set trackAsMenu(value:Boolean):void;
    public native function get soundTransform():SoundTransform;
    public native function set soundTransform(sndTransform:SoundTransform):void;
    private native function _updateButton():void;
  }

  public class Shape extends DisplayObject {
    private var _graphics:Graphics;
    public function Shape();
    public native function get graphics():Graphics;
  }

  public class Stage extends DisplayObjectContainer {
    public function Stage();
    public native function get quality():String;
    public native function set quality(value:String):void;
    public native function get scaleMode():String;
    public native function set scaleMode(value:String):void;
    public native function get align():String;
    public native function set align(value:String):void;
    public native function get color():uint;
    public native function set color(color:uint):void;
    public native function get stageFocusRect():Boolean;
    public native function set stageFocusRect(on:Boolean):void;
    public native function get showDefaultContextMenu():Boolean;
    public native function set showDefaultContextMenu(value:Boolean):void;
    public native function get colorCorrection():String;
    public native function set colorCorrection(value:String):void;
    public native function get colorCorrectionSupport():String;
    public native function get mouseLock():Boolean;
    public native function set mouseLock(value:Boolean):void;
    public native function get frameRate():Number;
    public native function set frameRate(value:Number):void;
    public native function get focus():InteractiveObject;
    public native function set focus(newFocus:InteractiveObject):void;
    public function assignFocus(objectToFocus:InteractiveObject, direction:String):void;
    private native function _assignFocus(objectToFocus:InteractiveObject, direction:String):void;
    public native function isFocusInaccessible():Boolean;
    public native function get stageWidth():int;
    public native function set stageWidth(value:int):void;
    public native function get stageHeight():int;
    public native function set stageHeight(value:int):void;
    public native function invalidate():void;
    public native function get displayState():String;
    public native function set displayState(value:String):void;
    public native function get orientation():String;
    public native function get deviceOrientation():String;
    public native function get autoOrients():Boolean;
    public function set autoOrients(value:Boolean):void;
    public native function setAutoOrients(value:Boolean):void;
    public function setOrientation(newOrientation:String):void;
    public function setAspectRatio(newAspectRatio:String):void;
    private native function set _orientation(value:String):void;
    private native function set _aspectRatio(value:String):void;
    public static native function get supportsOrientationChange():Boolean;
    public native function get supportedOrientations():Vector.<String>;
    private function _supportedOrientations_stubImpl():Vector.<String>;
    public native function get contentsScaleFactor():Number;
    public native function get browserZoomFactor():Number;
    public native function get softKeyboardRect():Rectangle;
    public native function get fullScreenWidth():uint;
    public native function get fullScreenHeight():uint;
    public native function get allowsFullScreen():Boolean;
    public native function get allowsFullScreenInteractive():Boolean;
    public native function get wmodeGPU():Boolean;
    public native function requireOwnerPermissions():void;
    public native function preloadComplete(className:String):Boolean;
    public native function get displayContextInfo():String;
    public native function get fullScreenSourceRect():Rectangle;
    public native function set fullScreenSourceRect(value:Rectangle):void;
    public native function get nativeWindow():NativeWindow;
    public native function get vsyncEnabled():Boolean;
    public native function set vsyncEnabled(on:Boolean):void;
    public native function get stageVideos():Vector.<StageVideo>;
    public native function get stage3Ds():Vector.<Stage3D>;
    // What a stage is not: these setters refuse (2071).
    override public native function set x(value:Number):void;
    override public native function set y(value:Number):void;
    override public native function set rotation(value:Number):void;
    override public native function set scaleX(value:Number):void;
    override public native function set scaleY(value:Number):void;
    override public native function set alpha(value:Number):void;
    override public native function set visible(value:Boolean):void;
    override public native function set width(value:Number):void;
    override public native function set height(value:Number):void;
    override public native function set name(value:String):void;
    override public native function set mask(value:DisplayObject):void;
    override public native function set blendMode(value:String):void;
    override public native function set transform(value:Transform):void;
    override public native function set scale9Grid(innerRectangle:Rectangle):void;
    override public native function set tabEnabled(enabled:Boolean):void;
    override public native function set tabIndex(index:int):void;
    override public native function set focusRect(focusRect:Object):void;
    override public native function set mouseEnabled(enabled:Boolean):void;
    override public native function set accessibilityImplementation(value:Object):void;
    override public native function set cacheAsBitmap(value:Boolean):void;
    override public native function set opaqueBackground(value:Object):void;
    override public native function set scrollRect(value:Rectangle):void;
    override public native function set filters(value:Array):void;
    override public native function set accessibilityProperties(value:Object):void;
    override public native function get textSnapshot():TextSnapshot;
    // The owner's content alone changes or reads the stage's child list.
    override public native function addChild(child:DisplayObject):DisplayObject;
    override public native function addChildAt(child:DisplayObject, index:int):DisplayObject;
    override public native function setChildIndex(child:DisplayObject, index:int):void;
    override public native function get numChildren():int;
    // Another content's children stay where they are (2047).
    override public native function removeChildAt(index:int):DisplayObject;
    override public native function swapChildrenAt(index1:int, index2:int):void;
    // The stage's listeners are its owner's.
    override public native function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                                     priority:int = 0, useWeakReference:Boolean = false):void;
    override public function dispatchEvent(event:Event):Boolean;
    override public native function hasEventListener(type:String):Boolean;
    override public native function willTrigger(type:String):Boolean;
    override public native function get mouseChildren():Boolean;
    override public native function set mouseChildren(enable:Boolean):void;
    override public native function get tabChildren():Boolean;
    override public native function set tabChildren(enable:Boolean):void;
    override public native function get width():Number;
    override public native function get height():Number;
    override public native function set z(value:Number):void;
    override public native function set scaleZ(value:Number):void;
    override public native function set rotationX(value:Number):void;
    override public native function set rotationY(value:Number):void;
    override public native function set rotationZ(value:Number):void;
  }

  public final class Scene {
    private var _name:String;
    private var _labels:Array;
    private var _numFrames:int;
    public function Scene(name:String, labels:Array, numFrames:int);
    public function get name():String;
    public function get labels():Array;
    public function get numFrames():int;
  }

  public final class FrameLabel extends EventDispatcher {
    private var _name:String;
    private var _frame:int;
    public function FrameLabel(name:String, frame:int);
    public function get name():String;
    public function get frame():int;
  }

  public class Bitmap extends DisplayObject {
    private var _bitmapData:BitmapData;
    public function Bitmap(bitmapData:BitmapData = null, pixelSnapping:String = "auto", smoothing:Boolean = false);
    private native function ctor(bitmapData:BitmapData, pixelSnapping:String, smoothing:Boolean):void;
    public native function get bitmapData():BitmapData;
    public native function set bitmapData(value:BitmapData):void;
    public native function get pixelSnapping():String;
    public native function set pixelSnapping(value:String):void;
    public native function get smoothing():Boolean;
    public native function set smoothing(value:Boolean):void;
  }

  // What the timeline shows of a morph shape: its outline at the placement's ratio.
  public final class MorphShape extends DisplayObject {
    public function MorphShape();
  }
}
