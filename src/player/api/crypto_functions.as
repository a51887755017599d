// Part of the API library: package-level functions of pryle.crypto (natives in player/api/PackageFunctions.cpp).

//@typed
package pryle.crypto {
  public native function generateRandomBytes(numberRandomBytes:uint):pryle.utils.ByteArray;
}
