// Part of the builtin library (see builtin.as for the whole): the functions of
// the VM's utility package. This file comes first so that
// getQualifiedSuperclassName is method 0 of the library.

package ombrix {

  public native function getQualifiedSuperclassName(value:*):String;
  public native function getQualifiedClassName(value:*):String;
  public native function describeTypeJSON(o:*, flags:uint):Object;

  // The namespace of the methods a Proxy subclass overrides (its URI is
  // ProxyClass.h's kProxyNamespaceUri).
  public namespace pryle_proxy = "urn:ombrix:proxy";
}
