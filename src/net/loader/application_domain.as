// ApplicationDomain, the partition of class definitions a movie's code defines and looks up its classes in, and the
// choices a script hands to a load: LoaderContext, JPEGLoaderContext and ImageDecodingPolicy. Natives and the
// compiled constructors in net/loader/ApplicationDomainClasses.cpp.

//@typed
package pryle.system {

  import pryle.display.DisplayObjectContainer;
  import pryle.utils.ByteArray;

  [native(cls="qz::loader::ApplicationDomainClass", instance="qz::loader::ApplicationDomainObject", header="net/loader/ApplicationDomainClasses.h")]
  public final class ApplicationDomain {
    public function ApplicationDomain(parentDomain:ApplicationDomain = null);
    private native function ctor(parentDomain:ApplicationDomain):void;
    public static native function get currentDomain():ApplicationDomain;
    public static native function get MIN_DOMAIN_MEMORY_LENGTH():uint;
    public native function get parentDomain():ApplicationDomain;
    public native function getDefinition(name:String):Object;
    public native function hasDefinition(name:String):Boolean;
    public native function getQualifiedDefinitionNames():Vector.<String>;
    public native function get domainMemory():ByteArray;
    public native function set domainMemory(mem:ByteArray):void;
  }

  public final class ImageDecodingPolicy {
    public static const ON_DEMAND:String = "onDemand";
    public static const ON_LOAD:String = "onLoad";
    public function ImageDecodingPolicy();
  }

  // securityDomain holds a SecurityDomain once the security classes exist.
  public class LoaderContext {
    public var checkPolicyFile:Boolean;
    public var applicationDomain:ApplicationDomain;
    public var securityDomain:Object;
    public var allowCodeImport:Boolean;
    public var requestedContentParent:DisplayObjectContainer;
    public var parameters:Object;
    public var imageDecodingPolicy:String;
    public function LoaderContext(checkPolicyFile:Boolean = false, applicationDomain:ApplicationDomain = null,
                                  securityDomain:Object = null);
    public function get allowLoadBytesCodeExecution():Boolean;
    public function set allowLoadBytesCodeExecution(allow:Boolean):void;
  }

  public class JPEGLoaderContext extends LoaderContext {
    public var deblockingFilter:Number;
    public function JPEGLoaderContext(deblockingFilter:Number = 0.0, checkPolicyFile:Boolean = false,
                                      applicationDomain:ApplicationDomain = null, securityDomain:Object = null);
  }
}
