// Part of the builtin library (see builtin.as for the whole): the functions of
// the VM's utility package. This file comes first so that
// getQualifiedSuperclassName is method 0 of the library.

//@typed
package ombrix {

  public native function getQualifiedSuperclassName(value:*):String;
  public native function getQualifiedClassName(value:*):String;
  public native function describeTypeJSON(o:*, flags:uint):Object;

  // The namespace of the methods a Proxy subclass overrides (its URI is
  // ProxyClass.h's kProxyNamespaceUri).
  public namespace pryle_proxy = "urn:ombrix:proxy";

  // The flags of describeTypeJSON. PRYLE10_FLAGS, everything but USE_ITRAITS,
  // is computed by the script initialiser from the others.
  public const HIDE_NSURI_METHODS:uint = 1;
  public const INCLUDE_BASES:uint = 2;
  public const INCLUDE_INTERFACES:uint = 4;
  public const INCLUDE_VARIABLES:uint = 8;
  public const INCLUDE_ACCESSORS:uint = 16;
  public const INCLUDE_METHODS:uint = 32;
  public const INCLUDE_METADATA:uint = 64;
  public const INCLUDE_CONSTRUCTOR:uint = 128;
  public const INCLUDE_TRAITS:uint = 256;
  public const USE_ITRAITS:uint = 512;
  public const HIDE_OBJECT:uint = 1024;
  public const PRYLE10_FLAGS:uint;

  // The XML form of describeTypeJSON's description (vm/xml/DescribeTypeXml.cpp).
  public function describeType(value:*, flags:uint):XML;
  internal function describeTraits(x:XML, t:*):void;
  internal function describeParams(x:XML, parameters:*):void;
  internal function describeMetadata(x:XML, metadata:*):void;
  internal function finish(e:XML, item:*):void;
}
