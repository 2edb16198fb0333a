#include "Support/BlockingIOPool.h"

namespace palomir {

BlockingIOPool& BlockingIOPool::shared()
{
    // Never destroyed: work may still be posted from other static destructors at exit.
    static auto* pool = new BlockingIOPool();
    return *pool;
}

} // namespace palomir
