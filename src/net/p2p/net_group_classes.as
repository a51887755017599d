// The statistics records of groups and multicast streams, read-only once made, and the String constants of
// NetGroup's modes, send results and replication strategies. Bodies in net/p2p/NetGroupClasses.cpp.

//@typed
package pryle.net {

  /// What NetGroup.info reports: the group's posting, routing and replication rates.
  public final class NetGroupInfo {
    private var m_postingSendDataBytesPerSecond:Number;
    private var m_postingSendControlBytesPerSecond:Number;
    private var m_postingReceiveDataBytesPerSecond:Number;
    private var m_postingReceiveControlBytesPerSecond:Number;
    private var m_routingSendBytesPerSecond:Number;
    private var m_routingReceiveBytesPerSecond:Number;
    private var m_objectReplicationSendBytesPerSecond:Number;
    private var m_objectReplicationReceiveBytesPerSecond:Number;
    public function NetGroupInfo(postingSendDataBytesPerSecond:Number, postingSendControlBytesPerSecond:Number, postingReceiveDataBytesPerSecond:Number, postingReceiveControlBytesPerSecond:Number, routingSendBytesPerSecond:Number, routingReceiveBytesPerSecond:Number, objectReplicationSendBytesPerSecond:Number, objectReplicationReceiveBytesPerSecond:Number);
    public function get postingSendDataBytesPerSecond():Number;
    public function get postingSendControlBytesPerSecond():Number;
    public function get postingReceiveDataBytesPerSecond():Number;
    public function get postingReceiveControlBytesPerSecond():Number;
    public function get routingSendBytesPerSecond():Number;
    public function get routingReceiveBytesPerSecond():Number;
    public function get objectReplicationSendBytesPerSecond():Number;
    public function get objectReplicationReceiveBytesPerSecond():Number;
    public function toString():String;
  }

  /// What a multicast stream's multicastInfo reports: its rates and the bytes and fragments of each way.
  public final class NetStreamMulticastInfo {
    private var m_sendDataBytesPerSecond:Number;
    private var m_sendControlBytesPerSecond:Number;
    private var m_receiveDataBytesPerSecond:Number;
    private var m_receiveControlBytesPerSecond:Number;
    private var m_bytesPushedToPeers:Number;
    private var m_fragmentsPushedToPeers:Number;
    private var m_bytesRequestedByPeers:Number;
    private var m_fragmentsRequestedByPeers:Number;
    private var m_bytesPushedFromPeers:Number;
    private var m_fragmentsPushedFromPeers:Number;
    private var m_bytesRequestedFromPeers:Number;
    private var m_fragmentsRequestedFromPeers:Number;
    private var m_sendControlBytesPerSecondToServer:Number;
    private var m_receiveDataBytesPerSecondFromServer:Number;
    private var m_bytesReceivedFromServer:Number;
    private var m_fragmentsReceivedFromServer:Number;
    private var m_receiveDataBytesPerSecondFromIPMulticast:Number;
    private var m_bytesReceivedFromIPMulticast:Number;
    private var m_fragmentsReceivedFromIPMulticast:Number;
    public function NetStreamMulticastInfo(sendDataBytesPerSecond:Number, sendControlBytesPerSecond:Number, receiveDataBytesPerSecond:Number, receiveControlBytesPerSecond:Number, bytesPushedToPeers:Number, fragmentsPushedToPeers:Number, bytesRequestedByPeers:Number, fragmentsRequestedByPeers:Number, bytesPushedFromPeers:Number, fragmentsPushedFromPeers:Number, bytesRequestedFromPeers:Number, fragmentsRequestedFromPeers:Number, sendControlBytesPerSecondToServer:Number, receiveDataBytesPerSecondFromServer:Number, bytesReceivedFromServer:Number, fragmentsReceivedFromServer:Number, receiveDataBytesPerSecondFromIPMulticast:Number, bytesReceivedFromIPMulticast:Number, fragmentsReceivedFromIPMulticast:Number);
    public function get sendDataBytesPerSecond():Number;
    public function get sendControlBytesPerSecond():Number;
    public function get receiveDataBytesPerSecond():Number;
    public function get receiveControlBytesPerSecond():Number;
    public function get bytesPushedToPeers():Number;
    public function get fragmentsPushedToPeers():Number;
    public function get bytesRequestedByPeers():Number;
    public function get fragmentsRequestedByPeers():Number;
    public function get bytesPushedFromPeers():Number;
    public function get fragmentsPushedFromPeers():Number;
    public function get bytesRequestedFromPeers():Number;
    public function get fragmentsRequestedFromPeers():Number;
    public function get sendControlBytesPerSecondToServer():Number;
    public function get receiveDataBytesPerSecondFromServer():Number;
    public function get bytesReceivedFromServer():Number;
    public function get fragmentsReceivedFromServer():Number;
    public function get receiveDataBytesPerSecondFromIPMulticast():Number;
    public function get bytesReceivedFromIPMulticast():Number;
    public function get fragmentsReceivedFromIPMulticast():Number;
    public function toString():String;
  }

  public final class NetGroupReceiveMode {
    public static const EXACT:String = "exact";
    public static const NEAREST:String = "nearest";
    public function NetGroupReceiveMode();
  }

  public final class NetGroupSendMode {
    public static const NEXT_INCREASING:String = "nextIncreasing";
    public static const NEXT_DECREASING:String = "nextDecreasing";
    public function NetGroupSendMode();
  }

  public final class NetGroupSendResult {
    public static const ERROR:String = "error";
    public static const NO_ROUTE:String = "no route";
    public static const SENT:String = "sent";
    public function NetGroupSendResult();
  }

  public final class NetGroupReplicationStrategy {
    public static const RAREST_FIRST:String = "rarestFirst";
    public static const LOWEST_FIRST:String = "lowestFirst";
    public function NetGroupReplicationStrategy();
  }
}
