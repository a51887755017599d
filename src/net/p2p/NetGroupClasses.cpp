// The compiled bodies of net_group_classes.as: the two statistics records (each value stored as given, printed
// with the usual Number-to-String rule) and the constant classes' constructors.
#include "apilib/NetGroupInfo.h"
#include "apilib/NetGroupReceiveMode.h"
#include "apilib/NetGroupReplicationStrategy.h"
#include "apilib/NetGroupSendMode.h"
#include "apilib/NetGroupSendResult.h"
#include "apilib/NetStreamMulticastInfo.h"
#include "apilib_block.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function NetGroupReceiveMode() {} and the other constant classes alike.
void NetGroupReceiveMode_ctor(NetGroupReceiveMode, MethodEnv*) {}
// The body is empty, so unlike the record constructors below it runs no super constructor and
// stores nothing. An instance of a constant class therefore gets no state of its own from here.
void NetGroupSendMode_ctor(NetGroupSendMode, MethodEnv*) {}
void NetGroupSendResult_ctor(NetGroupSendResult, MethodEnv*) {}
void NetGroupReplicationStrategy_ctor(NetGroupReplicationStrategy, MethodEnv*) {}

// public function NetGroupInfo(...) { super(); m_x = x; ... } in field order.
void NetGroupInfo_ctor(NetGroupInfo self, double postingSendDataBytesPerSecond_,
                       double postingSendControlBytesPerSecond_, double postingReceiveDataBytesPerSecond_,
                       double postingReceiveControlBytesPerSecond_, double routingSendBytesPerSecond_,
                       double routingReceiveBytesPerSecond_, double objectReplicationSendBytesPerSecond_,
                       double objectReplicationReceiveBytesPerSecond_, MethodEnv* env) {
  // The super constructor runs before the first field is stored, in the order the ActionScript
  // source gives. The AotBody is a temporary that ends with this statement, since the stores below
  // need no call context.
  AotBody(env).constructSuper(self.raw());
  // An m_ accessor called with an argument stores, and called without one it reads. The eight
  // parameters are all double, so two swapped arguments would compile without a word and only show
  // as wrong figures in the getters and in toString.
  self.m_postingSendDataBytesPerSecond(postingSendDataBytesPerSecond_);
  self.m_postingSendControlBytesPerSecond(postingSendControlBytesPerSecond_);
  self.m_postingReceiveDataBytesPerSecond(postingReceiveDataBytesPerSecond_);
  self.m_postingReceiveControlBytesPerSecond(postingReceiveControlBytesPerSecond_);
  // The argument order is a contract with NetGroup_get_info, which passes the statistics array by
  // position. Element 4 of that array lands here and element 5 in the next field, so a new rate
  // must be added to the array, the call and this list at the same place.
  self.m_routingSendBytesPerSecond(routingSendBytesPerSecond_);
  self.m_routingReceiveBytesPerSecond(routingReceiveBytesPerSecond_);
  self.m_objectReplicationSendBytesPerSecond(objectReplicationSendBytesPerSecond_);
  // Element 7, the last of the array. No value is checked, clamped or rounded on the way in, so a
  // NaN or a negative number is kept as it came.
  self.m_objectReplicationReceiveBytesPerSecond(objectReplicationReceiveBytesPerSecond_);
}

// The getters return what the constructor stored and never ask the group again. A record is thus a
// snapshot: a script that wants fresh rates has to read the group's info once more, which builds
// another record.
double NetGroupInfo_get_postingSendDataBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_postingSendDataBytesPerSecond();
}
double NetGroupInfo_get_postingSendControlBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_postingSendControlBytesPerSecond();
}
double NetGroupInfo_get_postingReceiveDataBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_postingReceiveDataBytesPerSecond();
}
double NetGroupInfo_get_postingReceiveControlBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_postingReceiveControlBytesPerSecond();
}
// For example, if the group's statistics put 1.5 at index 4, NetGroup_get_info passes it as the
// fifth argument and this getter answers 1.5.
double NetGroupInfo_get_routingSendBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_routingSendBytesPerSecond();
}
double NetGroupInfo_get_routingReceiveBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_routingReceiveBytesPerSecond();
}
double NetGroupInfo_get_objectReplicationSendBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_objectReplicationSendBytesPerSecond();
}
// For a group whose library handle is gone this answers 0, because NetGroupObject::statistics
// clears its eight numbers before it looks for the handle.
double NetGroupInfo_get_objectReplicationReceiveBytesPerSecond(NetGroupInfo self, MethodEnv*) {
  return self.m_objectReplicationReceiveBytesPerSecond();
}

