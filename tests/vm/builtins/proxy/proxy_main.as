// The entry script of the Proxy test classes: leaves the class object in its
// global for the test.
package {
  import proxytest.*;

  [Names(Recorder="proxytest::Recorder", Object="Object", Proxy="pryle.utils::Proxy")]
  public var recorderClass:Class;
}
