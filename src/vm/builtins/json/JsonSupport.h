#pragma once
// The work of JSON.parse and JSON.stringify, for the JSON natives and for
// other native code that reads or writes JSON text.

#include <vector>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// The value of JSON `text`: SyntaxError 1132 for any malformed input (and
/// a null text), the VM's stack-overflow error for nesting too deep.
ScriptValue jsonParse(MethodEnv* env, String* text);

/// JSON text of `value`, or null when the value writes nothing (undefined, a
/// function). `propertyList` (an Array of names) or `replacer` (a function)
/// may be null; `gap` is the indentation of one level (null or empty:
/// compact). toJSON is looked up in `as3` first, then by the public name.
/// TypeError 1129 for a cycle; exceptions of toJSON, the replacer and getters
/// pass through. Runs script. Output of 2^31 bytes or more ends the process
/// (implementation limit).
String* jsonStringify(MethodEnv* env, Namespace* as3, ScriptValue value, ScriptObject* propertyList,
                      ScriptObject* replacer, String* gap);

/// One declared property that JSON.stringify writes for a class instance.
struct JsonDeclaredProperty {
  String* name;
  Namespace* ns;
};

/// The readable public declared properties of instances of `traits`: the
/// variables first, then the getters, each in declaration order (base
/// classes first). Members marked [Transient] are left out. An installed
/// source (setJsonDeclaredPropertySource) replaces this.
void collectJsonDeclaredProperties(Toplevel* toplevel, Traits* traits, std::vector<JsonDeclaredProperty>* out);

using JsonDeclaredPropertySource = void (*)(Toplevel* toplevel, Traits* traits, std::vector<JsonDeclaredProperty>* out);
/// Installs the source of declared properties (null restores the default).
void setJsonDeclaredPropertySource(JsonDeclaredPropertySource source);

}  // namespace qz
