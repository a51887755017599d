#pragma once
// What the name code needs of the XML classes, which live above the VM.
// The XML subsystem fills the hooks in (setXmlValueServices in
// vm/core/ValueConversions.h); without them no value counts as a QName.

#include "vm/core/ScriptValue.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// The URI word of a QName object (a string value, or a null word when it
/// has none); a null word for anything that is not a QName.
inline ScriptValue qnameUriOfValue(ScriptValue value) {
  ScriptObject* qname = asQNameObject(value);
  if (!qname) return kNullValue;
  const XmlValueServices* xml = xmlValueServices();
  return xml && xml->qnameUri ? xml->qnameUri(qname) : kNullValue;
}

}  // namespace qz
