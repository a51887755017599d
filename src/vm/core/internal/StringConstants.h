/*
 * Two X-macro lists that tie a field name to its text, so declaring, filling or visiting the
 * fields can all work from one table. The lists produce nothing by themselves: the user defines X
 * with two parameters, expands a list and gets one expansion per entry, in the order written. A
 * new entry therefore reaches each place that expands its list. Every line but a list's last must
 * end in a backslash, and a line comment between entries would swallow the rest of the list,
 * because lines are joined before comments are removed. Texts are case-sensitive: "number" and
 * "Number" are separate entries.
 */
#pragma once
// The interned constant strings of every core: X(field of VmCore, text).
// The core interns the first list before the 128 one-unit strings and the
// worker-state names after them; fields are declared in VmCore.h.

#define QZ_CORE_STRING_LIST(X)                                  \
  X(constructorStr, "constructor")                              \
  X(undefinedStr, "undefined")                                  \
  X(nullStr, "null")                                            \
  X(trueStr, "true")                                            \
  X(falseStr, "false")                                          \
  X(toStringStr, "toString")                                    \
  X(toLocaleStringStr, "toLocaleString")                        \
  X(valueOfStr, "valueOf")                                      \
  X(valueStr, "value")                                          \
  X(lengthStr, "length")                                        \
  X(objectStr, "object")                                        \
  X(booleanStr, "boolean")                                      \
  X(voidStr, "void")                                            \
  X(numberStr, "number")                                        \
  X(floatStr, "float")                                          \
  X(stringStr, "string")                                        \
  X(xmlStr, "xml")                                              \
  X(functionStr, "function")                                    \
  X(globalStr, "global")                                        \
  X(calleeStr, "callee")                                        \
  X(uriStr, "uri")                                              \
  X(prefixStr, "prefix")                                        \
  X(needsDxnsStr, "NeedsDxns")                                  \
  X(versionStr, "Version")                                      \
  X(littleEndianStr, "littleEndian")                            \
  X(bigEndianStr, "bigEndian")                                  \
  X(parentStr, "parent")                                        \
  X(attributeStr, "attribute")                                  \
  X(commentStr, "comment")                                      \
  X(processingInstructionStr, "processing-instruction")         \
  X(elementStr, "element")                                      \
  X(textStr, "text")                                            \
  X(attributeAddedStr, "attributeAdded")                        \
  X(attributeRemovedStr, "attributeRemoved")                    \
  X(attributeChangedStr, "attributeChanged")                    \
  X(nodeAddedStr, "nodeAdded")                                  \
  X(nodeRemovedStr, "nodeRemoved")                              \
  X(nodeChangedStr, "nodeChanged")                              \
  X(namespaceAddedStr, "namespaceAdded")                        \
  X(namespaceRemovedStr, "namespaceRemoved")                    \
  X(namespaceSetStr, "namespaceSet")                            \
  X(nameSetStr, "nameSet")                                      \
  X(textSetStr, "textSet")                                      \
  X(localNameStr, "localName")                                  \
  X(indexStr, "index")                                          \
  X(inputStr, "input")                                          \
  X(emptyCtorStr, "emptyCtor")                                  \
  X(mathStr, "Math")                                            \
  X(numberClassStr, "Number")                                   \
  X(asteriskStr, "*")                                           \
  X(colonStr, ":")                                              \
  X(underscoreStr, "_")                                         \
  X(xmlNamespaceUriStr, "http://www.w3.org/XML/1998/namespace") \
  X(zeroStr, "0")                                               \
  X(classDollarStr, "Class$")                                   \
  X(vectorFloatStr, "Vector.<float>")                           \
  X(vectorNumberStr, "Vector.<Number>")                         \
  X(vectorIntStr, "Vector.<int>")                               \
  X(vectorUintStr, "Vector.<uint>")                             \
  X(vectorObjectStr, "Vector.<*>")                              \
  X(execPolicyStr, "ExecPolicy")                                \
  X(osrStr, "OSR")

// A separate list, so code that must cover all the constants has to expand this one as well as
// QZ_CORE_STRING_LIST. With X(field, text) defined as a pointer declaration of field, the second
// entry yields a declaration of workerStateNewStr and its text goes unused; an X that interns
// would use both arguments. The text cannot be derived from the field name by a simple rule:
// workerStateCanStartStr holds "canstart", all in lower case. None of these texts occurs in the
// first list, so no field here shares its interned string with a field there. The last entry has
// no backslash, so anything appended needs one added before it.
#define QZ_CORE_WORKER_STATE_STRING_LIST(X) \
  X(workerStateNoneStr, "none")             \
  X(workerStateNewStr, "new")               \
  X(workerStateCanStartStr, "canstart")     \
  X(workerStateStartingStr, "starting")     \
  X(workerStateRunningStr, "running")       \
  X(workerStateFinishingStr, "finishing")   \
  X(workerStateTerminatedStr, "terminated") \
  X(workerStateFailedStr, "failed")         \
  X(workerStateAbortedStr, "aborted")       \
  X(workerStateExceptionStr, "exception")