// public function toString():String { return "postingSendDataBytesPerSecond=" + m_postingSendDataBytesPerSecond + "
// postingSendControlBytesPerSecond=" + ...; }
String* NetGroupInfo_toString(NetGroupInfo self, MethodEnv* env) {
  // Labels and values alternate, and from the second label on each begins with a space, which is
  // the only separator between entries. With rates 0 and 1.5 in front the text starts
  // "postingSendDataBytesPerSecond=0 postingSendControlBytesPerSecond=1.5". The entries follow
  // field order, so a script that splits the text by position depends on that order.
  return AotBody(env).concat({"postingSendDataBytesPerSecond="_str, self.m_postingSendDataBytesPerSecond(),
                              " postingSendControlBytesPerSecond="_str, self.m_postingSendControlBytesPerSecond(),
                              " postingReceiveDataBytesPerSecond="_str, self.m_postingReceiveDataBytesPerSecond(),
                              " postingReceiveControlBytesPerSecond="_str, self.m_postingReceiveControlBytesPerSecond(),
                              " routingSendBytesPerSecond="_str, self.m_routingSendBytesPerSecond(),
                              " routingReceiveBytesPerSecond="_str, self.m_routingReceiveBytesPerSecond(),
                              " objectReplicationSendBytesPerSecond="_str, self.m_objectReplicationSendBytesPerSecond(),
                              " objectReplicationReceiveBytesPerSecond="_str,
                              self.m_objectReplicationReceiveBytesPerSecond()});
}

// public function NetStreamMulticastInfo(...) { super(); m_x = x; ... } in field order.
void NetStreamMulticastInfo_ctor(NetStreamMulticastInfo self, double sendDataBytesPerSecond_,
                                 double sendControlBytesPerSecond_, double receiveDataBytesPerSecond_,
                                 double receiveControlBytesPerSecond_, double bytesPushedToPeers_,
                                 double fragmentsPushedToPeers_, double bytesRequestedByPeers_,
                                 double fragmentsRequestedByPeers_, double bytesPushedFromPeers_,
                                 double fragmentsPushedFromPeers_, double bytesRequestedFromPeers_,
                                 double fragmentsRequestedFromPeers_, double sendControlBytesPerSecondToServer_,
                                 double receiveDataBytesPerSecondFromServer_, double bytesReceivedFromServer_,
                                 double fragmentsReceivedFromServer_, double receiveDataBytesPerSecondFromIPMulticast_,
                                 double bytesReceivedFromIPMulticast_, double fragmentsReceivedFromIPMulticast_,
                                 MethodEnv* env) {
  // As in NetGroupInfo, the super constructor comes first and the temporary context is not needed
  // after it.
  AotBody(env).constructSuper(self.raw());
  // Nineteen double parameters follow each other, so the compiler can't catch a caller that mixes
  // them up. The first four are rates: sent data, sent control, received data, received control.
  self.m_sendDataBytesPerSecond(sendDataBytesPerSecond_);
  self.m_sendControlBytesPerSecond(sendControlBytesPerSecond_);
  self.m_receiveDataBytesPerSecond(receiveDataBytesPerSecond_);
  self.m_receiveControlBytesPerSecond(receiveControlBytesPerSecond_);
  // Arguments five to twelve are the peer figures, in pairs with bytes before fragments. The pairs
  // run pushed to, requested by, pushed from, requested from, and keeping that rhythm is the
  // easiest way to check a call.
  self.m_bytesPushedToPeers(bytesPushedToPeers_);
  self.m_fragmentsPushedToPeers(fragmentsPushedToPeers_);
  self.m_bytesRequestedByPeers(bytesRequestedByPeers_);
  self.m_fragmentsRequestedByPeers(fragmentsRequestedByPeers_);
  // From here the direction turns: the two pairs above describe what goes to or is asked by peers,
  // these two what comes from or is asked of them. The names differ by one word only, so compare
  // both sides of each store when editing.
  self.m_bytesPushedFromPeers(bytesPushedFromPeers_);
  self.m_fragmentsPushedFromPeers(fragmentsPushedFromPeers_);
  self.m_bytesRequestedFromPeers(bytesRequestedFromPeers_);
  self.m_fragmentsRequestedFromPeers(fragmentsRequestedFromPeers_);
  // The server figures, arguments thirteen to sixteen, break the pairing: two rates come first,
  // sent control and received data, and then the bytes and fragments pair.
  self.m_sendControlBytesPerSecondToServer(sendControlBytesPerSecondToServer_);
  self.m_receiveDataBytesPerSecondFromServer(receiveDataBytesPerSecondFromServer_);
  self.m_bytesReceivedFromServer(bytesReceivedFromServer_);
  self.m_fragmentsReceivedFromServer(fragmentsReceivedFromServer_);
  // The last three arguments have one rate and one pair. There is no control rate among them, so
  // this group is one shorter than the server group above.
  self.m_receiveDataBytesPerSecondFromIPMulticast(receiveDataBytesPerSecondFromIPMulticast_);
  self.m_bytesReceivedFromIPMulticast(bytesReceivedFromIPMulticast_);
  self.m_fragmentsReceivedFromIPMulticast(fragmentsReceivedFromIPMulticast_);
}

