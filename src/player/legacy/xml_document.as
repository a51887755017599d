// pryle.xml: the document-object XML classes that predate E4X. The tree logic is compiled
// (XmlDocumentBodies.cpp); only the tokenizer driver XMLParser, its token record XMLTag
// and XMLNode.escapeXML are native. The tokenizer is the one E4X uses.

//@typed
package pryle.xml {

  public final class XMLNodeType {
    public static const ELEMENT_NODE:uint = 1;
    public static const TEXT_NODE:uint = 3;
    public static const CDATA_NODE:uint = 4;
    public static const PROCESSING_INSTRUCTION_NODE:uint = 7;
    public static const COMMENT_NODE:uint = 8;
    public static const DOCUMENT_TYPE_NODE:uint = 10;
    public static const XML_DECLARATION:uint = 13;
  }

  public class XMLNode {
    public var nodeType:uint;
    public var previousSibling:XMLNode;
    public var nextSibling:XMLNode;
    public var parentNode:XMLNode;
    public var firstChild:XMLNode;
    public var lastChild:XMLNode;
    private var _childNodes:Array;
    private var _attributes:Object;
    public var nodeName:String;
    public var nodeValue:String;

    public function XMLNode(type:uint, value:String);
    private function init(type:uint, value:String):void;
    public function get childNodes():Array;
    public function get attributes():Object;
    public function set attributes(value:Object):void;
    public function hasChildNodes():Boolean;
    public function appendChild(node:XMLNode):void;
    public function insertBefore(node:XMLNode, before:XMLNode):void;
    public function removeNode():void;
    public function cloneNode(deep:Boolean):XMLNode;
    public function get localName():String;
    public function get prefix():String;
    public function get namespaceURI():String;
    public function getNamespaceForPrefix(prefix:String):String;
    public function getPrefixForNamespace(ns:String):String;
    public function toString():String;
    private static native function escapeXML(value:String):String;
  }

  [ApiClass(387)]
  public class XMLDocument extends XMLNode {
    public var xmlDecl:Object;
    public var docTypeDecl:Object;
    public var idMap:Object;
    public var ignoreWhite:Boolean;
    private static const kNoError:int = 0;
    private static const kEndOfDocument:int = -1;
    private static const kUnterminatedCdata:int = -2;
    private static const kUnterminatedXmlDeclaration:int = -3;
    private static const kUnterminatedDoctypeDeclaration:int = -4;
    private static const kUnterminatedComment:int = -5;
    private static const kMalformedElement:int = -6;
    private static const kOutOfMemory:int = -7;
    private static const kUnterminatedAttributeValue:int = -8;
    private static const kUnterminatedElement:int = -9;
    private static const kElementNeverBegun:int = -10;

    public function XMLDocument(source:String = null);
    public function createElement(name:String):XMLNode;
    public function createTextNode(text:String):XMLNode;
    public override function toString():String;
    public function parseXML(source:String):void;
  }

  [native(cls="qz::api::XmlTagClass", instance="qz::api::XmlTagObject", header="player/legacy/XmlDocumentObjects.h")]
  internal final class XMLTag {
    public function XMLTag();
    public native function get type():uint;
    public native function set type(value:uint):void;
    public native function get empty():Boolean;
    public native function set empty(value:Boolean):void;
    public native function get value():String;
    public native function set value(v:String):void;
    public native function get attrs():*;
    public native function set attrs(value:*):void;
  }

  [native(cls="qz::api::XmlParserClass", instance="qz::api::XmlParserObject", header="player/legacy/XmlDocumentObjects.h")]
  internal final class XMLParser {
    public function XMLParser();
    public native function startParse(source:String, ignoreWhite:Boolean):void;
    public native function getNext(tag:XMLTag):int;
  }
}
