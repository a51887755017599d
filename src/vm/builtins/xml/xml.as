// Part of the builtin library (see builtin.as for the whole): the E4X classes (classes 40 to 42).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes. The bodies are in
// src/vm/builtins/xml/XmlBodies.cpp.

//@typed
package {

  [Index(40)]
  [native(cls="XMLClass", instance="XMLObject", header="vm/builtins/xml/XmlObject.h")]
  [ClassInit]
  public final dynamic class XML {
    public static const length:int = 1;
    public function XML(value:* = undefined);

    // The settings, kept in the class object.
    public static native function get ignoreComments():Boolean;
    public static native function set ignoreComments(newIgnore:Boolean):void;
    public static native function get ignoreProcessingInstructions():Boolean;
    public static native function set ignoreProcessingInstructions(newIgnore:Boolean):void;
    public static native function get ignoreWhitespace():Boolean;
    public static native function set ignoreWhitespace(newIgnore:Boolean):void;
    public static native function get prettyPrinting():Boolean;
    public static native function set prettyPrinting(newPretty:Boolean):void;
    public static native function get prettyIndent():int;
    public static native function set prettyIndent(newIndent:int):void;
    AS3 static function settings():Object;
    AS3 static function setSettings(o:Object = null):void;
    AS3 static function defaultSettings():Object;

    AS3 native function toXMLString():String;
    AS3 native function toString():String;
    AS3 native function children():XMLList;
    AS3 native function child(propertyName:*):XMLList;
    AS3 native function attribute(arg:*):XMLList;
    AS3 native function attributes():XMLList;
    AS3 native function elements(name:* = "*"):XMLList;
    AS3 native function descendants(name:* = "*"):XMLList;
    AS3 native function comments():XMLList;
    AS3 native function text():XMLList;
    AS3 native function processingInstructions(name:* = "*"):XMLList;
    AS3 native function name():Object;
    AS3 native function localName():Object;
    AS3 native function nodeKind():String;
    AS3 native function copy():XML;
    AS3 native function parent():*;
    AS3 native function hasSimpleContent():Boolean;
    AS3 native function hasComplexContent():Boolean;
    AS3 native function childIndex():int;
    AS3 native function appendChild(child:*):XML;
    AS3 native function prependChild(value:*):XML;
    AS3 native function contains(value:*):Boolean;
    AS3 native function setChildren(value:*):XML;
    override AS3 native function hasOwnProperty(P:* = undefined):Boolean;
    override AS3 native function propertyIsEnumerable(P:* = undefined):Boolean;
    AS3 native function addNamespace(ns:*):XML;
    AS3 native function inScopeNamespaces():Array;
    AS3 native function insertChildAfter(child1:*, child2:*):*;
    AS3 native function insertChildBefore(child1:*, child2:*):*;
    private native function _namespace(prefix:*, given:int):*;
    AS3 function namespace(...args):*;
    AS3 native function namespaceDeclarations():Array;
    AS3 native function normalize():XML;
    AS3 native function removeNamespace(ns:*):XML;
    AS3 native function replace(propertyName:*, value:*):XML;
    AS3 native function setLocalName(name:*):void;
    AS3 native function setName(name:*):void;
    AS3 native function setNamespace(ns:*):void;
    AS3 native function notification():Function;
    AS3 native function setNotification(f:*):*;
    AS3 function toJSON(k:String):*;
    AS3 function length():int;
    AS3 function valueOf():XML;

    // Prototype functions, stored by the class initialiser.
    [Closure] function settingsFunction():Object;
    [Closure] function setSettingsFunction(o:* = undefined):void;
    [Closure] function defaultSettingsFunction():Object;
    [Closure] function toString():String;
    [Closure] function toXMLString():String;
    [Closure] function hasOwnProperty(P:* = undefined):Boolean;
    [Closure] function propertyIsEnumerable(P:* = undefined):Boolean;
    [Closure] function toJSON(k:String):*;
    [Closure] function addNamespace(ns:*):*;
    [Closure] function appendChild(child:*):*;
    [Closure] function attribute(arg:*):*;
    [Closure] function attributes():*;
    [Closure] function child(propertyName:*):*;
    [Closure] function childIndex():*;
    [Closure] function children():*;
    [Closure] function comments():*;
    [Closure] function contains(value:*):*;
    [Closure] function copy():*;
    [Closure] function descendants(name:* = "*"):*;
    [Closure] function elements(name:* = "*"):*;
    [Closure] function hasComplexContent():*;
    [Closure] function hasSimpleContent():*;
    [Closure] function inScopeNamespaces():*;
    [Closure] function insertChildAfter(child1:*, child2:*):*;
    [Closure] function insertChildBefore(child1:*, child2:*):*;
    [Closure] function length():*;
    [Closure] function localName():*;
    [Closure] function name():*;
    [Closure] function namespace(...args):*;
    [Closure] function namespaceDeclarations():*;
    [Closure] function nodeKind():*;
    [Closure] function normalize():*;
    [Closure] function parent():*;
    [Closure] function processingInstructions(name:* = "*"):*;
    [Closure] function prependChild(value:*):*;
    [Closure] function removeNamespace(ns:*):*;
    [Closure] function replace(propertyName:*, value:*):*;
    [Closure] function setChildren(value:*):*;
    [Closure] function setLocalName(name:*):*;
    [Closure] function setName(name:*):*;
    [Closure] function setNamespace(ns:*):*;
    [Closure] function text():*;
  }

  [Index(41)]
  [native(cls="XMLListClass", instance="XMLListObject", header="vm/builtins/xml/XmlObject.h")]
  [ClassInit]
  public final dynamic class XMLList {
    public static const length:int = 1;
    public function XMLList(value:* = undefined);

    AS3 native function toXMLString():String;
    AS3 native function toString():String;
    AS3 native function length():int;
    AS3 native function children():XMLList;
    AS3 native function child(propertyName:*):XMLList;
    AS3 native function attribute(arg:*):XMLList;
    AS3 native function attributes():XMLList;
    AS3 native function elements(name:* = "*"):XMLList;
    AS3 native function descendants(name:* = "*"):XMLList;
    AS3 native function text():XMLList;
    AS3 native function copy():XMLList;
    AS3 native function parent():*;
    AS3 native function hasSimpleContent():Boolean;
    AS3 native function hasComplexContent():Boolean;
    AS3 native function contains(value:*):Boolean;
    AS3 native function name():Object;
    AS3 native function localName():Object;
    AS3 native function nodeKind():String;
    AS3 native function appendChild(child:*):XML;
    override AS3 native function hasOwnProperty(P:* = undefined):Boolean;
    override AS3 native function propertyIsEnumerable(P:* = undefined):Boolean;
    AS3 native function comments():XMLList;
    AS3 native function processingInstructions(name:* = "*"):XMLList;
    AS3 native function normalize():XMLList;
    AS3 native function addNamespace(ns:*):XML;
    AS3 native function childIndex():int;
    AS3 native function inScopeNamespaces():Array;
    AS3 native function insertChildAfter(child1:*, child2:*):*;
    AS3 native function insertChildBefore(child1:*, child2:*):*;
    private native function _namespace(prefix:*, given:int):*;
    AS3 function namespace(...args):*;
    AS3 native function namespaceDeclarations():Array;
    AS3 native function prependChild(value:*):XML;
    AS3 native function removeNamespace(ns:*):XML;
    AS3 native function replace(propertyName:*, value:*):XML;
    AS3 native function setChildren(value:*):XML;
    AS3 native function setLocalName(name:*):void;
    AS3 native function setName(name:*):void;
    AS3 native function setNamespace(ns:*):void;
    AS3 function toJSON(k:String):*;
    AS3 function valueOf():XMLList;

    [Closure] function toString():String;
    [Closure] function toXMLString():String;
    [Closure] function length():int;
    [Closure] function hasOwnProperty(P:* = undefined):Boolean;
    [Closure] function propertyIsEnumerable(P:* = undefined):Boolean;
    [Closure] function toJSON(k:String):*;
    [Closure] function addNamespace(ns:*):*;
    [Closure] function appendChild(child:*):*;
    [Closure] function attribute(arg:*):*;
    [Closure] function attributes():*;
    [Closure] function child(propertyName:*):*;
    [Closure] function childIndex():*;
    [Closure] function children():*;
    [Closure] function comments():*;
    [Closure] function contains(value:*):*;
    [Closure] function copy():*;
    [Closure] function descendants(name:* = "*"):*;
    [Closure] function elements(name:* = "*"):*;
    [Closure] function hasComplexContent():*;
    [Closure] function hasSimpleContent():*;
    [Closure] function inScopeNamespaces():*;
    [Closure] function insertChildAfter(child1:*, child2:*):*;
    [Closure] function insertChildBefore(child1:*, child2:*):*;
    [Closure] function localName():*;
    [Closure] function name():*;
    [Closure] function namespace(...args):*;
    [Closure] function namespaceDeclarations():*;
    [Closure] function nodeKind():*;
    [Closure] function normalize():*;
    [Closure] function parent():*;
    [Closure] function processingInstructions(name:* = "*"):*;
    [Closure] function prependChild(value:*):*;
    [Closure] function removeNamespace(ns:*):*;
    [Closure] function replace(propertyName:*, value:*):*;
    [Closure] function setChildren(value:*):*;
    [Closure] function setLocalName(name:*):*;
    [Closure] function setName(name:*):*;
    [Closure] function setNamespace(ns:*):*;
    [Closure] function text():*;
  }

  [Index(42)]
  [native(cls="QNameClass", instance="QNameObject", header="vm/builtins/xml/XmlObject.h")]
  [ClassInit]
  public final class QName {
    public static const length:* = 2;
    public function QName(ns:* = undefined, name:* = undefined);
    public native function get localName():String;
    public native function get uri():*;
    AS3 function valueOf():QName;
    AS3 function toString():String;

    [Closure] function toString():String;
  }
}
