// The enumerations of pryle.display3D as classes of constants. Texture-format strings without a constant here
// ("rgbaFloat", "rFloat", the sRGB formats ...) are still accepted by the natives. Constructors in
// gpu3d/api/Context3DConstantBodies.cpp.

//@typed
package pryle.display3D {

  public final class Context3DBlendFactor {
    public static const ONE:String = "one";
    public static const ZERO:String = "zero";
    public static const SOURCE_ALPHA:String = "sourceAlpha";
    public static const SOURCE_COLOR:String = "sourceColor";
    public static const ONE_MINUS_SOURCE_ALPHA:String = "oneMinusSourceAlpha";
    public static const ONE_MINUS_SOURCE_COLOR:String = "oneMinusSourceColor";
    public static const DESTINATION_ALPHA:String = "destinationAlpha";
    public static const DESTINATION_COLOR:String = "destinationColor";
    public static const ONE_MINUS_DESTINATION_ALPHA:String = "oneMinusDestinationAlpha";
    public static const ONE_MINUS_DESTINATION_COLOR:String = "oneMinusDestinationColor";
    public function Context3DBlendFactor();
  }

  public final class Context3DClearMask {
    public static const COLOR:int = 1;
    public static const DEPTH:int = 2;
    public static const STENCIL:int = 4;
    public static const ALL:int = 7;
    public function Context3DClearMask();
  }

  public final class Context3DCompareMode {
    public static const ALWAYS:String = "always";
    public static const NEVER:String = "never";
    public static const LESS:String = "less";
    public static const LESS_EQUAL:String = "lessEqual";
    public static const EQUAL:String = "equal";
    public static const GREATER_EQUAL:String = "greaterEqual";
    public static const GREATER:String = "greater";
    public static const NOT_EQUAL:String = "notEqual";
    public function Context3DCompareMode();
  }

  public final class Context3DProfile {
    public static const BASELINE:String = "baseline";
    public static const BASELINE_CONSTRAINED:String = "baselineConstrained";
    public static const BASELINE_EXTENDED:String = "baselineExtended";
    public static const STANDARD:String = "standard";
    public static const STANDARD_CONSTRAINED:String = "standardConstrained";
    public static const STANDARD_EXTENDED:String = "standardExtended";
    public static const ENHANCED:String = "enhanced";
    public function Context3DProfile();
  }

  public final class Context3DProgramType {
    public static const VERTEX:String = "vertex";
    public static const FRAGMENT:String = "fragment";
    public function Context3DProgramType();
  }

  public final class Context3DRenderMode {
    public static const AUTO:String = "auto";
    public static const SOFTWARE:String = "software";
    public function Context3DRenderMode();
  }

  public final class Context3DStencilAction {
    public static const KEEP:String = "keep";
    public static const ZERO:String = "zero";
    public static const INCREMENT_SATURATE:String = "incrementSaturate";
    public static const DECREMENT_SATURATE:String = "decrementSaturate";
    public static const INVERT:String = "invert";
    public static const INCREMENT_WRAP:String = "incrementWrap";
    public static const DECREMENT_WRAP:String = "decrementWrap";
    public static const SET:String = "set";
    public function Context3DStencilAction();
  }

  public final class Context3DTextureFormat {
    public static const BGRA:String = "bgra";
    public static const RGBA_HALF_FLOAT:String = "rgbaHalfFloat";
    public static const COMPRESSED:String = "compressed";
    public static const COMPRESSED_ALPHA:String = "compressedAlpha";
    public static const BGR_PACKED:String = "bgrPacked565";
    public static const BGRA_PACKED:String = "bgraPacked4444";
    public function Context3DTextureFormat();
  }

  public final class Context3DTriangleFace {
    public static const NONE:String = "none";
    public static const BACK:String = "back";
    public static const FRONT:String = "front";
    public static const FRONT_AND_BACK:String = "frontAndBack";
    public function Context3DTriangleFace();
  }

  public final class Context3DVertexBufferFormat {
    public static const FLOAT_1:String = "float1";
    public static const FLOAT_2:String = "float2";
    public static const FLOAT_3:String = "float3";
    public static const FLOAT_4:String = "float4";
    public static const BYTES_4:String = "bytes4";
    public function Context3DVertexBufferFormat();
  }

  public final class Context3DWrapMode {
    public static const REPEAT:String = "repeat";
    public static const CLAMP:String = "clamp";
    public static const CLAMP_U_REPEAT_V:String = "clamp_u_repeat_v";
    public static const REPEAT_U_CLAMP_V:String = "repeat_u_clamp_v";
    public function Context3DWrapMode();
  }

  public final class Context3DTextureFilter {
    public static const NEAREST:String = "nearest";
    public static const LINEAR:String = "linear";
    public static const ANISOTROPIC2X:String = "anisotropic2x";
    public static const ANISOTROPIC4X:String = "anisotropic4x";
    public static const ANISOTROPIC8X:String = "anisotropic8x";
    public static const ANISOTROPIC16X:String = "anisotropic16x";
    public function Context3DTextureFilter();
  }

  public final class Context3DMipFilter {
    public static const MIPNONE:String = "mipnone";
    public static const MIPNEAREST:String = "mipnearest";
    public static const MIPLINEAR:String = "miplinear";
    public function Context3DMipFilter();
  }

  public final class Context3DBufferUsage {
    public static const STATIC_DRAW:String = "staticDraw";
    public static const DYNAMIC_DRAW:String = "dynamicDraw";
    public function Context3DBufferUsage();
  }

  public final class Context3DFillMode {
    public static const WIREFRAME:String = "wireframe";
    public static const SOLID:String = "solid";
    public function Context3DFillMode();
  }
}
