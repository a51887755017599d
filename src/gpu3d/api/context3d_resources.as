// Program3D, IndexBuffer3D and VertexBuffer3D: the script's handles of a context's programs and buffers, made only
// by Context3D's create methods. Each holds one count of its device resource until dispose or collection; uploads
// check their arguments and hand raw bytes to the resource. Natives in gpu3d/api/Resource3DObjects.cpp.

//@typed
package pryle.display3D {

  import pryle.utils.ByteArray;

  [native(cls="qz::stage3d::Program3DClass", instance="qz::stage3d::Program3DObject", header="gpu3d/api/Resource3DObjects.h")]
  public final class Program3D {
    public function Program3D();
    public native function upload(vertexProgram:ByteArray, fragmentProgram:ByteArray):void;
    public native function dispose():void;
  }

  [native(cls="qz::stage3d::IndexBuffer3DClass", instance="qz::stage3d::IndexBuffer3DObject", header="gpu3d/api/Resource3DObjects.h")]
  public final class IndexBuffer3D {
    public function IndexBuffer3D();
    public native function uploadFromVector(data:Vector.<uint>, startOffset:int, count:int):void;
    public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:int, startOffset:int, count:int):void;
    public native function dispose():void;
  }

  [native(cls="qz::stage3d::VertexBuffer3DClass", instance="qz::stage3d::VertexBuffer3DObject", header="gpu3d/api/Resource3DObjects.h")]
  public final class VertexBuffer3D {
    public function VertexBuffer3D();
    public native function uploadFromVector(data:Vector.<Number>, startVertex:int, numVertices:int):void;
    public native function uploadFromFloatVector(data:Vector.<float>, startVertex:int, numVertices:int):void;
    public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:int, startVertex:int,
                                               numVertices:int):void;
    public native function dispose():void;
  }
}
