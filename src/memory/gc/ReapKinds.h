#pragma once
// Deaths a reap runs without the destructor's virtual chain: the layers above name the C++ types whose reaped
// objects they release in one call of their own.

namespace qz {

class GC;
class RefCountedObject;

/// What a reap runs for an object of exactly a kind's C++ type, in place of its destructor: it lets go of
/// everything the destructor would have, or hands the object to gcDestroyReaped when it does not know how; the
/// reap then frees it.
using ReapRelease = void (*)(GC* gc, RefCountedObject* obj);

/// The death the reap gives an object of no kind: its destructor, told that the free comes right after.
void gcDestroyReaped(GC* gc, RefCountedObject* obj);

/// Gives the reaps of `gc` `release` for the objects of exactly the C++ type of `exemplar`, told by its virtual
/// table: an object of a subclass has a table of its own and takes its destructor. False when the kinds are
/// full; a type given again keeps its first release.
bool gcAddReapKind(GC* gc, const RefCountedObject* exemplar, ReapRelease release);

}  // namespace qz
