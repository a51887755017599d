// In the API library: pryle.net:NetGroup, a peer-to-peer group joined over an "rtmfp:" connection. Its methods
// are thin wrappers of the native dispatcher `invoke` by the class's operation numbers; the native part
// (net/p2p/NetGroupCore.h) holds the group's core. Bodies and natives in net/p2p/NetGroupBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;
  import pryle.events.NetStatusEvent;

  [native(cls="qz::net::NetGroupClass", instance="qz::net::NetGroupObject", header="net/p2p/NetGroupCore.h")]
  public class NetGroup extends EventDispatcher {
    public static const kClose:uint = 0;
    public static const kPost:uint = 344;
    public static const kSendToNearest:uint = 345;
    public static const kSendToNeighbor:uint = 346;
    public static const kGetReceiveMode:uint = 347;
    public static const kSetReceiveMode:uint = 348;
    public static const kGetEstimatedMemberCount:uint = 349;
    public static const kGetNeighborCount:uint = 350;
    public static const kGetLocalCoverageFrom:uint = 353;
    public static const kGetLocalCoverageTo:uint = 354;
    public static const kGetReplicationStrategy:uint = 355;
    public static const kSetReplicationStrategy:uint = 356;
    public static const kUpdateHaveBlocks:uint = 357;
    public static const kUpdateWantBlocks:uint = 358;
    public static const kWriteRequestedBlock:uint = 359;
    public static const kDenyRequestedBlock:uint = 360;
    public static const kAddNeighbor:uint = 361;
    public static const kAddMemberHint:uint = 362;

    public function NetGroup(connection:NetConnection, groupspec:String);
    private native function ctor(connection:*, groupspec:String):void;
    private native function invoke(index:uint, ...args):*;
    public function get info():NetGroupInfo;
    private native function statistics():*;
    public native function convertPeerIDToGroupAddress(peerID:String):String;
    public native function get localCoverageFrom():String;
    public native function get localCoverageTo():String;
    public function close():void;
    public function post(message:Object):String;
    public function sendToNearest(message:Object, groupAddress:String):String;
    public function sendToNeighbor(message:Object, sendMode:String):String;
    public function sendToAllNeighbors(message:Object):String;
    public function addNeighbor(peerID:String):Boolean;
    public function addMemberHint(peerID:String):Boolean;
    public function get receiveMode():String;
    public function set receiveMode(mode:String):void;
    public function get replicationStrategy():String;
    public function set replicationStrategy(strategy:String):void;
    public function get neighborCount():Number;
    public function get estimatedMemberCount():Number;
    public function addHaveObjects(startIndex:Number, endIndex:Number):void;
    public function removeHaveObjects(startIndex:Number, endIndex:Number):void;
    public function addWantObjects(startIndex:Number, endIndex:Number):void;
    public function removeWantObjects(startIndex:Number, endIndex:Number):void;
    public function writeRequestedObject(requestID:int, object:Object):void;
    public function denyRequestedObject(requestID:int):void;
    public function onStatus(info:*):void;
  }
}
