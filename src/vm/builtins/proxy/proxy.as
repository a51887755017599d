// Part of the builtin library (see builtin.as for the whole): Proxy and Dictionary (classes 45 and 46).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  // Subclasses override the pryle_proxy methods (namespace in ombrix.as);
  // these raise IllegalOperationError for the operations left alone.
  [Index(45)]
  [native(cls="ProxyClass", instance="ProxyObject", header="vm/builtins/proxy/ProxyClass.h")]
  public dynamic class Proxy {
    public function Proxy();
    pryle_proxy function getProperty(name:*):*;
    pryle_proxy function setProperty(name:*, value:*):void;
    pryle_proxy function callProperty(name:*, ...rest):*;
    pryle_proxy function hasProperty(name:*):Boolean;
    pryle_proxy function deleteProperty(name:*):Boolean;
    pryle_proxy function getDescendants(name:*):*;
    pryle_proxy function nextNameIndex(index:int):int;
    pryle_proxy function nextName(index:int):String;
    pryle_proxy function nextValue(index:int):*;
    pryle_proxy native function isAttribute(name:*):Boolean;
  }

  [Index(46)]
  [native(cls="DictionaryClass", instance="DictionaryObject", header="vm/builtins/proxy/DictionaryClass.h")]
  [ClassInit]
  public dynamic class Dictionary {
    public function Dictionary(weakKeys:Boolean = false);
    private native function init(weakKeys:Boolean):void;
    // Stored on the prototype by the class initialiser.
    [Closure] function toJSON(k:* = undefined):*;
  }
}
