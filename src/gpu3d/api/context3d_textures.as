// The textures of a Context3D, made only by its create methods: TextureBase holds one count of its device texture
// until dispose or collection; Texture, CubeTexture and RectangleTexture upload pixels from a BitmapData or a
// ByteArray, and the first two compressed ZTF containers; the asynchronous forms announce "textureReady" (or an
// ErrorEvent) at a later frame. Natives in gpu3d/api/Texture3DObjects.cpp.

//@typed
package pryle.display3D.textures {

  import pryle.display.BitmapData;
  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::stage3d::TextureBaseClass", instance="qz::stage3d::TextureBaseObject", header="gpu3d/api/Texture3DObjects.h")]
  public class TextureBase extends EventDispatcher {
    public function TextureBase();
    public native function dispose():void;
  }

  [native(cls="qz::stage3d::TextureClass", instance="qz::stage3d::TextureObject", header="gpu3d/api/Texture3DObjects.h")]
  public final class Texture extends TextureBase {
    public function Texture();
    public native function uploadFromBitmapData(source:BitmapData, miplevel:uint = 0):void;
    public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint, miplevel:uint = 0):void;
    public native function uploadCompressedTextureFromByteArray(data:ByteArray, byteArrayOffset:uint,
                                                                async:Boolean = false):void;
    public native function uploadFromBitmapDataAsync(source:BitmapData, miplevel:uint = 0):void;
    public native function uploadFromByteArrayAsync(data:ByteArray, byteArrayOffset:uint, miplevel:uint = 0):void;
  }

  [native(cls="qz::stage3d::CubeTextureClass", instance="qz::stage3d::CubeTextureObject", header="gpu3d/api/Texture3DObjects.h")]
  public final class CubeTexture extends TextureBase {
    public function CubeTexture();
    public native function uploadFromBitmapData(source:BitmapData, side:uint, miplevel:uint = 0):void;
    public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint, side:uint,
                                               miplevel:uint = 0):void;
    public native function uploadCompressedTextureFromByteArray(data:ByteArray, byteArrayOffset:uint,
                                                                async:Boolean = false):void;
  }

  [native(cls="qz::stage3d::RectangleTextureClass", instance="qz::stage3d::RectangleTextureObject", header="gpu3d/api/Texture3DObjects.h")]
  public final class RectangleTexture extends TextureBase {
    public function RectangleTexture();
    public native function uploadFromBitmapData(source:BitmapData):void;
    public native function uploadFromByteArray(data:ByteArray, byteArrayOffset:uint):void;
    public native function uploadFromBitmapDataAsync(source:BitmapData):void;
    public native function uploadFromByteArrayAsync(data:ByteArray, byteArrayOffset:uint):void;
  }
}
