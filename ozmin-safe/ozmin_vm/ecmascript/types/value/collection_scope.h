#pragma once

// The rooting check's view of a collection (`handle_epoch.h`). The collector reads traced
// storage and its own fresh locals and writes traced storage (and the registers of borrowed
// `Vm`s, which are stamped when given back), so while it runs every handle it copies is
// current: only a copy onto the thread's stack is stamped, no native container is looked up
// and no read is checked. (Looking up both ends of every copy took most of a sweep's time in
// the sanitizer build.) The release build has none of this.

namespace ozmin::vm {

#if defined(OZMIN_VM_CHECK_ROOTING)

void enter_collection_for_rooting_check();
void leave_collection_for_rooting_check();

// Marks a collection while it lives.
class CollectionScope {
public:
    CollectionScope() { enter_collection_for_rooting_check(); }
    ~CollectionScope() { leave_collection_for_rooting_check(); }
    CollectionScope(CollectionScope const&) = delete;
    CollectionScope& operator=(CollectionScope const&) = delete;
};

#else

class CollectionScope { };

#endif

}