// These getters also just read the stored value. Nothing is derived between fields, so a rate here
// isn't recomputed from the byte counts further down.
double NetStreamMulticastInfo_get_sendDataBytesPerSecond(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_sendDataBytesPerSecond();
}
double NetStreamMulticastInfo_get_sendControlBytesPerSecond(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_sendControlBytesPerSecond();
}
double NetStreamMulticastInfo_get_receiveDataBytesPerSecond(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_receiveDataBytesPerSecond();
}
double NetStreamMulticastInfo_get_receiveControlBytesPerSecond(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_receiveControlBytesPerSecond();
}
// Byte and fragment counts are double like the rates. A double holds whole numbers exactly up to
// 2^53, so a count up to that size comes back unchanged.
double NetStreamMulticastInfo_get_bytesPushedToPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesPushedToPeers();
}
double NetStreamMulticastInfo_get_fragmentsPushedToPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsPushedToPeers();
}
double NetStreamMulticastInfo_get_bytesRequestedByPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesRequestedByPeers();
}
double NetStreamMulticastInfo_get_fragmentsRequestedByPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsRequestedByPeers();
}
// "Pushed from" and "requested from" are separate fields with separate getters. Neither is added
// to the other here, so a script that wants a total has to sum them itself.
double NetStreamMulticastInfo_get_bytesPushedFromPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesPushedFromPeers();
}
double NetStreamMulticastInfo_get_fragmentsPushedFromPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsPushedFromPeers();
}
double NetStreamMulticastInfo_get_bytesRequestedFromPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesRequestedFromPeers();
}
double NetStreamMulticastInfo_get_fragmentsRequestedFromPeers(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsRequestedFromPeers();
}
// Despite its place among the server figures this is a sending rate, while the three server
// getters after it report what was received.
double NetStreamMulticastInfo_get_sendControlBytesPerSecondToServer(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_sendControlBytesPerSecondToServer();
}
double NetStreamMulticastInfo_get_receiveDataBytesPerSecondFromServer(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_receiveDataBytesPerSecondFromServer();
}
double NetStreamMulticastInfo_get_bytesReceivedFromServer(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesReceivedFromServer();
}
double NetStreamMulticastInfo_get_fragmentsReceivedFromServer(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsReceivedFromServer();
}
// The three IP multicast getters read their own fields, and nothing in this record folds them into
// the overall receive rate or takes them out of it.
double NetStreamMulticastInfo_get_receiveDataBytesPerSecondFromIPMulticast(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_receiveDataBytesPerSecondFromIPMulticast();
}
double NetStreamMulticastInfo_get_bytesReceivedFromIPMulticast(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_bytesReceivedFromIPMulticast();
}
double NetStreamMulticastInfo_get_fragmentsReceivedFromIPMulticast(NetStreamMulticastInfo self, MethodEnv*) {
  return self.m_fragmentsReceivedFromIPMulticast();
}

// public function toString():String { return "sendDataBytesPerSecond=" + m_sendDataBytesPerSecond + "
// sendControlBytesPerSecond=" + ...; }
String* NetStreamMulticastInfo_toString(NetStreamMulticastInfo self, MethodEnv* env) {
  // The same form as NetGroupInfo_toString: label, value, and a leading space on every label but
  // the first. All nineteen fields are printed, zeros included, so the number of entries is
  // constant. A field added to the record must be added here by hand, since the list isn't
  // generated from the fields.
  return AotBody(env).concat({"sendDataBytesPerSecond="_str,
                              self.m_sendDataBytesPerSecond(),
                              " sendControlBytesPerSecond="_str,
                              self.m_sendControlBytesPerSecond(),
                              " receiveDataBytesPerSecond="_str,
                              self.m_receiveDataBytesPerSecond(),
                              " receiveControlBytesPerSecond="_str,
                              self.m_receiveControlBytesPerSecond(),
                              " bytesPushedToPeers="_str,
                              self.m_bytesPushedToPeers(),
                              " fragmentsPushedToPeers="_str,
                              self.m_fragmentsPushedToPeers(),
                              " bytesRequestedByPeers="_str,
                              self.m_bytesRequestedByPeers(),
                              " fragmentsRequestedByPeers="_str,
                              self.m_fragmentsRequestedByPeers(),
                              " bytesPushedFromPeers="_str,
                              self.m_bytesPushedFromPeers(),
                              " fragmentsPushedFromPeers="_str,
                              self.m_fragmentsPushedFromPeers(),
                              " bytesRequestedFromPeers="_str,
                              self.m_bytesRequestedFromPeers(),
                              " fragmentsRequestedFromPeers="_str,
                              self.m_fragmentsRequestedFromPeers(),
                              " sendControlBytesPerSecondToServer="_str,
                              self.m_sendControlBytesPerSecondToServer(),
                              " receiveDataBytesPerSecondFromServer="_str,
                              self.m_receiveDataBytesPerSecondFromServer(),
                              " bytesReceivedFromServer="_str,
                              self.m_bytesReceivedFromServer(),
                              " fragmentsReceivedFromServer="_str,
                              self.m_fragmentsReceivedFromServer(),
                              " receiveDataBytesPerSecondFromIPMulticast="_str,
                              self.m_receiveDataBytesPerSecondFromIPMulticast(),
                              " bytesReceivedFromIPMulticast="_str,
                              self.m_bytesReceivedFromIPMulticast(),
                              " fragmentsReceivedFromIPMulticast="_str,
                              self.m_fragmentsReceivedFromIPMulticast()});
}

}  // namespace qz::abc_apilib
