// The entry script of the AMF test classes: leaves the class objects in its
// globals for the test.
package {
  import amftest.*;

  public var pointClass:Class;
  public var extClass:Class;
  public var keeperClass:Class;
  public var upperClass:Class;
}
