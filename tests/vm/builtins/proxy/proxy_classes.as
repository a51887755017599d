// A Proxy subclass for the Proxy tests: each forwarded method notes its name
// and arguments in the test's log and answers a result made from them.
package proxytest {
  import pryle.utils.Proxy;
  import ombrix.pryle_proxy;

  public class Recorder extends Proxy {
    public function Recorder();
    override pryle_proxy function getProperty(name:*):*;
    override pryle_proxy function setProperty(name:*, value:*):void;
    override pryle_proxy function callProperty(name:*, ...rest):*;
    override pryle_proxy function hasProperty(name:*):Boolean;
    override pryle_proxy function deleteProperty(name:*):Boolean;
    override pryle_proxy function getDescendants(name:*):*;
    override pryle_proxy function nextNameIndex(index:int):int;
    override pryle_proxy function nextName(index:int):String;
    override pryle_proxy function nextValue(index:int):*;
  }
}
