// The entry script of the AMF test classes: leaves the class objects in its
// globals for the test.
package {
  import amftest.*;

  [Names(Point="amftest::Point", Ext="amftest::Ext", Keeper="amftest::Keeper", Upper="amftest::Upper",
         Object="Object", writeInt="writeInt", writeUTF="writeUTF", readInt="readInt", readUTF="readUTF",
         writeDynamicProperty="writeDynamicProperty")]
  [Strings(ext="ext", extra="extra")]
  public var pointClass:Class;
  public var extClass:Class;
  public var keeperClass:Class;
  public var upperClass:Class;
}
