// In the API library: what scripts in HTML pages walk runtime definitions by (pryle.html.script): packages by name
// and the enumeration of an object's properties. Bodies in api/html/HtmlClasses.cpp.

//@typed
package pryle.html.script {

  import pryle.system.ApplicationDomain;
  import pryle.utils.Proxy;
  import pryle.utils.pryle_proxy;

  public final class Package extends Proxy {
    private var m_parent:Package;
    private var m_packageName:String;
    private var m_fullyQualifiedName:String;
    private var m_appDomain:ApplicationDomain;
    public function Package(parent:Package, packageName:String, appDomain:ApplicationDomain);
    public function getFullyQualifiedPackageName():String;
    public function getFullyQualifiedName(name:String):String;
    override pryle_proxy function hasProperty(name:*):Boolean;
    public function doLookup(name:String):Object;
  }

  public class PropertyEnumHelper {
    private var m_propertyNames:Array;
    private var m_enumPropertiesClosure:Function;
    private var m_getPropertyClosure:Function;
    public function PropertyEnumHelper(enumPropertiesClosure:Function, getPropertyClosure:Function);
    public function nextNameIndex(index:int):int;
    public function nextName(index:int):String;
    public function nextValue(index:int):*;
    // The callback the enumerate function is given.
    private function addPropertyName(name:String):void;
  }
}
