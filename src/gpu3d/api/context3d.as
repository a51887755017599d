// Context3D: the script's handle of one 3D device, made by its Stage3D once the platform gave a device. It checks
// and translates the arguments of every call (enumeration strings to device codes, vectors, matrices and byte
// arrays to constant registers) and hands them to its device; a state-changing call also sends its capture record
// while the telemetry session captures 3D calls. Natives in gpu3d/api/Stage3DObject.cpp and
// gpu3d/api/Context3DNatives.cpp.

//@typed
package pryle.display3D {

  import pryle.display.BitmapData;
  import pryle.display3D.textures.CubeTexture;
  import pryle.display3D.textures.RectangleTexture;
  import pryle.display3D.textures.Texture;
  import pryle.display3D.textures.VideoTexture;
  import pryle.events.EventDispatcher;
  import pryle.geom.Matrix3D;
  import pryle.geom.Point;
  import pryle.geom.Rectangle;
  import pryle.utils.ByteArray;

  [native(cls="qz::stage3d::Context3DClass", instance="qz::stage3d::Context3DObject", header="gpu3d/api/Stage3DObject.h")]
  public final class Context3D extends EventDispatcher {
    public function Context3D();
    public native function get driverInfo():String;
    public native function get profile():String;
    public native function get enableErrorChecking():Boolean;
    public native function set enableErrorChecking(toggle:Boolean):void;
    public native function dispose(recreate:Boolean = true):void;

    public static native function get supportsVideoTexture():Boolean;
    public native function get totalGPUMemory():Number;
    public native function get ignoreResourceLimits():Boolean;
    public native function set ignoreResourceLimits(value:Boolean):void;

    public native function configureBackBuffer(width:int, height:int, antiAlias:int,
                                               enableDepthAndStencil:Boolean = true, wantsBestResolution:Boolean = false,
                                               wantsBestResolutionOnBrowserZoom:Boolean = false):void;
    public native function get backBufferWidth():int;
    public native function get backBufferHeight():int;
    public native function get maxBackBufferWidth():int;
    public native function set maxBackBufferWidth(width:int):void;
    public native function get maxBackBufferHeight():int;
    public native function set maxBackBufferHeight(height:int):void;

    public native function clear(red:Number = 0.0, green:Number = 0.0, blue:Number = 0.0, alpha:Number = 1.0,
                                 depth:Number = 1.0, stencil:uint = 0, mask:uint = 0xffffffff):void;
    public native function present():void;
    public native function drawTriangles(indexBuffer:IndexBuffer3D, firstIndex:int = 0, numTriangles:int = -1):void;
    public native function drawTrianglesInstanced(indexBuffer:IndexBuffer3D, numInstances:int, firstIndex:int = 0,
                                                  numTriangles:int = -1):void;
    public native function drawToBitmapData(destination:BitmapData, srcRect:Rectangle = null,
                                            destPoint:Point = null):void;

    public native function createIndexBuffer(numIndices:int, bufferUsage:String = "staticDraw"):IndexBuffer3D;
    public native function createVertexBuffer(numVertices:int, data32PerVertex:int,
                                              bufferUsage:String = "staticDraw"):VertexBuffer3D;
    public native function createVertexBufferForInstances(numVertices:int, data32PerVertex:int,
                                                          instancesPerElement:int,
                                                          bufferUsage:String = "staticDraw"):VertexBuffer3D;
    public native function createProgram():Program3D;
    public native function createTexture(width:int, height:int, format:String, optimizeForRenderToTexture:Boolean,
                                         streamingLevels:int = 0):Texture;
    public native function createCubeTexture(size:int, format:String, optimizeForRenderToTexture:Boolean,
                                             streamingLevels:int = 0):CubeTexture;
    public native function createRectangleTexture(width:int, height:int, format:String,
                                                  optimizeForRenderToTexture:Boolean):RectangleTexture;
    public native function createVideoTexture():VideoTexture;
    // The texture's class picks the binding: a Texture, CubeTexture or RectangleTexture; null clears; any other
    // value changes nothing (setTextureAt) or is refused (setRenderToTexture).
    public native function setTextureAt(sampler:int, texture:*):void;
    public native function setRenderToTexture(texture:*, enableDepthAndStencil:Boolean = false, antiAlias:int = 0,
                                              surfaceSelector:int = 0, colorOutputIndex:int = 0):void;
    public native function setProgram(program:Program3D):void;
    public native function setVertexBufferAt(index:int, buffer:VertexBuffer3D, bufferOffset:int = 0,
                                             format:String = "float4"):void;

    public native function setProgramConstantsFromVector(programType:String, firstRegister:int, data:Vector.<Number>,
                                                         numRegisters:int = -1):void;
    public native function setProgramConstantsFromFloatVector(programType:String, firstRegister:int,
                                                              data:Vector.<float>, numRegisters:int = -1):void;
    public native function setProgramConstantsFromMatrix(programType:String, firstRegister:int, matrix:Matrix3D,
                                                         transposedMatrix:Boolean = false):void;
    public native function setProgramConstantsFromByteArray(programType:String, firstRegister:int, numRegisters:int,
                                                            data:ByteArray, byteArrayOffset:uint):void;

    public native function setBlendFactors(sourceFactor:String, destinationFactor:String):void;
    public native function setColorMask(red:Boolean, green:Boolean, blue:Boolean, alpha:Boolean):void;
    public native function setDepthTest(depthMask:Boolean, passCompareMode:String):void;
    public native function setCulling(triangleFaceToCull:String):void;
    public native function setStencilActions(triangleFace:String = "frontAndBack", compareMode:String = "always",
                                             actionOnBothPass:String = "keep", actionOnDepthFail:String = "keep",
                                             actionOnDepthPassStencilFail:String = "keep"):void;
    public native function setStencilReferenceValue(referenceValue:uint, readMask:uint = 255,
                                                    writeMask:uint = 255):void;
    public native function setScissorRectangle(rectangle:Rectangle):void;
    public native function setFillMode(fillmode:String):void;
    public native function setSamplerStateAt(sampler:int, wrap:String, filter:String, mipfilter:String):void;
    public native function setRenderToBackBuffer():void;
  }
}
